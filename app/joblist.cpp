/*
 * Shows running jobs and workflows in one QListWidget and tells its entries apart by item data: a
 * job entry holds its id under entryJobRole, a workflow entry holds a map key under
 * entryWorkflowRole, and a status line holds neither. JobService is asked for a job's current
 * state each time an entry is styled or opened, so the list keeps no job state of its own.
 * Workflows are tracked in m_workflows by a key that only grows, together with their messages,
 * their end text and their progress view. A shared one-second timer and the workflow's own signals
 * both redraw a workflow entry through showWorkflow.
 */
#include "app/joblist.h"

#include <QBrush>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QMenu>
#include <QTimer>

#include "app/resultsview.h"
#include "app/workflowprogress.h"
#include "jobs/service/jobservice.h"
#include "tools/settingsstore.h"

namespace {

// Job ids and workflow keys sit under separate roles, so the two kinds of entry are never confused
// even when the numbers are equal.
constexpr int entryJobRole = Qt::UserRole;
constexpr int entryWorkflowRole = Qt::UserRole + 1;

// Empty for any state that is not an end, which is how showWorkflow knows the workflow still runs.
// The step is zero-based and shown plus one, so step 1 of 3 named "opt" reads "step 2/3 opt".
QString endText(const Workflow &workflow)
{
    const Workflow::Progress progress = workflow.progress();
    const QString at =
        QStringLiteral("step %1/%2 %3").arg(progress.step + 1).arg(progress.steps).arg(progress.stepName);
    switch (workflow.state()) {
    case Workflow::State::Finished:
        return QStringLiteral("finished in %1").arg(Workflow::durationText(progress.elapsedMs));
    case Workflow::State::Failed:
        return QStringLiteral("failed at %1: %2").arg(at, JobList::withoutName(workflow, workflow.error()));
    case Workflow::State::Stopped:
        return QStringLiteral("stopped at %1").arg(at);
    default:
        return QString();
    }
}

} // namespace

// Keeps references only, so the list widget and the service must outlive this object.
JobList::JobList(QListWidget &list, JobService &jobs, QWidget *resultsParent)
    : m_list(list)
    , m_jobs(jobs)
    , m_resultsParent(resultsParent)
{
}

// A null item or an item without the role gives 0, so workflow entries and status lines both read
// as 0 here.
JobId JobList::entryJob(const QListWidgetItem *item)
{
    return item ? item->data(entryJobRole).toLongLong() : 0;
}

// Styling right away means a job that starts out queued is already grey and italic when it first
// appears.
void JobList::addEntry(const QString &name, JobId id)
{
    auto *entry = new QListWidgetItem(name);
    entry->setData(entryJobRole, id);
    m_list.addItem(entry);
    markEntry(id);
}

// Only the first entry with this id is styled; an id the service no longer knows leaves the entry
// as it is. Leaving the queued state clears the italic, the colour and the tooltip again.
void JobList::markEntry(JobId id)
{
    const Job *job = m_jobs.find(id);
    if (!job)
        return;
    for (int row = 0; row < m_list.count(); ++row) {
        QListWidgetItem *entry = m_list.item(row);
        if (entryJob(entry) != id)
            continue;
        const bool waiting = job->state == JobState::Queued;
        QFont font = entry->font();
        font.setItalic(waiting);
        entry->setFont(font);
        entry->setForeground(waiting ? QBrush(Qt::gray) : QBrush());
        entry->setToolTip(waiting ? QStringLiteral("Queued: waits for its turn to start") : QString());
        return;
    }
}

// takeItem only detaches the item, so the delete is what frees it.
void JobList::removeEntry(JobId id)
{
    for (int row = 0; row < m_list.count(); ++row) {
        if (entryJob(m_list.item(row)) == id) {
            delete m_list.takeItem(row);
            return;
        }
    }
}

void JobList::removeText(const QString &text)
{
    for (int row = 0; row < m_list.count(); ++row) {
        if (m_list.item(row)->text() == text) {
            delete m_list.takeItem(row);
            return;
        }
    }
}

void JobList::addStatusLine(const QString &text)
{
    m_list.addItem(text);
}

void JobList::clearStatusLines()
{
    // Walks from the end so that removing a row does not shift rows still to be checked. The
    // second test is needed because entryJob also gives 0 for workflow entries.
    for (int row = m_list.count() - 1; row >= 0; --row) {
        if (!entryJob(m_list.item(row)) && !m_list.item(row)->data(entryWorkflowRole).isValid())
            delete m_list.takeItem(row);
    }
}

JobId JobList::currentJob() const
{
    return entryJob(m_list.currentItem());
}

// The timer is created once and parented to the list widget, and each new workflow restarts it. A
// tick redraws every workflow that still exists and has not ended, and the timer stops once none
// is left.
void JobList::addWorkflowEntry(Workflow &workflow)
{
    // Between the workflow's own events the time still passes.
    if (!m_clock) {
        m_clock = new QTimer(&m_list);
        QObject::connect(m_clock, &QTimer::timeout, &m_list, [this] {
            bool running = false;
            for (const auto &[key, known] : m_workflows) {
                if (known.workflow && known.ended.isEmpty()) {
                    running = true;
                    showWorkflow(key);
                }
            }
            if (!running)
                m_clock->stop();
        });
    }
    m_clock->start(1000);
    // Keys start at 1 and are never reused, so the 0 read from an item without the role matches no
    // workflow.
    const qulonglong key = m_nextWorkflowKey++;
    m_workflows[key].workflow = &workflow;
    auto *entry = new QListWidgetItem;
    entry->setData(entryWorkflowRole, key);
    m_list.addItem(entry);
    QObject::connect(&workflow, &Workflow::progressChanged, &m_list, [this, key] { showWorkflow(key); });
    QObject::connect(&workflow, &Workflow::stepStarted, &m_list, [this, key] { showWorkflow(key); });
    // Messages are kept even without a view, so a progress view opened later starts with all of
    // them.
    QObject::connect(&workflow, &Workflow::message, &m_list, [this, key](const QString &text) {
        WorkflowEntry &known = m_workflows[key];
        known.messages << text;
        if (known.view)
            known.view->addMessage(text);
    });
    // Setting the end text once is what makes the clock skip this workflow from then on.
    QObject::connect(&workflow, &Workflow::finished, &m_list, [this, key] {
        WorkflowEntry &known = m_workflows[key];
        if (known.workflow)
            known.ended = endText(*known.workflow);
        showWorkflow(key);
    });
    showWorkflow(key);
}

QListWidgetItem *JobList::workflowItem(qulonglong key) const
{
    for (int row = 0; row < m_list.count(); ++row) {
        if (m_list.item(row)->data(entryWorkflowRole).toULongLong() == key)
            return m_list.item(row);
    }
    return nullptr;
}

// Returns early when the workflow has been deleted (the QPointer is null) or its entry is gone,
// leaving the entry's last text.
void JobList::showWorkflow(qulonglong key)
{
    const WorkflowEntry &known = m_workflows[key];
    QListWidgetItem *entry = workflowItem(key);
    if (!known.workflow || !entry)
        return;
    const QString state = known.ended.isEmpty() ? Workflow::progressText(known.workflow->progress()) : known.ended;
    // Two lines: the progress has the whole width of the list to itself.
    entry->setText(QStringLiteral("%1\n%2").arg(known.workflow->name(), state));
    entry->setToolTip(entry->text());
    // The view is given the end text, which stays empty while the workflow runs.
    if (known.view)
        known.view->showProgress(known.ended);
}

// Strips at most one prefix, the first that matches: for a workflow named "opt", "opt: xtb failed"
// becomes "xtb failed", and a line without the name is returned unchanged.
QString JobList::withoutName(const Workflow &workflow, const QString &line)
{
    for (const QString &prefix : {workflow.name() + QStringLiteral(": "), workflow.name() + QStringLiteral(", ")}) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return line;
}

Workflow *JobList::entryWorkflow(const QListWidgetItem *item) const
{
    if (!item)
        return nullptr;
    const auto known = m_workflows.find(item->data(entryWorkflowRole).toULongLong());
    // A deleted workflow leaves a null QPointer, so its entry reads as no workflow here.
    return known == m_workflows.end() ? nullptr : known->second.workflow.data();
}

Workflow *JobList::currentWorkflow() const
{
    return entryWorkflow(m_list.currentItem());
}

// The view is made on first use with the messages gathered so far. Its QPointer turns null once
// the view is destroyed, so a later call builds a new one. A workflow that was never added does
// nothing.
void JobList::showWorkflowProgress(Workflow &workflow)
{
    for (auto &[key, known] : m_workflows) {
        if (known.workflow != &workflow)
            continue;
        if (!known.view) {
            known.view = new WorkflowProgressView(workflow, known.messages, m_resultsParent);
            known.view->showProgress(known.ended);
        }
        known.view->show();
        known.view->raise();
        return;
    }
}

// A workflow entry takes precedence; exec blocks until the menu closes, so the raw workflow
// pointer captured by the actions is used only while the menu is open.
void JobList::showEntryMenu(const QPoint &at)
{
    if (Workflow *workflow = entryWorkflow(m_list.itemAt(at))) {
        QMenu menu(&m_list);
        QAction *progress = menu.addAction(QStringLiteral("Progress..."));
        progress->setObjectName(QStringLiteral("entryProgress"));
        QObject::connect(progress, &QAction::triggered, &m_list, [this, workflow] { showWorkflowProgress(*workflow); });
        QAction *stop = menu.addAction(QStringLiteral("Stop (all its jobs)"));
        stop->setObjectName(QStringLiteral("entryStop"));
        // Stop is offered only while the workflow is Running.
        stop->setEnabled(workflow->state() == Workflow::State::Running);
        QObject::connect(stop, &QAction::triggered, workflow, &Workflow::stop);
        menu.exec(m_list.viewport()->mapToGlobal(at));
        return;
    }
    // Status lines, and clicks beside any entry, get no menu.
    const JobId id = entryJob(m_list.itemAt(at));
    if (!id)
        return;
    QMenu menu(&m_list);
    QAction *results = menu.addAction(QStringLiteral("Results..."));
    results->setObjectName(QStringLiteral("entryResults"));
    QObject::connect(results, &QAction::triggered, &m_list, [this, id] { showJobResults(id); });
    menu.exec(m_list.viewport()->mapToGlobal(at));
}

void JobList::showJobResults(JobId id)
{
    const Job *job = m_jobs.find(id);
    if (!job)
        return;
    // The output file is resolved against the job's folder. QDir leaves an outputFile that is
    // already absolute unchanged.
    const JobResults::Location where{job->name, job->folder, QDir(job->folder).absoluteFilePath(job->outputFile), {}};
    // The Jmol path is read when the view asks for it, not now. Each call opens a new view, even
    // when one is already open for the same job.
    auto *view = new ResultsView(
        where, [] { return SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)); }, m_resultsParent);
    view->show();
}
