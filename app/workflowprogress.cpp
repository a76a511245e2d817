/*
 * Builds a modeless dialog beside the main window that shows one workflow's progress: the step
 * list, a job bar for the current step, a line of times and a read-only message log. The
 * constructor lays out the widgets and fills them once through showProgress. After that, the
 * caller calls showProgress again whenever the workflow moves and addMessage for each new message.
 * The dialog reads the workflow through a guarded pointer, so once the workflow is gone it keeps
 * its last state.
 */
#include "app/workflowprogress.h"

#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The icon matches the list's 16×16 icon size, so a step with no mark takes the same space as a
// marked one.
QIcon blankIcon()
{
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

WorkflowProgressView::WorkflowProgressView(Workflow &workflow, const QStringList &messages, QWidget *parent)
    : QDialog(parent)
    , m_workflow(&workflow)
{
    setObjectName(QStringLiteral("workflowProgress"));
    setWindowTitle(workflow.name());
    setModal(false);
    // Closing the dialog deletes it, so whoever opens it must not keep or delete the pointer
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    m_steps = new QListWidget;
    m_steps->setObjectName(QStringLiteral("workflowSteps"));
    m_steps->setSelectionMode(QAbstractItemView::NoSelection);
    m_steps->setIconSize(QSize(16, 16));
    m_steps->addItems(workflow.stepNames());
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("workflowStepBar"));
    m_bar->setFormat(tr("%v/%m jobs"));
    m_times = new QLabel;
    m_times->setObjectName(QStringLiteral("workflowTimes"));
    m_times->setWordWrap(true);
    m_messages = new QPlainTextEdit;
    m_messages->setObjectName(QStringLiteral("workflowMessages"));
    m_messages->setReadOnly(true);
    m_messages->setPlainText(messages.join(QLatin1Char('\n')));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Steps")));
    layout->addWidget(m_steps);
    layout->addWidget(m_bar);
    layout->addWidget(m_times);
    layout->addWidget(new QLabel(tr("Messages")));
    layout->addWidget(m_messages, 1);
    resize(460, 440);
    // Texts and icons have to be set before the height below is measured, so that row 0's size
    // hint includes its icon.
    showProgress(QString());
    // Every step in sight, with its icon.
    m_steps->setFixedHeight(m_steps->sizeHintForRow(0) * m_steps->count() + 2 * m_steps->frameWidth() + 4);
}

void WorkflowProgressView::showProgress(const QString &ended)
{
    // The QPointer becomes null when the Workflow is destroyed, and a later call then leaves the
    // view as it last was.
    if (!m_workflow)
        return;
    const Workflow::Progress progress = m_workflow->progress();
    const bool running = m_workflow->state() == Workflow::State::Running;
    for (int row = 0; row < m_steps->count(); ++row) {
        QListWidgetItem *item = m_steps->item(row);
        const QString name = m_workflow->stepNames().value(row);
        // Example: running at step 2 means rows 0 and 1 are done, row 2 is current and the rest
        // are blank. If the workflow is neither running nor finished, row 2 is neither current nor
        // done.
        const bool current = row == progress.step && running;
        const bool done = row < progress.step || m_workflow->state() == Workflow::State::Finished;
        item->setText(QStringLiteral("%1. %2").arg(row + 1).arg(name));
        // Every step has an icon, blank ones too, so that the names line up.
        item->setIcon(current ? style()->standardIcon(QStyle::SP_MediaPlay)
                      : done  ? style()->standardIcon(QStyle::SP_DialogApplyButton)
                              : blankIcon());
        // The row's state is also kept as plain data beside the icon, so it can be read without
        // looking at icons.
        item->setData(Qt::UserRole, current ? QStringLiteral("current") : done ? QStringLiteral("done") : QString());
        QFont font = item->font();
        font.setBold(current);
        item->setFont(font);
    }
    // A step of pure computation has no jobs: an empty bar, not a busy one.
    m_bar->setRange(0, std::max(1, progress.total));
    m_bar->setValue(progress.total > 0 ? progress.done : 0);
    m_bar->setTextVisible(progress.total > 0);
    // A non-empty ending text replaces the times line completely, with no elapsed or remaining
    // parts.
    if (!ended.isEmpty()) {
        m_times->setText(ended);
        return;
    }
    QString times = tr("Elapsed %1").arg(Workflow::durationText(progress.elapsedMs));
    times += progress.remainingStepMs
                 ? tr("; about %1 left in this step").arg(Workflow::durationText(*progress.remainingStepMs))
                 : tr("; time left not known yet");
    if (progress.failed > 0)
        times += tr("; %n job(s) of this step failed", nullptr, progress.failed);
    m_times->setText(times);
}

void WorkflowProgressView::addMessage(const QString &text)
{
    m_messages->appendPlainText(text);
}
