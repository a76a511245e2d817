#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The table a molecular dynamics run prints into its output:
//          time (ps)    <Epot>      Ekin   <T>   T     Etot
//      200    0.20     -5.04492   0.0013   41.  117.    -5.06923
// (the step, then the columns the header names).
namespace MdTable {

struct Row
{
    int step = 0;
    double time = 0; // ps
    // The mean potential energy so far, Eh; xtb prints 0 at step 0, where
    // there is no mean yet, so that row has none.
    std::optional<double> meanPotential;
    double kinetic = 0;         // Eh
    double meanTemperature = 0; // K
    double temperature = 0;     // K
    double total = 0;           // Eh
};

struct Table
{
    std::vector<Row> rows;
    int skippedLines = 0; // lines inside the table that were not rows nor xtb's speed notes
    QString error;        // why the output could not be read
};

// An unfinished last line (no line break after it) is no row yet.
Table parse(const QByteArray &output);
Table read(const QString &outputPath);

} // namespace MdTable
