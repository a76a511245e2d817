#pragma once

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <optional>

#include "jobs/history/historyrecord.h"

class QSqlDatabase;

// The prepared statements that write records on one connection, their
// columns and values from historyColumns().
class HistoryWriter
{
public:
    // False, with the reason, when the file has no jobs table to write.
    bool prepare(const QSqlDatabase &db, QString *problem);
    // The new row's key, or nothing (lastError() says why).
    std::optional<qint64> insert(const HistoryRecord &record);
    // Writes the record's columns, and its results' with `withResults`, into row `key`.
    bool update(qint64 key, const HistoryRecord &record, bool withResults);
    QSqlError lastError() const { return m_lastError; }

private:
    QSqlQuery m_insert;
    QSqlQuery m_update;
    QSqlQuery m_updateEnded;
    QSqlError m_lastError;
};
