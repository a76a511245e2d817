/*
 * Turns the option texts of a conformer search into a Request, or into one error message. read
 * first insists on a structure and an output folder, then reads each option in a fixed order
 * through the helpers below. Each helper leaves the setting's default when its text is empty, and
 * on a bad value writes `error` and reports failure. read stops at the first failure and returns
 * nothing, so `error` names only that option.
 */
#include "jobs/service/conformeroptions.h"

#include <QStringList>

#include <cmath>
#include <limits>

#include "jobs/model/jobsettings.h"
#include "setup/commandbuilder.h"

namespace ConformerOptions {

namespace {

// The value of `text` among `names` (matched without regard to case), or
// nothing with `error` naming the choices.
std::optional<QString> choice(const QString &option, const QString &text,
                              const std::vector<std::pair<const char *, QString>> &names, QString *error)
{
    // Every name is collected so the message lists all the choices in the order given.
    QStringList offered;
    for (const auto &[name, value] : names) {
        // Case is ignored, so "GFN2" matches "gfn2" and yields "GFN2-xTB".
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
        offered << QLatin1String(name);
    }
    *error = QStringLiteral("--%1: '%2' is not one of %3").arg(option, text, offered.join(QStringLiteral(", ")));
    return std::nullopt;
}

// A whole number of at least `least`; an empty text keeps `value`.
bool whole(const QString &option, const QString &text, int least, int &value, QString *error)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    // Trimmed so " 3 " reads as 3. The error message still quotes the text as given.
    const int read = text.trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("--%1: '%2' is not a whole number").arg(option, text);
        return false;
    }
    // For example, --uhf -1 with `least` 0 gives "--uhf must be at least 0" and leaves `value`
    // untouched.
    if (read < least) {
        *error = QStringLiteral("--%1 must be at least %2").arg(option).arg(least);
        return false;
    }
    value = read;
    return true;
}

// A finite number above 0; an empty text keeps `value`.
bool positive(const QString &option, const QString &text, double &value, QString *error)
{
    if (text.isEmpty())
        return true;
    bool ok = false;
    const double read = text.trimmed().toDouble(&ok);
    // When the text reads as a number but not a finite one, `ok` is true and the message says "not
    // a finite number".
    if (!ok || !std::isfinite(read)) {
        *error = QStringLiteral("--%1: '%2' is not a %3number")
                     .arg(option, text, ok ? QStringLiteral("finite ") : QString());
        return false;
    }
    // Rejects zero and negative numbers.
    if (!(read > 0)) {
        *error = QStringLiteral("--%1 must be above 0").arg(option);
        return false;
    }
    value = read;
    return true;
}

// The solvent as the form shows it, known by that name or xtb's.
std::optional<QString> solvent(const QString &option, const QString &text, QString *error)
{
    // Compared with both the name the form shows and xtb's name for it; the name the form shows is
    // returned either way.
    for (const QString &displayed : CommandBuilder::solvents()) {
        if (text.compare(displayed, Qt::CaseInsensitive) == 0 ||
            text.compare(CommandBuilder::solventName(displayed), Qt::CaseInsensitive) == 0)
            return displayed;
    }
    *error = QStringLiteral("--%1: '%2' is no solvent xtb knows").arg(option, text);
    return std::nullopt;
}

} // namespace

std::optional<Request> read(const Given &given, QString *error)
{
    Request request;
    ConformerSearch::Settings &settings = request.settings;
    // These two are checked before any option, so their messages come first.
    if (given.structure.isEmpty()) {
        *error = QStringLiteral("--conformers needs a structure");
        return std::nullopt;
    }
    if (given.folder.isEmpty()) {
        *error = QStringLiteral("--conformers needs --out FOLDER");
        return std::nullopt;
    }
    settings.structurePath = given.structure;
    settings.folder = given.folder;

    CommandForm &form = settings.form.form;
    // Without --method the form keeps its own method.
    if (!given.method.isEmpty()) {
        const std::optional<QString> method = choice(QStringLiteral("method"), given.method,
                                                     {{"gfn2", QStringLiteral("GFN2-xTB")},
                                                      {"gfn1", QStringLiteral("GFN1-xTB")},
                                                      {"gfn0", QStringLiteral("GFN0-xTB")},
                                                      {"gfnff", QStringLiteral("GFN-FF")}},
                                                     error);
        if (!method)
            return std::nullopt;
        form.method = *method;
    }
    if (!given.sampling.isEmpty()) {
        const std::optional<QString> sampling =
            choice(QStringLiteral("sampling"), given.sampling,
                   {{"gfn2", QStringLiteral("gfn2")}, {"gfnff", QStringLiteral("gfnff")}}, error);
        if (!sampling)
            return std::nullopt;
        // Only two names pass `choice`, so anything other than "gfnff" here is gfn2.
        settings.sampling =
            *sampling == QLatin1String("gfnff") ? MetadynInput::Method::GfnFf : MetadynInput::Method::Gfn2;
    }
    // Both start at 0 and are always written back, so without --chrg the form's charge becomes
    // "0". A `least` of the smallest int lets any whole charge through.
    int charge = 0;
    int unpaired = 0;
    if (!whole(QStringLiteral("chrg"), given.charge, std::numeric_limits<int>::min(), charge, error) ||
        !whole(QStringLiteral("uhf"), given.unpaired, 0, unpaired, error))
        return std::nullopt;
    form.charge = QString::number(charge);
    form.unpairedElectrons = QString::number(unpaired);

    // Giving both solvent options is refused rather than letting one win.
    if (!given.alpb.isEmpty() && !given.gbsa.isEmpty()) {
        *error = QStringLiteral("--alpb and --gbsa go one at a time");
        return std::nullopt;
    }
    // The solvent model follows whichever option named the solvent.
    if (!given.alpb.isEmpty() || !given.gbsa.isEmpty()) {
        const bool alpb = !given.alpb.isEmpty();
        const std::optional<QString> named =
            solvent(alpb ? QStringLiteral("alpb") : QStringLiteral("gbsa"), alpb ? given.alpb : given.gbsa, error);
        if (!named)
            return std::nullopt;
        form.useSolvent = true;
        form.solventModel = alpb ? QStringLiteral("Analytical Linearized Poisson-Boltzmann (ALPB)")
                                 : QStringLiteral("Generalized Born with SASA model (GBSA)");
        form.solvent = *named;
    }

    // `positive` refuses 0, so runLength stays 0 only when --length is absent. In that case the
    // plan keeps its own time.
    double runLength = 0;
    // Window, temperature, runs and snapshots are written straight into `settings`. On a failure
    // the half-filled request is dropped.
    if (!positive(QStringLiteral("window"), given.window, settings.sort.windowKcal, error) ||
        !positive(QStringLiteral("temperature"), given.temperature, settings.sort.temperature, error) ||
        !whole(QStringLiteral("runs"), given.runs, 1, settings.plan.runs, error) ||
        !positive(QStringLiteral("length"), given.length, runLength, error) ||
        !whole(QStringLiteral("snapshots"), given.snapshots, 1, settings.snapshotsPerRun, error))
        return std::nullopt;
    if (runLength > 0)
        settings.plan.timePs = runLength;
    // The Hessian step is on unless it was turned off.
    settings.hessian = !given.noHessian;

    // Without --backend, request.scheduler keeps its default.
    if (!given.backend.isEmpty()) {
        const std::optional<QString> backend =
            choice(QStringLiteral("backend"), given.backend,
                   {{"local", QStringLiteral("local")},
                    {JobSettings::slurmName, QString::fromLatin1(JobSettings::slurmName)},
                    {JobSettings::sgeName, QString::fromLatin1(JobSettings::sgeName)}},
                   error);
        if (!backend)
            return std::nullopt;
        request.scheduler = *backend;
    }
    return request;
}

} // namespace ConformerOptions
