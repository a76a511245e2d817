#include "jobs/workflows/metadyninput.h"

#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace MetadynInput {

namespace {

// xtb's lines are short; a longer one is read in parts.
constexpr qint64 maxLineBytes = 64 * 1024;

// Bias strength per atom (Eh): n-butane's 14 atoms get about 0.05 Eh.
constexpr double kPushPerAtom = 0.0035;

struct Bias
{
    double factor; // times the per-atom push
    double alp;
};

// Strong and weak pushes, narrow and wide: each new run adds the next.
constexpr Bias kBiases[] = {{1.0, 1.3},  {0.5, 1.3},  {1.0, 0.7}, {0.5, 0.7},
                            {0.25, 1.3}, {0.25, 0.7}, {1.5, 1.0}, {0.75, 1.0}};

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

QString text(const Run &run)
{
    QStringList lines{
        QStringLiteral("$md"),
        QStringLiteral("   time=%1").arg(number(run.timePs)),
        QStringLiteral("   temp=%1").arg(number(run.temperature)),
        QStringLiteral("   step=%1").arg(number(run.stepFs)),
        QStringLiteral("   shake=%1").arg(run.shake),
        QStringLiteral("   hmass=%1").arg(number(run.hmass)),
        QStringLiteral("   dump=%1").arg(number(run.dumpFs)),
        QStringLiteral("   skip=%1").arg(run.skip),
        QStringLiteral("$metadyn"),
        QStringLiteral("   save=%1").arg(run.save),
        QStringLiteral("   kpush=%1").arg(number(run.kpush)),
        QStringLiteral("   alp=%1").arg(number(run.alp)),
        QStringLiteral("$end"),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::vector<Run> runs(const Molecule &molecule, Method method, const Plan &plan)
{
    const int atoms = std::max(1, molecule.size());
    constexpr int biasCount = int(std::size(kBiases));
    int count = plan.runs;
    if (count <= 0)
        count = atoms < 20 ? 4 : atoms < 60 ? 6 : 8;
    // Half a picosecond per atom, from 5 to 50 ps.
    const double timePs = plan.timePs > 0 ? plan.timePs : std::clamp(0.5 * atoms, 5.0, 50.0);
    std::vector<Run> result;
    for (int i = 0; i < count; ++i) {
        const Bias &bias = kBiases[i % biasCount];
        Run run;
        run.timePs = timePs;
        if (method == Method::GfnFf) {
            run.stepFs = 2;
            run.shake = 0;
        }
        // Past the table the pushes repeat half as strong again, never the same run twice.
        run.kpush = kPushPerAtom * atoms * bias.factor * std::pow(1.5, i / biasCount);
        run.alp = bias.alp;
        result.push_back(run);
    }
    return result;
}

QString failure(QIODevice &output)
{
    // Line by line: a long run's output need not be in memory at once.
    bool error = false;
    while (!output.atEnd()) {
        const QByteArray line = output.readLine(maxLineBytes);
        if (line.contains("MD is unstable"))
            return QStringLiteral("The MD was unstable and stopped early (xtb: \"MD is unstable, emergency exit\"); "
                                  "a shorter time step may help");
        error = error || line.contains("[ERROR]");
    }
    return error ? QStringLiteral("xtb stopped with an error") : QString();
}

} // namespace MetadynInput
