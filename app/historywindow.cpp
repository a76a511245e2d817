/*
 * Shows the job history as a paged table over HistoryStore, with actions on the selected records.
 * HistoryModel keeps the rows loaded so far for one query (filter, sort column, direction). reload
 * replaces them with the first page, fetchMore appends pages as the view asks, and the store's
 * signals insert, replace or reload rows. HistoryWindow lays out a notice, a filter, the table, an
 * output pane and buttons. Each button works on selectedRecords, and work that reaches the rest of
 * the application goes through the Actions callbacks, which may be empty.
 */
#include "app/historywindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <set>

#include "app/comparisonview.h"
#include "app/resultsview.h"
#include "jobs/model/launchrules.h"
#include "jobs/results/tailreader.h"
#include "tools/viewerlaunch.h"

namespace {

// Display order of the columns. A view section is an index into this array, and the store is
// queried and sorted by the HistoryColumn found here, not by the section number.
constexpr HistoryColumn columns[] = {
    HistoryColumn::Key,      HistoryColumn::Name,   HistoryColumn::Structure, HistoryColumn::Task,
    HistoryColumn::Method,   HistoryColumn::Where,  HistoryColumn::State,     HistoryColumn::Started,
    HistoryColumn::Duration, HistoryColumn::Energy, HistoryColumn::Gap,       HistoryColumn::Outcome,
};
// Twelve, from the list above.
constexpr int columnCount = int(sizeof(columns) / sizeof(columns[0]));

// Untranslated titles; headerData passes them through tr. The final return is reached only by a
// value that matches no case.
const char *columnTitle(HistoryColumn column)
{
    switch (column) {
    case HistoryColumn::Key:
        return "ID";
    case HistoryColumn::Name:
        return "Name";
    case HistoryColumn::Structure:
        return "Structure";
    case HistoryColumn::Task:
        return "Task";
    case HistoryColumn::Method:
        return "Method";
    case HistoryColumn::Where:
        return "Where";
    case HistoryColumn::State:
        return "State";
    case HistoryColumn::Started:
        return "Started";
    case HistoryColumn::Duration:
        return "Duration";
    case HistoryColumn::Energy:
        return "Energy (Eh)";
    case HistoryColumn::Gap:
        return "Gap (eV)";
    case HistoryColumn::Outcome:
        return "Outcome";
    }
    return "";
}

// The states in which a job counts as still going; both updateButtons and stopSelected use this
// test.
bool isActive(JobState state)
{
    return state == JobState::Queued || state == JobState::Running;
}

} // namespace

// Both timers are children of the model. The filter timer is single-shot, so only the text left
// after filterDelayMs of quiet reaches applyFilter. Removal and renumbering reload from the first
// page, since any row's position may shift, while an addition or change touches one row. The
// one-second clock drives tick. The closing reload loads the first page before any view is
// attached.
HistoryModel::HistoryModel(HistoryStore *store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_filterTimer(new QTimer(this))
    , m_clock(new QTimer(this))
{
    m_filterTimer->setSingleShot(true);
    m_filterTimer->setInterval(filterDelayMs);
    connect(m_filterTimer, &QTimer::timeout, this, &HistoryModel::applyFilter);
    connect(store, &HistoryStore::recordAdded, this, &HistoryModel::recordAdded);
    connect(store, &HistoryStore::recordsRemoved, this, &HistoryModel::reload);
    connect(store, &HistoryStore::recordsRenumbered, this, &HistoryModel::reload);
    connect(store, &HistoryStore::recordChanged, this, &HistoryModel::recordChanged);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &HistoryModel::tick);
    m_clock->start();
    reload();
}

// A flat table: only the invisible root has rows, and any valid parent has none.
int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ::columnCount;
}

// Out-of-range sections are clamped instead of reading past the array: 15 gives Outcome, -1 gives
// Key.
HistoryColumn HistoryModel::columnAt(int section)
{
    return columns[qBound(0, section, ::columnCount - 1)];
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    // Rows past those loaded get no data.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const HistoryRecord &record = recordAt(index.row());
    const HistoryColumn column = columnAt(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return HistoryStore::columnText(record, column);
    // Tooltips give the full path for Structure, the remote folder for Where when there is one,
    // and the cell text again for Name and Outcome, which may be wider than their column.
    case Qt::ToolTipRole:
        if (column == HistoryColumn::Structure)
            return record.job.structurePath;
        if (column == HistoryColumn::Where && !record.job.remoteFolder.isEmpty())
            return tr("Remote folder: %1").arg(record.job.remoteFolder);
        if (column == HistoryColumn::Outcome || column == HistoryColumn::Name)
            return HistoryStore::columnText(record, column);
        return QVariant();
    // Numeric columns are right-aligned so their digits line up.
    case Qt::TextAlignmentRole:
        if (column == HistoryColumn::Key || column == HistoryColumn::Energy || column == HistoryColumn::Gap ||
            column == HistoryColumn::Duration)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return tr(columnTitle(columnAt(section)));
}

// The view asks this at the end of the loaded rows. The answer is false once a short page has
// shown that nothing is left.
bool HistoryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd;
}

void HistoryModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_atEnd)
        return;
    // The next page starts at the count of rows held, under the same query. A page shorter than
    // pageSize marks the end. A full page leaves m_atEnd false even if nothing follows, and the
    // next call then gets an empty page and stops there.
    std::vector<HistoryRecord> more = m_store->records(m_query, int(m_rows.size()), pageSize);
    m_atEnd = int(more.size()) < pageSize;
    if (more.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(more.size()) - 1);
    for (HistoryRecord &r : more)
        m_rows.push_back(std::move(r));
    endInsertRows();
}

// The store does the sorting: the section maps to its HistoryColumn, and the rows reload from the
// first page.
void HistoryModel::sort(int column, Qt::SortOrder order)
{
    m_query.sortColumn = columnAt(column);
    m_query.descending = order == Qt::DescendingOrder;
    reload();
}

// Each call restarts the single-shot timer, so typing "abc" quickly leads to one query, for "abc".
void HistoryModel::setFilter(const QString &filter)
{
    m_pendingFilter = filter;
    m_filterTimer->start();
}

void HistoryModel::applyFilter()
{
    m_filterTimer->stop();
    // A filter typed and undone before the timer fires costs no reload.
    if (m_pendingFilter == m_query.filter)
        return;
    m_query.filter = m_pendingFilter;
    reload();
}

// Searches only the loaded rows. It returns -1 for a record that is not loaded, whether it is
// filtered out or on a page not yet fetched.
int HistoryModel::rowOf(qint64 key) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].key == key)
            return int(i);
    }
    return -1;
}

void HistoryModel::reload()
{
    // The first page only: what is shown. More comes as the view scrolls.
    std::vector<HistoryRecord> page = m_store->records(m_query, 0, pageSize);
    // The reset brackets the swap so views drop their old indexes; the window saves and restores
    // its selection on these two signals.
    beginResetModel();
    m_rows.clear();
    for (HistoryRecord &r : page)
        m_rows.push_back(std::move(r));
    // Fewer rows than a full page means the query has nothing more.
    m_atEnd = int(m_rows.size()) < pageSize;
    endResetModel();
}

void HistoryModel::recordAdded(qint64 key)
{
    // A record already loaded is not inserted twice.
    if (rowOf(key) >= 0)
        return;
    // Finds where the record falls under the current filter and order. With 200 rows loaded and
    // more to come, position 200 is left to fetchMore; once the end is reached, position 200 is
    // appended.
    const std::optional<int> at = m_store->position(m_query, key);
    // Left out by the filter, or beyond the loaded pages: a later page brings it.
    if (!at || *at > rowCount() || (*at == rowCount() && !m_atEnd))
        return;
    // The record is read after its position is known; if it has gone in between, nothing is
    // inserted.
    std::optional<HistoryRecord> fresh = m_store->record(key);
    if (!fresh)
        return;
    beginInsertRows(QModelIndex(), *at, *at);
    m_rows.insert(m_rows.begin() + *at, std::move(*fresh));
    endInsertRows();
}

// Only loaded rows are refreshed, and in place. A changed record that would now sort or filter
// differently keeps its row until the next reload.
void HistoryModel::recordChanged(qint64 key)
{
    const int row = rowOf(key);
    if (row < 0)
        return;
    if (std::optional<HistoryRecord> fresh = m_store->record(key)) {
        m_rows[std::size_t(row)] = std::move(*fresh);
        emit dataChanged(index(row, 0), index(row, ::columnCount - 1));
    }
}

void HistoryModel::tick()
{
    // Running jobs' durations grow.
    int first = -1;
    int last = -1;
    // One dataChanged covers the span from the first to the last running row, so rows in between
    // that are not running are repainted as well.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].job.state == JobState::Running) {
            if (first < 0)
                first = int(i);
            last = int(i);
        }
    }
    if (first >= 0) {
        // Duration's section is found by searching columns, so reordering that array needs no
        // change here; the loop relies on Duration being in it.
        int durationColumn = 0;
        while (columnAt(durationColumn) != HistoryColumn::Duration)
            ++durationColumn;
        emit dataChanged(index(first, durationColumn), index(last, durationColumn), {Qt::DisplayRole});
    }
}

// Qt::Window makes this a top-level window of its own that still belongs to its parent. The model,
// timers and widgets are all children of the window.
HistoryWindow::HistoryWindow(HistoryStore *store, Actions actions, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
    , m_actions(std::move(actions))
    , m_model(new HistoryModel(store, this))
    , m_filter(new QLineEdit(this))
    , m_notice(new QLabel(this))
    , m_table(new QTableView(this))
    , m_output(new QPlainTextEdit(this))
    , m_outputTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(tr("Job history"));
    resize(1360, 660);

    m_filter->setObjectName(QStringLiteral("historyFilter"));
    m_filter->setPlaceholderText(tr("Filter: name, structure, task, method, state, outcome..."));
    m_filter->setClearButtonEnabled(true);
    // Every keystroke goes to setFilter, and the model's timer decides when a query runs.
    connect(m_filter, &QLineEdit::textChanged, m_model, &HistoryModel::setFilter);

    m_notice->setObjectName(QStringLiteral("historyNotice"));
    m_notice->setWordWrap(true);
    m_notice->setVisible(false);

    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setVisible(false);
    // Row height is the font height plus a small margin, so that the Fixed mode below still fits
    // the text.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Rows of one height: a row inserted among 100,000 loaded ones needs no
    // per-row layout.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Starts on the first section, Key, descending. Enabling sorting then calls sort with this
    // indicator, so the model reloads in that order.
    m_table->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    m_table->setSortingEnabled(true);
    // Eleven widths for twelve columns: the last one, Outcome, is sized by setStretchLastSection.
    const int widths[] = {44, 70, 100, 200, 80, 105, 65, 150, 70, 95, 70};
    for (int i = 0; i < int(sizeof(widths) / sizeof(widths[0])); ++i)
        m_table->setColumnWidth(i, widths[i]);

    m_output->setObjectName(QStringLiteral("historyOutput"));
    m_output->setReadOnly(true);
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_output->setPlaceholderText(tr("Select a job and press \"Show output\" to see the end of its output."));
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Once an output is shown it is reread every second. Nothing here stops the timer, so Show
    // output on another job only changes m_outputPath.
    m_outputTimer->setInterval(1000);
    connect(m_outputTimer, &QTimer::timeout, this, &HistoryWindow::refreshOutput);

    // Makes a named button wired to a slot taking no arguments. The two export buttons are built
    // by hand because their slot takes a flag.
    auto button = [this](QPushButton *&member, const char *name, const QString &text, void (HistoryWindow::*slot)()) {
        member = new QPushButton(text, this);
        member->setObjectName(QString::fromLatin1(name));
        connect(member, &QPushButton::clicked, this, slot);
    };
    button(m_showOutput, "historyShowOutput", tr("Show output"), &HistoryWindow::showOutput);
    button(m_openFolder, "historyOpenFolder", tr("Open folder"), &HistoryWindow::openFolder);
    button(m_visualize, "historyVisualize", tr("Visualize with Jmol"), &HistoryWindow::visualize);
    button(m_copy, "historyCopyCommand", tr("Copy command line"), &HistoryWindow::copyCommandLine);
    button(m_stop, "historyStop", tr("Stop"), &HistoryWindow::stopSelected);
    button(m_remove, "historyRemove", tr("Remove record"), &HistoryWindow::removeSelected);
    button(m_results, "historyResults", tr("Results..."), &HistoryWindow::showResults);
    button(m_compare, "historyCompare", tr("Compare..."), &HistoryWindow::compareSelected);
    m_exportSelected = new QPushButton(tr("Export selected..."), this);
    m_exportSelected->setObjectName(QStringLiteral("historyExportSelected"));
    connect(m_exportSelected, &QPushButton::clicked, this, [this] { exportCsv(true); });
    m_exportAll = new QPushButton(tr("Export all..."), this);
    m_exportAll->setObjectName(QStringLiteral("historyExportAll"));
    connect(m_exportAll, &QPushButton::clicked, this, [this] { exportCsv(false); });
    button(m_useSettings, "historyUseSettings", tr("Use these settings"), &HistoryWindow::useSettings);
    button(m_runAgain, "historyRunAgain", tr("Run again"), &HistoryWindow::runAgain);
    // Every action has its key, shown where the pointer rests on it.
    const std::pair<QPushButton *, QKeySequence> keys[] = {
        {m_useSettings, QKeySequence(Qt::CTRL | Qt::Key_U)},
        {m_runAgain, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {m_showOutput, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {m_openFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {m_visualize, QKeySequence(Qt::CTRL | Qt::Key_J)},
        {m_copy, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {m_stop, QKeySequence(Qt::CTRL | Qt::Key_Period)},
        {m_remove, QKeySequence(QKeySequence::Delete)},
        {m_exportSelected, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {m_exportAll, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {m_results, QKeySequence(Qt::CTRL | Qt::Key_I)},
        {m_compare, QKeySequence(Qt::CTRL | Qt::Key_M)},
    };
    // Each key becomes its button's shortcut, and the tooltip gives the key in the platform's own
    // notation.
    for (const auto &[target, key] : keys) {
        target->setShortcut(key);
        target->setToolTip(tr("%1 (%2)").arg(target->text(), key.toString(QKeySequence::NativeText)));
    }

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_useSettings, m_runAgain, m_showOutput, m_openFolder, m_visualize, m_copy, m_stop, m_remove,
                           m_results, m_compare})
        buttons->addWidget(b);
    // The stretch pushes the export buttons to the right edge.
    buttons->addStretch();
    buttons->addWidget(m_exportSelected);
    buttons->addWidget(m_exportAll);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_output);
    // The table gets three parts of the height and the output one.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_notice);
    layout->addWidget(m_filter);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // A reload keeps the selection: jobs are picked by their record.
    auto kept = std::make_shared<std::set<qint64>>();
    // Saves the keys of the selected records before the reset, because row indexes do not survive
    // it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this, kept] {
        kept->clear();
        for (const HistoryRecord &r : selectedRecords())
            kept->insert(r.key);
    });
    // Reselects, as a full row, each saved key that is still loaded. Records now filtered out or
    // beyond the first page lose their selection.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, kept] {
        QItemSelection selection;
        for (const qint64 key : *kept) {
            const int row = m_model->rowOf(key);
            if (row >= 0)
                selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
        }
        m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        updateButtons();
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HistoryWindow::updateButtons);
    // Also reruns the button checks when a record changes, such as a job that has left Running and
    // can no longer be stopped. tick makes this happen every second while a loaded job runs.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &HistoryWindow::updateButtons);
    updateButtons();
}

void HistoryWindow::setNotice(const QString &text)
{
    m_notice->setText(text);
    m_notice->setVisible(!text.isEmpty());
}

// Returns copies of the selected records in row order, whatever order they were picked in.
std::vector<HistoryRecord> HistoryWindow::selectedRecords() const
{
    std::vector<HistoryRecord> out;
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows)
        out.push_back(m_model->recordAt(index.row()));
    return out;
}

void HistoryWindow::updateButtons()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    const bool one = selected.size() == 1;
    const bool any = !selected.empty();
    bool stoppable = false;
    // Stop is enabled only if some selected job is queued or running and the sessionId action
    // gives it an id.
    for (const HistoryRecord &r : selected)
        stoppable = stoppable || (isActive(r.job.state) && m_actions.sessionId && m_actions.sessionId(r.key));
    m_showOutput->setEnabled(one);
    m_openFolder->setEnabled(one);
    m_visualize->setEnabled(one);
    m_copy->setEnabled(any);
    m_stop->setEnabled(stoppable && m_actions.stop);
    m_remove->setEnabled(any);
    m_exportSelected->setEnabled(any);
    m_results->setEnabled(one);
    // Compare needs at least two records; Copy, Remove and Export need at least one; the other
    // buttons need exactly one.
    m_compare->setEnabled(selected.size() > 1);
    m_useSettings->setEnabled(one && m_actions.reuse);
    m_runAgain->setEnabled(one && m_actions.reuse);
}

void HistoryWindow::showResults()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    if (selected.size() != 1)
        return;
    const Job &job = selected.front().job;
    // The view is a child of this window; the empty braces leave the location's last field at its
    // default.
    auto *view = new ResultsView({job.name, job.folder, job.outputFile, {}}, m_actions.jmolPath, this);
    view->show();
}

void HistoryWindow::compareSelected()
{
    std::vector<JobResults::Location> jobs;
    for (const HistoryRecord &r : selectedRecords())
        jobs.push_back({r.job.name, r.job.folder, r.job.outputFile, {}});
    // A single record gives nothing to compare.
    if (jobs.size() > 1)
        (new ComparisonView(jobs, this))->show();
}

void HistoryWindow::useSettings()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    if (selected.size() == 1 && m_actions.reuse)
        m_actions.reuse(selected.front(), false);
}

void HistoryWindow::runAgain()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    if (selected.size() == 1 && m_actions.reuse)
        m_actions.reuse(selected.front(), true);
}

void HistoryWindow::showOutput()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    if (selected.size() != 1)
        return;
    // The path is kept so the timer goes on following this job even if the selection moves.
    m_outputPath = selected.front().job.outputFile;
    refreshOutput();
    m_outputTimer->start();
}

void HistoryWindow::refreshOutput()
{
    // The monitor's bounded tail: as cheap on a 1 GB output as on a small one.
    const TailReader::Result tail = TailReader::readTail(m_outputPath);
    if (!tail.ok) {
        m_output->setPlainText(tr("Cannot read %1: %2").arg(m_outputPath, tail.error));
        return;
    }
    // Unchanged text is not set again, which keeps the user's scroll position between polls; new
    // text moves to the end.
    if (tail.text == m_output->toPlainText())
        return;
    m_output->setPlainText(tail.text);
    m_output->moveCursor(QTextCursor::End);
}

void HistoryWindow::openFolder()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    if (selected.size() != 1)
        return;
    const QString folder = selected.front().job.folder;
    // Checked first so that a missing folder gets its own message rather than the general failure
    // to open.
    if (!QFileInfo(folder).isDir()) {
        QMessageBox::warning(nullptr, tr("Folder not found"), tr("Folder not found: %1").arg(folder));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        QMessageBox::warning(nullptr, tr("Cannot open folder"), tr("No file manager could open %1.").arg(folder));
}

// Picks what to show: the optimized structure in the job folder if one is recorded and present,
// else the copy of the input structure in that folder, else the original path, which may no longer
// exist.
QString HistoryWindow::finalStructure(const HistoryRecord &record)
{
    const Job &job = record.job;
    if (!record.results.optimizedStructure.isEmpty()) {
        const QString optimized = LaunchRules::joinPath(job.folder, record.results.optimizedStructure);
        if (QFileInfo(optimized).isFile())
            return optimized;
    }
    const QString copy = LaunchRules::joinPath(job.folder, LaunchRules::fileNamePart(job.structurePath));
    if (QFileInfo(copy).isFile())
        return copy;
    return job.structurePath;
}

void HistoryWindow::visualize()
{
    const std::vector<HistoryRecord> selected = selectedRecords();
    if (selected.size() != 1)
        return;
    // The jmolPath action is optional; without it, an empty path goes to ViewerLaunch.
    const QString jmolPath = m_actions.jmolPath ? m_actions.jmolPath() : QString();
    const std::optional<ViewerLaunch::Warning> warning =
        ViewerLaunch::open({finalStructure(selected.front())}, jmolPath);
    if (warning)
        QMessageBox::warning(nullptr, warning->title, warning->text);
}

void HistoryWindow::copyCommandLine()
{
    // One command line per selected record, in row order, joined by newlines.
    QStringList lines;
    for (const HistoryRecord &r : selectedRecords())
        lines << r.job.commandLine;
    if (!lines.isEmpty())
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void HistoryWindow::stopSelected()
{
    if (!m_actions.stop)
        return;
    // Only active records that have a session id are stopped; the rest of the selection is skipped
    // without a message.
    for (const HistoryRecord &r : selectedRecords()) {
        if (!isActive(r.job.state))
            continue;
        if (const std::optional<JobId> id = m_actions.sessionId ? m_actions.sessionId(r.key) : std::nullopt)
            m_actions.stop(*id);
    }
}

void HistoryWindow::removeSelected()
{
    std::vector<qint64> keys;
    for (const HistoryRecord &r : selectedRecords())
        keys.push_back(r.key);
    if (keys.empty())
        return;
    // The default answer is No, so a stray Enter keeps the records.
    const auto answer = QMessageBox::question(
        nullptr, tr("Remove records"),
        tr("Remove %n record(s) from the job history?\nThe job folders and their files stay as they are.", nullptr,
           int(keys.size())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    m_store->remove(keys); // the model reloads on its signal
}

void HistoryWindow::exportCsv(bool selectedOnly)
{
    std::vector<HistoryRecord> records;
    if (selectedOnly) {
        records = selectedRecords();
    } else {
        // Every record the filter lets through, not only the loaded pages.
        for (int offset = 0;; offset += 10000) {
            // Reads pages of 10,000 under the model's query, so the export matches the filter and
            // sort shown. A page shorter than 10,000 is the last: 23,456 records take three reads.
            std::vector<HistoryRecord> page = m_store->records(m_model->query(), offset, 10000);
            const bool last = page.size() < 10000;
            for (HistoryRecord &r : page)
                records.push_back(std::move(r));
            if (last)
                break;
        }
    }
    // With nothing selected or nothing matching, no dialog opens.
    if (records.empty())
        return;
    const QString path =
        QFileDialog::getSaveFileName(nullptr, tr("Export job history"), QStringLiteral("jobs.csv"),
                                     tr("CSV files (*.csv);;All files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write leaves an earlier file as it was.
    QSaveFile file(path);
    // A failure at open, write or commit gives one warning, with the file's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(HistoryStore::csv(records).toUtf8()) < 0 || !file.commit())
        QMessageBox::warning(nullptr, tr("Export failed"),
                             tr("The job history could not be written to %1: %2").arg(path, file.errorString()));
}
