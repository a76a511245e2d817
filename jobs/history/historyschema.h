#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// The history file's schema: its version, the steps that bring an older
// file to it, and the filter's index. The columns come from historyColumns().
namespace HistorySchema {

constexpr int version = 5;

// The statements of the step from `version - 1` to `version`.
QStringList step(int version);
// Takes the file from `from` to `version`, one transaction a step.
bool upgrade(QSqlDatabase &db, int from, QString *problem, bool *transient);
// Whether the file has every column of its `fileVersion`, asked before anything is written.
bool hasColumnsOf(QSqlDatabase &db, int fileVersion, QString *problem, bool *transient);
// Writes the filter's copies of rows that have none: rows of a file that
// version 4 upgraded, or that another program inserted.
bool fillSearchCopies(QSqlDatabase &db, QString *problem, bool *transient);

} // namespace HistorySchema
