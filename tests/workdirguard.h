#pragma once

#include <QString>

// Saves the process's working directory and restores it on every way out of
// the scope that holds the guard.
class WorkDirGuard
{
public:
    WorkDirGuard();
    ~WorkDirGuard();
    WorkDirGuard(const WorkDirGuard &) = delete;
    WorkDirGuard &operator=(const WorkDirGuard &) = delete;

    // Changes into `dir`; false when that is not possible.
    bool enter(const QString &dir);

    const QString &saved() const { return m_saved; }

private:
    QString m_saved;
};
