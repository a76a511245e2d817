#pragma once

#include <QObject>
#include <QString>

// Says the name of each job that has ended, on the GUI thread, as the job
// service reports the end.
class JobMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void job_finished(const QString &jobName);
};
