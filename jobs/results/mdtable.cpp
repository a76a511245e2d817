/*
 * Reads the molecular dynamics table that follows xtb's "time (ps)" header. Each complete line of
 * seven numbers becomes a Row, until a line starting "average properties", "normal exit" or '-'
 * ends the table. read opens the output and passes its bytes to parse, or reports why the file
 * could not be opened.
 */
#include "jobs/results/mdtable.h"

#include <QFile>
#include <QList>

#include "tools/regularfile.h"

#include <cmath>

namespace MdTable {

Table parse(const QByteArray &output)
{
    Table table;
    const int header = output.indexOf("time (ps)");
    if (header < 0)
        return table;
    // from always sits on a line break, so the header's own line is never read as a row.
    int from = output.indexOf('\n', header);
    while (from >= 0 && from < output.size()) {
        const int end = output.indexOf('\n', from + 1);
        // An unfinished last line (a row being written) may end mid-number: no row yet.
        if (end < 0)
            break;
        const QByteArray line = output.mid(from + 1, end - from - 1).simplified();
        from = end;
        if (line.isEmpty() || line.startsWith("est. speed"))
            continue;
        if (line.startsWith("average properties") || line.startsWith("normal exit") || line.startsWith('-'))
            break;
        // simplified() has already collapsed the spacing, so splitting on single spaces gives the
        // words.
        const QList<QByteArray> words = line.split(' ');
        bool ok = words.size() == 7;
        Row row;
        double values[6] = {};
        if (ok)
            row.step = words[0].toInt(&ok);
        for (int i = 0; ok && i < 6; ++i) {
            values[i] = words[i + 1].toDouble(&ok);
            ok = ok && std::isfinite(values[i]);
        }
        // A malformed line is counted but does not end the table.
        if (!ok) {
            ++table.skippedLines;
            continue;
        }
        row.time = values[0];
        // At step 0 meanPotential stays empty, because xtb prints 0 there.
        if (row.step > 0)
            row.meanPotential = values[1];
        row.kinetic = values[2];
        row.meanTemperature = values[3];
        row.temperature = values[4];
        row.total = values[5];
        table.rows.push_back(row);
    }
    return table;
}

Table read(const QString &outputPath)
{
    QFile file(outputPath);
    if (const QString why = RegularFile::open(file); !why.isEmpty()) {
        Table table;
        table.error = why;
        return table;
    }
    return parse(file.readAll());
}

} // namespace MdTable
