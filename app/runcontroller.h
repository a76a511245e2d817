#pragma once

#include <QString>

#include "jobs/model/job.h"
#include "jobs/service/jobservice.h"

class ControlTable;
class JobList;
class JobNotifications;
class ProcessRegistry;
class Ui_MainWindowForm;

// RUN JOB and RUN BATCH: hands the form to the job service, which decides
// the rest, and shows what went. Owns the batch while it is being prepared
// and its progress box.
class RunController
{
public:
    RunController(const Ui_MainWindowForm &form, const ControlTable &controls, JobService &jobs, JobList &list,
                  JobNotifications &notifications, ProcessRegistry &registry);

    // The job the form describes.
    void run();
    // A batch item; `itemName` names its folder, output and job (empty: the
    // structure's name without its extension). Its job, or 0 when it did not
    // go (or waits to go with the batch).
    JobId runItem(const QString &fullPath, const QString &itemName = QString());
    // Every loaded structure, as one batch.
    void runBatch();

private:
    const Ui_MainWindowForm &m_form;
    const ControlTable &m_controls;
    JobService &m_jobs;
    JobList &m_list;
    JobNotifications &m_notifications;
    ProcessRegistry &m_registry;
    // The batch whose items RUN BATCH is preparing, while it does.
    JobService::Batch *m_runningBatch = nullptr;
};
