#pragma once

#include <QString>

#include "jobs/model/job.h"
#include "jobs/results/resultsreader.h"

// One recorded job: the job as it was last seen, where it was recorded, and
// what its output said when it ended.
struct HistoryRecord
{
    qint64 key = 0; // the record's own id, stable across sessions (job ids are per session)
    Job job;
    QString host;                   // the computer whose application recorded it
    bool hasResults = false;        // the output was read at the end
    ResultsReader::Results results; // meaningful when hasResults
    QString reason;                 // why it failed or was lost
};

// Columns the history can be ordered by.
enum class HistoryColumn { Key, Name, Structure, Task, Method, Where, State, Started, Duration, Energy, Gap, Outcome };

struct HistoryQuery
{
    QString filter; // matched as a substring of the text columns; empty matches all
    HistoryColumn sortColumn = HistoryColumn::Key;
    bool descending = true; // newest first
};
