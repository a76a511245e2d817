/*
 * Runs statements on the history's connections and sorts their failures. errorText() prefers the
 * driver's message over Qt's. isTransient() reduces SQLite's result code to its primary code and
 * marks the kinds that may pass. exec() runs one statement and fills `problem` and `transient` on
 * failure.
 */
#include "jobs/history/historysql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace HistorySql {

QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

bool isTransient(const QSqlError &error)
{
    bool ok = false;
    // Qt reports SQLite's result code, possibly extended: its low byte is the primary code.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    // A native code that is not a number, an empty one for instance, makes toInt fail, and the
    // error counts as not transient.
    if (!ok)
        return false;
    // The mask keeps only the primary code. An extended code of 261 gives 261 & 0xff = 5, which is
    // Busy.
    enum { Busy = 5, Locked = 6, NoMemory = 7, Interrupt = 9, IoError = 10, Full = 13, Protocol = 15 };
    return code == Busy || code == Locked || code == NoMemory || code == Interrupt || code == IoError || code == Full ||
           code == Protocol;
}

bool exec(QSqlDatabase &db, const QString &sql, QString *problem, QVariant *firstValue, bool *transient)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        *problem = errorText(query.lastError());
        if (transient)
            *transient = isTransient(query.lastError());
        return false;
    }
    // A statement that succeeds but returns no row leaves `firstValue` an invalid QVariant.
    if (firstValue)
        *firstValue = query.next() ? query.value(0) : QVariant();
    return true;
}

} // namespace HistorySql
