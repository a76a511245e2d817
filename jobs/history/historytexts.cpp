/*
 * Turns a history record into the text of one table column, and a list of records into CSV text.
 * columnText reads the record's job, results, host and reason and picks what to show for each
 * column. csv walks historyColumns() once for the header and once per record, taking only the
 * columns that carry a CSV header, so each row has exactly as many fields as the header.
 */
#include "jobs/history/historytexts.h"

#include <QFileInfo>
#include <QStringList>

#include "jobs/history/historycolumns.h"
#include "jobs/results/jobresults.h"

namespace {

// Below one minute the text is seconds with one decimal, e.g. 12345 ms gives "12.3 s". From 60 s
// on it is hours:minutes:seconds, with minutes and seconds padded to two digits and hours neither
// padded nor wrapped at 24, e.g. 3725000 ms gives 3725 s, then 1, 62 % 60 = 2 and 5, so "1:02:05".
QString durationText(qint64 msecs)
{
    const qint64 seconds = msecs / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(double(msecs) / 1000.0, 0, 'f', 1);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace HistoryTexts {

QString columnText(const HistoryRecord &record, HistoryColumn column, const QString &here)
{
    const Job &job = record.job;
    const ResultsReader::Results &r = record.results;
    switch (column) {
    case HistoryColumn::Key:
        return QString::number(record.key);
    case HistoryColumn::Name:
        return job.name;
    case HistoryColumn::Structure:
        return QFileInfo(job.structurePath).fileName();
    case HistoryColumn::Task:
        return job.task;
    case HistoryColumn::Method:
        return job.method;
    case HistoryColumn::Where: {
        // A record with no host counts as this computer's, as does one whose host equals `here`.
        const bool atHome = record.host.isEmpty() || record.host == here;
        // A job run on this computer shows its host name only when the record comes from another
        // computer. Any other job shows "cluster", followed by the scheduler id in parentheses
        // when it has one.
        if (job.ranOnThisComputer())
            return atHome ? QStringLiteral("this computer") : record.host;
        const QString scheduler = job.schedulerId.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(job.schedulerId);
        return QStringLiteral("cluster") + scheduler;
    }
    case HistoryColumn::State:
        return jobStateName(job.state);
    case HistoryColumn::Started:
        return job.started.isValid() ? job.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                     : QString();
    case HistoryColumn::Duration: {
        // Without a start time the cell is empty. A job not yet ended is measured up to the
        // current time, so its text grows each time it is asked for.
        if (!job.started.isValid())
            return QString();
        const QDateTime end = job.ended.isValid() ? job.ended : QDateTime::currentDateTimeUtc();
        return durationText(job.started.msecsTo(end));
    }
    case HistoryColumn::Energy:
        return r.totalEnergy ? QString::number(*r.totalEnergy, 'f', 6) : QString();
    case HistoryColumn::Gap:
        return r.gap ? QString::number(*r.gap, 'f', 3) : QString();
    case HistoryColumn::Outcome: {
        // A recorded reason replaces the whole summary.
        if (!record.reason.isEmpty())
            return record.reason;
        // Only what the run produced is named: absent values are absent, not 0.
        QStringList parts;
        // When convergence is known but the iteration count is not, the count shows as "?".
        if (r.converged)
            parts << (*r.converged ? QStringLiteral("converged in %1 cycles")
                                   : QStringLiteral("not converged in %1 cycles"))
                         .arg(r.iterations ? QString::number(*r.iterations) : QStringLiteral("?"));
        // A count of zero is present, so it shows as "0 imaginary modes"; only an absent count is
        // left out.
        if (r.imaginaryFrequencies)
            parts << (*r.imaginaryFrequencies == 1 ? QStringLiteral("1 imaginary mode")
                                                   : QStringLiteral("%1 imaginary modes").arg(*r.imaginaryFrequencies));
        if (r.totalFreeEnergy)
            parts << QStringLiteral("G = %1 Eh").arg(*r.totalFreeEnergy, 0, 'f', 6);
        if (r.zeroPointEnergy)
            parts << QStringLiteral("ZPE = %1 Eh").arg(*r.zeroPointEnergy, 0, 'f', 6);
        if (r.dipole)
            parts << QStringLiteral("dipole %1 D").arg(*r.dipole, 0, 'f', 3);
        // The warnings follow the numeric parts. A record with none of these gives an empty
        // string.
        parts << r.warnings;
        return parts.join(QStringLiteral(", "));
    }
    }
    return QString();
}

// Each line, the header included, ends with CR LF. Each field is the column's csvField(record)
// text, passed through JobResults::csvField.
QString csv(const std::vector<HistoryRecord> &records)
{
    QStringList header;
    for (const HistoryColumnSpec &c : historyColumns()) {
        if (c.csvHeader)
            header << QLatin1String(c.csvHeader);
    }
    // The header names are joined as they are, without quoting.
    QString out = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const HistoryRecord &r : records) {
        QStringList quoted;
        for (const HistoryColumnSpec &c : historyColumns()) {
            if (c.csvHeader)
                quoted << JobResults::csvField(c.csvField(r));
        }
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

} // namespace HistoryTexts
