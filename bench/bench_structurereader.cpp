#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "setup/structurereader.h"

// Reading the element symbols of a structure of about a million atoms,
// against the floor of reading the same file's bytes once with read(2).
namespace {

constexpr int kAtoms = 1000000;

struct Element
{
    const char *xyz; // as written in XYZ and MOL files
    const char *pdb; // the upper-case PDB element column
};

// A protein-like mix with a few heavier atoms.
const Element kElements[] = {{"C", " C"}, {"H", " H"},  {"H", " H"}, {"N", " N"}, {"O", " O"},
                             {"C", " C"}, {"H", " H"},  {"S", " S"}, {"C", " C"}, {"H", " H"},
                             {"O", " O"}, {"Fe", "FE"}, {"H", " H"}, {"C", " C"}, {"Cl", "CL"}};
constexpr int kElementCount = int(sizeof(kElements) / sizeof(kElements[0]));

double coordinate(int atom, int axis)
{
    return double((qint64(atom) * 7919 + axis * 104729) % 200000) / 1000.0 - 100.0;
}

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

void writeXyz(std::FILE *f)
{
    std::fprintf(f, "%d\nbench structure\n", kAtoms);
    for (int i = 0; i < kAtoms; ++i) {
        std::fprintf(f, "%-2s %14.8f %14.8f %14.8f\n", kElements[i % kElementCount].xyz, coordinate(i, 0),
                     coordinate(i, 1), coordinate(i, 2));
    }
}

void writeMol(std::FILE *f)
{
    std::fprintf(f, "bench structure\n  Tessora bench\n\n");
    std::fprintf(f, "999999  0  0  0  0  0  0  0  0  0999 V2000\n");
    for (int i = 0; i < kAtoms; ++i) {
        std::fprintf(f, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", coordinate(i, 0),
                     coordinate(i, 1), coordinate(i, 2), kElements[i % kElementCount].xyz);
    }
    std::fprintf(f, "M  END\n");
}

void writePdb(std::FILE *f)
{
    std::fprintf(f, "HEADER    BENCH STRUCTURE\nREMARK   1 GENERATED FOR THE BENCHMARK\n");
    for (int i = 0; i < kAtoms; ++i) {
        if (i > 0 && i % 1000 == 0)
            std::fprintf(f, "TER\n");
        std::fprintf(f, "%-6s%5d  %-3s ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2s  \n",
                     i % 10 == 9 ? "HETATM" : "ATOM", i % 100000, "X", (i / 10) % 10000, coordinate(i, 0) / 2,
                     coordinate(i, 1) / 2, coordinate(i, 2) / 2, kElements[i % kElementCount].pdb);
    }
    std::fprintf(f, "END\n");
}

const char *const kNames[] = {"bench.xyz", "bench.mol", "bench.pdb"};

QString structureFile(int format)
{
    const QString path = dir().filePath(QString::fromLatin1(kNames[format]));
    if (QFileInfo::exists(path))
        return path;
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), "w");
    if (format == 0)
        writeXyz(f);
    else if (format == 1)
        writeMol(f);
    else
        writePdb(f);
    std::fclose(f);
    return path;
}

// The floor: the file's bytes read once into a buffer.
qint64 readBytes(const QByteArray &path, std::vector<char> &buffer)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    qint64 total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += got;
    ::close(fd);
    return total;
}

void BM_ReadBytes(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(structureFile(int(state.range(0))));
    std::vector<char> buffer(size_t(QFileInfo(QString::fromLocal8Bit(path)).size()) + 1);
    readBytes(path, buffer); // warms the page cache
    for (auto _ : state)
        benchmark::DoNotOptimize(readBytes(path, buffer));
    state.SetBytesProcessed(state.iterations() * qint64(buffer.size() - 1));
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ReadBytes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ReadSymbols(benchmark::State &state)
{
    const QString path = structureFile(int(state.range(0)));
    std::vector<char> buffer(size_t(QFileInfo(path).size()) + 1);
    readBytes(QFile::encodeName(path), buffer); // warms the page cache
    qint64 atoms = 0;
    for (auto _ : state) {
        const StructureReader::ElectronCount count = StructureReader::countElectronsInFile(path);
        if (!count.ok) {
            state.SkipWithError(count.error.toLocal8Bit().constData());
            return;
        }
        atoms = count.atoms;
        benchmark::DoNotOptimize(count.electrons);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["atoms"] = double(atoms);
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ReadSymbols)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The two readings in turns, so that both see the same machine: a noisy
// neighbour slows one pass of each, and the fastest pass of each is the
// figure. Times in the counters are milliseconds.
void BM_SymbolsAgainstBytes(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QString path = structureFile(int(state.range(0)));
    const QByteArray encoded = QFile::encodeName(path);
    std::vector<char> buffer(size_t(QFileInfo(path).size()) + 1);
    readBytes(encoded, buffer); // warms the page cache
    double bytesBest = 1e300;
    double symbolsBest = 1e300;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(readBytes(encoded, buffer));
        const auto t1 = Clock::now();
        const StructureReader::ElectronCount count = StructureReader::countElectronsInFile(path);
        const auto t2 = Clock::now();
        if (!count.ok) {
            state.SkipWithError(count.error.toLocal8Bit().constData());
            return;
        }
        bytesBest = std::min(bytesBest, std::chrono::duration<double, std::milli>(t1 - t0).count());
        symbolsBest = std::min(symbolsBest, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["bytes_ms"] = bytesBest;
    state.counters["symbols_ms"] = symbolsBest;
    state.counters["MB"] = double(buffer.size() - 1) / 1e6;
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_SymbolsAgainstBytes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    // The application object sets the locale, and with it the codec the
    // reader decodes with.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
