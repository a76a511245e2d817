#pragma once

#include <QString>

#include <optional>
#include <vector>

class QSqlDatabase;

// A job a workflow's step handed over, by the key of its record in `jobs`.
struct WorkflowJobRow
{
    qint64 job = 0;
    QString name;
    std::optional<bool> ok; // unset while the workflow has not judged its end
    QString reason;
};

// One step of a recorded workflow.
struct WorkflowStepRow
{
    int position = 0; // from 0
    QString name;
    QString state;  // the workflow's own words ("running", "done")
    QString jobs;   // the step's jobs as the workflow computed them (its own JSON)
    int total = 0;  // how many jobs the step has
    int handed = 0; // how many of them went to the service, in their order
    std::vector<WorkflowJobRow> launched;
};

// A recorded workflow: plain values, read and written as the engine gives
// them; the history knows no workflow's kinds or states.
struct WorkflowRow
{
    qint64 key = 0;
    QString kind;
    QString name;
    QString folder;
    QString settings; // what the workflow was started with (its kind's JSON)
    QString state;
    int step = 0; // the position of the current step
    QString host;
    QString error;
    std::vector<WorkflowStepRow> steps; // by position
};

// The statements on the workflow tables (historyschema.cpp has them).
namespace HistoryWorkflows {

// The running state: the rows unfinishedHere() reads.
inline constexpr const char *runningState = "running";

std::optional<qint64> insert(const QSqlDatabase &db, const WorkflowRow &row, QString *problem);
// Its state, current step and error; `ended` is set with any state but the running one.
bool update(const QSqlDatabase &db, const WorkflowRow &row, QString *problem);
// The step's row, made or overwritten (its launched jobs are written by link()).
bool writeStep(const QSqlDatabase &db, qint64 workflow, const WorkflowStepRow &step, QString *problem);
bool link(const QSqlDatabase &db, qint64 workflow, int position, const WorkflowJobRow &job, QString *problem);
// The running workflows recorded on `host`, oldest first, with their steps and jobs.
std::optional<std::vector<WorkflowRow>> unfinished(const QSqlDatabase &db, const QString &host, QString *problem);

} // namespace HistoryWorkflows
