#pragma once

#include <QString>

// Paths of the small files in tests/fixtures; usable by
// tests that link the core library only.
namespace TestSupport {

inline QString fixture(const QString &name)
{
    return QStringLiteral(TESSORA_FIXTURES) + QLatin1Char('/') + name;
}

} // namespace TestSupport
