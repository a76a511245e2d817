#include "app/joblist.h"

#include <QBrush>
#include <QDir>
#include <QFont>
#include <QListWidget>
#include <QMenu>

#include "app/resultsview.h"
#include "jobs/service/jobservice.h"
#include "tools/settingsstore.h"

namespace {

constexpr int entryJobRole = Qt::UserRole;

} // namespace

JobList::JobList(QListWidget &list, JobService &jobs, QWidget *resultsParent)
    : m_list(list)
    , m_jobs(jobs)
    , m_resultsParent(resultsParent)
{
}

JobId JobList::entryJob(const QListWidgetItem *item)
{
    return item ? item->data(entryJobRole).toLongLong() : 0;
}

void JobList::addEntry(const QString &name, JobId id)
{
    auto *entry = new QListWidgetItem(name);
    entry->setData(entryJobRole, id);
    m_list.addItem(entry);
    markEntry(id);
}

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
    for (int row = m_list.count() - 1; row >= 0; --row) {
        if (!entryJob(m_list.item(row)))
            delete m_list.takeItem(row);
    }
}

JobId JobList::currentJob() const
{
    return entryJob(m_list.currentItem());
}

void JobList::showEntryMenu(const QPoint &at)
{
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
    const JobResults::Location where{job->name, job->folder, QDir(job->folder).absoluteFilePath(job->outputFile), {}};
    auto *view = new ResultsView(
        where, [] { return SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)); }, m_resultsParent);
    view->show();
}
