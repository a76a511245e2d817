/*
 * Reads multi-frame XYZ files through EnsembleSplitter, keeping every n-th frame or an even spread
 * of at most a given count, and parses each kept frame into symbols, positions and an energy taken
 * from its comment line. With a cap set, read scans the file twice: first to count frames for
 * select, then to parse only the chosen ones. A file that ends mid-frame gives a note and the
 * whole frames before it, while other splitter failures give an error. xyzFrame writes one frame
 * back in the same layout.
 */
#include "jobs/workflows/framereader.h"

#include <QDir>
#include <QList>

#include "setup/ensemblesplitter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace FrameReader {

namespace {

// A number in C-locale notation filling [p, end) up to white space.
std::optional<double> numberAt(const char *p, const char *end)
{
    // After leading blanks, the number must end at white space or the line end, so "1.5abc" gives
    // nothing; from_chars never depends on the locale.
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    double value = 0;
    const auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc() || (next != end && *next != ' ' && *next != '\t' && *next != '\r' && *next != '\n') ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The whole frame text as EnsembleSplitter hands it over: it has checked the
// count and that each atom line has a symbol and three numbers.
Frame parseFrame(const QByteArray &text, int index)
{
    Frame frame;
    frame.index = index;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() > 1)
        frame.energy = commentEnergy(lines.at(1));
    for (int i = 2; i < lines.size(); ++i) {
        // simplified() collapses runs of spaces and tabs, so splitting on one space yields clean
        // fields.
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 4)
            continue; // the empty text after the last line break
        frame.molecule.symbols << QString::fromLatin1(fields.at(0));
        frame.molecule.positions.push_back({fields.at(1).toDouble(), fields.at(2).toDouble(), fields.at(3).toDouble()});
    }
    return frame;
}

} // namespace

std::optional<double> commentEnergy(const QByteArray &comment)
{
    const QByteArray line = comment.trimmed();
    // Text after "energy:" (7 characters) is read; without it the whole comment must be one
    // number, so "-12.5" gives a value but "E = -12.5" does not.
    const int at = line.indexOf("energy:");
    if (at >= 0)
        return numberAt(line.constData() + at + 7, line.constData() + line.size());
    return numberAt(line.constData(), line.constData() + line.size());
}

std::vector<int> select(int count, const Selection &selection)
{
    std::vector<int> kept;
    // An every of 0 or below counts as 1, keeping every frame.
    const int every = std::max(1, selection.every);
    for (int i = 0; i < count; i += every)
        kept.push_back(i);
    const int atMost = selection.atMost;
    // An atMost of 0 or below means no cap.
    if (atMost <= 0 || int(kept.size()) <= atMost)
        return kept;
    std::vector<int> spread;
    spread.reserve(std::size_t(atMost));
    const int last = int(kept.size()) - 1;
    for (int j = 0; j < atMost; ++j) {
        // The first and the last always, the others at even steps between.
        const int at = atMost == 1 ? 0 : int(std::llround(double(j) * last / (atMost - 1)));
        spread.push_back(kept[std::size_t(at)]);
    }
    return spread;
}

Frames read(const QString &path, const Selection &selection)
{
    Frames result;
    std::vector<int> wanted;
    bool counted = false;
    if (selection.atMost > 0) {
        // A broken frame stops this pass as it stops the next one, which says why.
        wanted = select(EnsembleSplitter::scan(path).frames, selection);
        counted = true;
    }
    const int every = std::max(1, selection.every);
    int index = 0;
    std::size_t next = 0;
    const EnsembleSplitter::Scan scan = EnsembleSplitter::readFrames(path, [&](const QByteArray &text) {
        // With a count, `wanted` is ascending and `next` walks it in step with the frames; without
        // one, the same every rule as select is applied directly.
        const bool keep = counted ? (next < wanted.size() && wanted[next] == index) : index % every == 0;
        if (keep) {
            result.frames.push_back(parseFrame(text, index));
            ++next;
        }
        ++index;
        return true;
    });
    result.total = scan.frames;
    // A cut-off file is not an error: the whole frames before the broken one stay, and it is named
    // 1-based as frames + 1.
    if (scan.cutOff)
        result.note = QStringLiteral("%1 ends inside structure %2 (a run still writing it, or one that was stopped): "
                                     "the %3 whole structures before it are read")
                          .arg(QDir::toNativeSeparators(path))
                          .arg(scan.frames + 1)
                          .arg(scan.frames);
    else if (!scan.error.isEmpty())
        result.error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), scan.error);
    else if (scan.frames == 0)
        result.error = QStringLiteral("%1 holds no structure").arg(QDir::toNativeSeparators(path));
    return result;
}

QString xyzFrame(const Molecule &molecule, const QString &comment)
{
    // Atom count, comment, then one line per atom: symbol left-aligned in two characters and
    // coordinates 16 wide with 10 decimals.
    QString text = QString::number(molecule.size()) + QLatin1Char('\n') + comment + QLatin1Char('\n');
    for (int i = 0; i < molecule.size(); ++i) {
        const Vec3 &p = molecule.positions[std::size_t(i)];
        text += QStringLiteral("%1 %2 %3 %4\n")
                    .arg(molecule.symbols.at(i), -2)
                    .arg(p.x, 16, 'f', 10)
                    .arg(p.y, 16, 'f', 10)
                    .arg(p.z, 16, 'f', 10);
    }
    return text;
}

} // namespace FrameReader
