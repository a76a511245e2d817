#pragma once

#include <QString>
#include <QVariant>

class QSqlDatabase;
class QSqlError;

// Statements on the history's connections and what their errors mean.
namespace HistorySql {

QString errorText(const QSqlError &error);
// A lock held by another connection, a full disk, an I/O error: the file
// is sound and can be written later. Anything else says the file is unfit.
bool isTransient(const QSqlError &error);
// Runs `sql`; on failure says why in `problem` and whether it may pass in `transient`.
bool exec(QSqlDatabase &db, const QString &sql, QString *problem, QVariant *firstValue = nullptr,
          bool *transient = nullptr);

} // namespace HistorySql
