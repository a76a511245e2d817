#pragma once

#include <QString>

#include <vector>

#include "jobs/history/historyrecord.h"

// What the history shows of its records, and their CSV.
namespace HistoryTexts {

// The text a record shows in a column; `here`: the computer showing it.
QString columnText(const HistoryRecord &record, HistoryColumn column, const QString &here);
// The records as CSV (RFC 4180): a header line, then every field historyColumns() gives a CSV place.
QString csv(const std::vector<HistoryRecord> &records);

} // namespace HistoryTexts
