#pragma once

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "jobs/service/workflow.h"
#include "jobs/workflows/conformersort.h"
#include "jobs/workflows/metadyninput.h"
#include "setup/formstate.h"

class JobService;

// The conformer search as a workflow: the structure optimised (its bonding
// and stereocentres are the reference), metadynamics runs as one batch, each
// run's snapshots optimised as one batch, the optimised snapshots sorted
// into conformers, by default a tight optimisation and Hessian on each kept
// one (a saddle point re-optimised once from xtb's displaced structure), and
// conformers.xyz and conformers.csv in the output folder, ranked by G at the
// temperature when Hessians ran, by E otherwise.
namespace ConformerSearch {

struct Settings
{
    // Method, charge, unpaired electrons and solvent of every optimisation.
    FormState form;
    QString structurePath;
    // Empty: <structure's folder>/<structure's name>_confsearch.
    QString folder;
    MetadynInput::Method sampling = MetadynInput::Method::Gfn2;
    MetadynInput::Plan plan; // runs and length; 0 leaves them to the molecule's size
    int snapshotsPerRun = 40;
    bool hessian = true;
    ConformerSort::Settings sort; // window, thresholds; its temperature is that of G
};

// The output folder `settings` name.
QString outputFolder(const Settings &settings);

// The runs and length of each run the search would choose for the
// structure at `structurePath` by its size; nothing, with `error` set, for a
// structure that cannot be read.
std::optional<MetadynInput::Plan> suggestedPlan(const QString &structurePath, MetadynInput::Method sampling,
                                                QString *error);

// A line of conformers.csv.
struct TableRow
{
    QString name;
    double energy = 0;    // Eh: G when the search ran Hessians, E otherwise
    double deltaKcal = 0; // above the lowest
    int degeneracy = 1;
    double population = 0; // percent
};

// The ranking a finished search wrote, lowest first; empty, with `error`
// set, for a file that cannot be read or holds a line that is not a row.
std::vector<TableRow> readTable(const QString &path, QString *error);

// The workflow, ready to start, or nullptr with `error` set (a structure that
// cannot be read, an output folder that holds files already).
std::unique_ptr<Workflow> create(JobService &service, const Settings &settings, QString *error,
                                 QObject *parent = nullptr);

// Rebuilds a search from what its record holds (see Workflow::setKind),
// for its continuation after a restart: its folder holds its steps' files
// already. Nullptr, with `error` set, for settings that name no folder.
std::unique_ptr<Workflow> rebuild(JobService &service, const QJsonObject &settings, QString *error);

// The settings as a search records them, and back; a missing key takes its
// start value.
QJsonObject toJson(const Settings &settings);
Settings fromJson(const QJsonObject &object);

// The kind the history records a search as.
inline constexpr const char *kind = "conformer search";
inline constexpr const char *ensembleFileName = "conformers.xyz";
inline constexpr const char *tableFileName = "conformers.csv";

} // namespace ConformerSearch
