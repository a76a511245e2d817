/*
 * Starts conformer searches from the window and follows each workflow until it ends. startSearch
 * asks for settings and creates the search through the job service, owning what it creates. follow
 * adds the list entry and routes messages and the end to the window's callbacks. On a finished
 * conformer search, ended loads the ensemble and opens its ranking in a comparison view. Other
 * ends only update the status text.
 */
#include "app/conformerruns.h"

#include <QDir>
#include <QMessageBox>

#include "app/comparisonview.h"
#include "app/conformerdialog.h"
#include "app/joblist.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/conformersearch.h"
#include "jobs/service/workflow.h"

// The service and the list are held by reference and must outlive this object.
ConformerRuns::ConformerRuns(JobService &jobs, JobList &list, Window window)
    : m_jobs(jobs)
    , m_list(list)
    , m_window(std::move(window))
{
}

ConformerRuns::~ConformerRuns() = default;

void ConformerRuns::startSearch(const QString &structurePath)
{
    if (structurePath.isEmpty()) {
        QMessageBox::warning(m_window.parent, QStringLiteral("No structure selected"),
                             QStringLiteral("Select the structure to search conformers of in the list of loaded "
                                            "structures first."));
        return;
    }
    // Each refusal shows a warning and reopens the same dialog with its values. Cancel ends the
    // loop.
    ConformerDialog dialog(structurePath, m_window.parent);
    // A refusal (an output folder that holds files) keeps the dialog and
    // what was typed into it.
    while (dialog.exec() == QDialog::Accepted) {
        QString error;
        // The form is read at each acceptance, so the search uses the form as it stands at that
        // moment.
        std::unique_ptr<Workflow> search =
            ConformerSearch::create(m_jobs, dialog.settings(m_window.readForm()), &error);
        if (!search) {
            QMessageBox::warning(m_window.parent, QStringLiteral("Conformer search not started"), error);
            continue;
        }
        // The reference stays valid after the move, because m_started now owns the object. follow
        // connects before start so that no early message or end is missed.
        Workflow &started = *search;
        m_started.push_back(std::move(search));
        follow(started);
        started.start();
        return;
    }
}

void ConformerRuns::follow(Workflow &workflow)
{
    m_list.addWorkflowEntry(workflow);
    // Using the parent as context drops these connections when the window is destroyed.
    QObject::connect(&workflow, &Workflow::message, m_window.parent, [this, &workflow](const QString &text) {
        m_window.showStatus(QStringLiteral("%1: %2").arg(workflow.name(), JobList::withoutName(workflow, text)));
    });
    QObject::connect(&workflow, &Workflow::finished, m_window.parent, [this, &workflow] { ended(workflow); });
}

void ConformerRuns::ended(Workflow &workflow)
{
    // A stopped workflow is only reported. Any state other than Finished counts as a failure and
    // shows its error.
    if (workflow.state() == Workflow::State::Stopped) {
        m_window.showStatus(QStringLiteral("%1 stopped").arg(workflow.name()));
        return;
    }
    if (workflow.state() != Workflow::State::Finished) {
        m_window.showStatus(
            QStringLiteral("%1 failed: %2").arg(workflow.name(), JobList::withoutName(workflow, workflow.error())));
        return;
    }
    if (workflow.kind() != QLatin1String(ConformerSearch::kind)) {
        m_window.showStatus(QStringLiteral("%1 finished").arg(workflow.name()));
        return;
    }
    const QDir folder(workflow.folder());
    QString error;
    const std::vector<ConformerSearch::TableRow> table =
        ConformerSearch::readTable(folder.filePath(QString::fromLatin1(ConformerSearch::tableFileName)), &error);
    // An empty table is treated as unreadable, and readTable's error explains why.
    if (table.empty()) {
        m_window.showStatus(
            QStringLiteral("%1 finished, but its ranking cannot be shown: %2").arg(workflow.name(), error));
        return;
    }
    m_window.loadEnsemble(folder.filePath(QString::fromLatin1(ConformerSearch::ensembleFileName)));

    // The settings it was recorded with say what its energies are.
    const ConformerSearch::Settings settings = ConformerSearch::fromJson(workflow.settings());
    ComparisonView::Ranking ranking;
    ranking.title = QStringLiteral("Conformers of %1").arg(LaunchRules::fileNamePart(settings.structurePath));
    // The recorded Hessian choice decides whether the energies are G, as the dialog's tooltip
    // states.
    ranking.freeEnergy = settings.hessian;
    ranking.temperature = settings.sort.temperature;
    for (const ConformerSearch::TableRow &row : table) {
        // Degeneracy is kept in a separate list, parallel to the rows.
        ranking.rows.push_back({row.name, row.energy, row.deltaKcal, row.population});
        ranking.degeneracy.push_back(row.degeneracy);
    }
    // The view is a separate window that deletes itself when closed.
    auto *view = new ComparisonView(ranking, m_window.parent);
    view->show();
    // Gives, for example, "search finished: 5 conformers".
    m_window.showStatus(QStringLiteral("%1 finished: %2 conformers").arg(workflow.name()).arg(table.size()));
}
