/*
 * Stores a FormState in two places from shared key tables: as one JSON object that also carries
 * the job name, structure name and path, command and input text, and as QSettings keys for
 * presets, which hold only the tabled settings and the input text. readFields and writeFields walk
 * the tables through pointers to members, so a field added as one table row reaches both stores
 * under the same key. renamed moves a recorded command's output redirection to a new job name, and
 * freshJobName numbers a name until the caller's check reports it free.
 */
#include "setup/formstate.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include "setup/shellquote.h"

namespace {

struct TextField
{
    const char *key;
    // Pointer to a QString member of CommandForm, reached as state.form.*member.
    QString CommandForm::*member;
};

struct SwitchField
{
    const char *key;
    bool CommandForm::*member;
};

// One table drives the JSON record and the preset file alike, so the two
// never disagree on a key.
const TextField textFields[] = {
    {"task", &CommandForm::task},
    {"method", &CommandForm::method},
    {"charge", &CommandForm::charge},
    {"unpaired_electrons", &CommandForm::unpairedElectrons},
    {"solvent_model", &CommandForm::solventModel},
    {"solvent", &CommandForm::solvent},
    {"cpus", &CommandForm::cpuCount},
    {"accuracy", &CommandForm::accuracy},
    {"scc_iterations", &CommandForm::iterations},
    {"electronic_temperature", &CommandForm::electronicTemperature},
    {"cube_step", &CommandForm::cubeStep},
    {"optimization_engine", &CommandForm::engine},
    {"optimization_level", &CommandForm::level},
    {"optimization_cycles", &CommandForm::cycles},
    {"fix_type", &CommandForm::fixType},
    {"constrain_type", &CommandForm::constrainType},
    {"md_preoptimization", &CommandForm::preOptimization},
    {"md_temperature", &CommandForm::mdTemperature},
    {"md_time", &CommandForm::mdTime},
    {"md_dump", &CommandForm::dump},
    {"md_step", &CommandForm::step},
    {"md_velocities", &CommandForm::velocities},
    {"md_nvt", &CommandForm::nvt},
    {"md_hydrogen_mass", &CommandForm::hydrogenMass},
    {"md_shake", &CommandForm::shake},
    {"md_accuracy", &CommandForm::mdAccuracy},
    {"md_restart", &CommandForm::restart},
    {"md_constrain_type", &CommandForm::mdConstrainType},
    {"md_confinement", &CommandForm::confinement},
};

const SwitchField switchFields[] = {
    {"spin_polarized", &CommandForm::spinPolarized},
    {"use_solvent", &CommandForm::useSolvent},
    {"gradients", &CommandForm::gradients},
    {"density_cube", &CommandForm::densityCube},
    {"molden", &CommandForm::molden},
    {"esp_and_cosmo", &CommandForm::espAndCosmo},
    {"spin_density_cube", &CommandForm::spinDensityCube},
    {"fix", &CommandForm::fix},
    {"constrain", &CommandForm::constrain},
    {"ionization_potential", &CommandForm::ionizationPotential},
    {"electron_affinity", &CommandForm::electronAffinity},
    {"electrophilicity", &CommandForm::electrophilicity},
    {"fukui", &CommandForm::fukui},
    {"esp_charges", &CommandForm::espCharges},
    {"dipole", &CommandForm::dipole},
    {"mulliken", &CommandForm::mulliken},
    {"center_of_mass", &CommandForm::centerOfMass},
    {"wiberg", &CommandForm::wiberg},
    {"orbital_localization", &CommandForm::orbitalLocalization},
    {"fod", &CommandForm::fod},
    {"spin_population", &CommandForm::spinPopulation},
    {"md_constrain", &CommandForm::mdConstrain},
    {"md_confine", &CommandForm::confine},
};

struct SectionField
{
    const char *key;
    // Points into FormState itself rather than its form, since the section switches sit beside the
    // CommandForm.
    bool FormState::*member;
};

const SectionField sectionFields[] = {
    {"section_scc_and_files", &FormState::sccAndFiles},
    {"section_optimization_details", &FormState::optimizationDetails},
    {"section_properties", &FormState::properties},
};

// Keys kept out of the tables so that writeSettings and readSettings, which only walk the tables,
// never touch them.
const char *const jobNameKey = "job_name";
const char *const structureNameKey = "structure_name";
const char *const structurePathKey = "structure_path";
const char *const commandKey = "command";
const char *const inputTextKey = "input_text";

// Reads one value through `get(key, fallback)`, for JSON and settings alike.
template <typename Get> void readFields(FormState &state, Get get)
{
    // Each fallback is the field's value in the freshly constructed state, so a missing key keeps
    // the CommandForm start value; a present value is converted, e.g. a JSON number 2 under
    // "charge" reads back as "2".
    for (const TextField &f : textFields)
        state.form.*f.member = get(f.key, QVariant(state.form.*f.member)).toString();
    for (const SwitchField &f : switchFields)
        state.form.*f.member = get(f.key, QVariant(state.form.*f.member)).toBool();
    for (const SectionField &f : sectionFields)
        state.*f.member = get(f.key, QVariant(state.*f.member)).toBool();
}

template <typename Set> void writeFields(const FormState &state, Set set)
{
    for (const TextField &f : textFields)
        set(f.key, state.form.*f.member);
    for (const SwitchField &f : switchFields)
        set(f.key, state.form.*f.member);
    for (const SectionField &f : sectionFields)
        set(f.key, state.*f.member);
}

QString redirection(const QString &jobName)
{
    return QStringLiteral("> ") + shellQuote(jobName + QStringLiteral(".out"));
}

} // namespace

namespace FormStateIo {

QJsonObject toJson(const FormState &state)
{
    QJsonObject object;
    writeFields(state, [&](const char *key, const QVariant &value) {
        // The QVariants come from QString and bool members, so text fields become JSON strings and
        // switches JSON booleans.
        object.insert(QLatin1String(key), QJsonValue::fromVariant(value));
    });
    object.insert(QLatin1String(jobNameKey), state.form.jobName);
    object.insert(QLatin1String(structureNameKey), state.form.structureName);
    object.insert(QLatin1String(structurePathKey), state.structurePath);
    object.insert(QLatin1String(commandKey), state.finalCommand);
    object.insert(QLatin1String(inputTextKey), state.inputText);
    return object;
}

FormState fromJson(const QJsonObject &object)
{
    FormState state;
    readFields(state, [&](const char *key, const QVariant &fallback) {
        const QJsonValue value = object.value(QLatin1String(key));
        // Only an absent key falls back; a key present with another type is converted instead,
        // e.g. a JSON number 1 under a switch key reads as true.
        return value.isUndefined() ? fallback : value.toVariant();
    });
    const auto text = [&](const char *key, const QString &fallback) {
        // QJsonValue::toString(fallback) also returns the fallback when the key is present but
        // holds no string.
        return object.value(QLatin1String(key)).toString(fallback);
    };
    // The job name keeps its CommandForm start value when missing, while structure, command and
    // input text start empty.
    state.form.jobName = text(jobNameKey, state.form.jobName);
    state.form.structureName = text(structureNameKey, QString());
    state.structurePath = text(structurePathKey, QString());
    state.finalCommand = text(commandKey, QString());
    state.inputText = text(inputTextKey, QString());
    return state;
}

QString toText(const FormState &state)
{
    // Compact output keeps the whole record on one line.
    return QString::fromUtf8(QJsonDocument(toJson(state)).toJson(QJsonDocument::Compact));
}

std::optional<FormState> fromText(const QString &text)
{
    // Text that is not valid JSON and a top-level array both fail isObject and give nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

void writeSettings(QSettings &settings, const FormState &state)
{
    // Job name, structure and command are not written, so a preset holds only the tabled settings
    // plus the input text.
    writeFields(state, [&](const char *key, const QVariant &value) { settings.setValue(QLatin1String(key), value); });
    settings.setValue(QLatin1String(inputTextKey), state.inputText);
}

FormState readSettings(const QSettings &settings)
{
    FormState state;
    readFields(state,
               [&](const char *key, const QVariant &fallback) { return settings.value(QLatin1String(key), fallback); });
    // No fallback here: a preset without the key yields empty input text, and the fields not
    // stored keep FormState defaults.
    state.inputText = settings.value(QLatin1String(inputTextKey)).toString();
    return state;
}

FormState renamed(const FormState &state, const QString &jobName)
{
    FormState out = state;
    out.form.jobName = jobName;
    const QString old = redirection(state.form.jobName);
    // The last occurrence is taken, so for job "opt" only the final "> opt.out" changes even if
    // the same text appears earlier; with no match the command is kept byte for byte.
    const int at = out.finalCommand.lastIndexOf(old);
    if (at >= 0)
        out.finalCommand.replace(at, old.size(), redirection(jobName));
    return out;
}

QString freshJobName(const QString &name, const std::function<bool(const QString &)> &taken)
{
    // "conf_001" is a name, not a count: only a plain number counts on.
    static const QRegularExpression numbered(QStringLiteral("^(.*)_([1-9]\\d*)$"));
    // Traces: "run_3" gives stem "run" and starts at 4; "conf_001" fails the pattern for its
    // leading zero and gives "conf_001_2"; "run" gives "run_2".
    QString stem = name;
    int n = 2;
    const QRegularExpressionMatch match = numbered.match(name);
    if (match.hasMatch()) {
        stem = match.captured(1);
        n = match.captured(2).toInt() + 1;
    }
    QString candidate;
    // Each pass tries the next number; the loop ends only once taken returns false.
    do
        candidate = stem + QLatin1Char('_') + QString::number(n++);
    while (taken(candidate));
    return candidate;
}

} // namespace FormStateIo
