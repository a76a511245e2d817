/*
 * Restores the saved working directory on destruction, calling setCurrent only when it has
 * changed.
 */
#include "workdirguard.h"

#include <QDir>

WorkDirGuard::WorkDirGuard()
    : m_saved(QDir::currentPath())
{
}

WorkDirGuard::~WorkDirGuard()
{
    if (QDir::currentPath() != m_saved)
        QDir::setCurrent(m_saved);
}

bool WorkDirGuard::enter(const QString &dir)
{
    return QDir::setCurrent(dir);
}
