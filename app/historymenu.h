#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "jobs/model/job.h"

class HistoryWindow;
class JobService;
class QMainWindow;
struct FormState;
struct HistoryRecord;
struct StructureFields;

// The job history seen from the window: every job recorded in "jobs.sqlite"
// in the working directory, the jobs an earlier run left taken up once the
// window is up, the history window, and its "Use these settings" and "Run
// again".
class HistoryMenu
{
public:
    // What the history does to the rest of the window.
    struct Form
    {
        // Writes the whole form with its job; what could not be set, and
        // whether the structure could be selected.
        std::function<QStringList(const FormState &state, bool *structureSelected)> write;
        // Job name, structure, command and input text alone (a record without its settings).
        std::function<bool(const FormState &state, QStringList &problems)> writeJob;
        std::function<FormState()> read;
        std::function<bool(const QString &name)> nameTaken;  // a job of this session has the name
        std::function<void(const FormState &state)> showJob; // the job name and command, and the fields they name
        std::function<void()> run;                           // RUN JOB
        std::function<void(JobId)> stop;
        std::function<void(const QString &)> showStatus;
        std::function<void(const QString &text, JobId id)> jobEnded; // a job of this session, as recorded
        std::function<bool(int count)> startWaiting;
    };
    HistoryMenu(QMainWindow &window, JobService &jobs, Form form);

    // The history window, made at its first showing.
    HistoryWindow *show();
    void reuse(const HistoryRecord &record, bool runAgain);

private:
    QMainWindow &m_window;
    JobService &m_jobs;
    Form m_form;
    QString m_notice; // why the history file could not be used, when it could not
    QPointer<HistoryWindow> m_historyWindow;
};
