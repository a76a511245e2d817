#pragma once

#include <QString>

// Makes a file or job name reach the POSIX shell as exactly one word. Names
// made only of ASCII letters, digits and _ . , + : @ % / = - stay unchanged;
// anything else is wrapped in single quotes (never double quotes, which still
// expand $(...) and backticks), with an inner ' written as '\''.
QString shellQuote(const QString &word);
