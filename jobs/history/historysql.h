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

// A NULL of type T, for SQL. Qt 5's QVariant(typeId, nullptr) is a
// default value (0), not a null: only the Type constructor gives a null.
template <typename T> QVariant nullOf()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QVariant(QMetaType::fromType<T>());
#else
    return QVariant(QVariant::Type(qMetaTypeId<T>()));
#endif
}

} // namespace HistorySql
