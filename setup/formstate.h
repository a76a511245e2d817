#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include "setup/commandbuilder.h"

class QSettings;

// Everything the settings form holds when a job is launched: the values the
// command is built from, the section switches that only open parts of the
// form, the structure, and the command and input text as they stood (the
// user may have edited both by hand).
struct FormState
{
    CommandForm form;
    bool sccAndFiles = false;         // "SCC and file generation"
    bool optimizationDetails = false; // "Optimization details"
    bool properties = false;          // "Properties"
    QString structurePath;
    QString finalCommand;
    QString inputText;
};

namespace FormStateIo {

// One JSON object with human-readable keys; `fromJson` takes a missing key
// as the form's start value, so records of older versions still read.
QJsonObject toJson(const FormState &state);
FormState fromJson(const QJsonObject &object);
// The object as compact text, as a job records it; nullopt for text that is
// no JSON object (an empty text included).
QString toText(const FormState &state);
std::optional<FormState> fromText(const QString &text);

// The settings alone (no structure, job name or command) under the current
// group of `settings`, one key each, as a preset keeps them.
void writeSettings(QSettings &settings, const FormState &state);
FormState readSettings(const QSettings &settings);

// The state under another job name: the output redirection of the recorded
// command follows it, every other byte of the command stays.
FormState renamed(const FormState &state, const QString &jobName);

// `<name>_2`, `<name>_3`, ...: the first that `taken` refuses; a name that
// already ends in `_<n>` counts on from n.
QString freshJobName(const QString &name, const std::function<bool(const QString &)> &taken);

} // namespace FormStateIo
