#pragma once

#include <QObject>
#include <QString>

// Carries the end of a job from a watcher thread to the GUI thread.
class JobMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void job_finished(const QString &jobName);
};
