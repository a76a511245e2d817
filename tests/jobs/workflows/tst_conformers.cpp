/*
 * Tests the conformer-search workflow piece by piece. FrameReader reads xyz frames and comment
 * energies from xtb files. MetadynInput plans and writes metadynamics runs and spots failed MD
 * output. Bonding builds the bond graph, symmetry ranks and stereocentres. Geometry covers
 * internal coordinates, rotational constants and torsion turns, and Superposition gives RMSDs over
 * symmetry mappings. ConformerSort groups candidate structures into conformers with degeneracies,
 * an energy window and Boltzmann populations, and writes them as CSV and xyz. Fixtures come from
 * workflowFixture and are reshaped by the helpers below (moved, mirrored, renumbered) to check
 * what each step must ignore; the last test runs xtb end to end and is skipped when xtb is absent.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/workflows/bonding.h"
#include "jobs/workflows/conformersort.h"
#include "jobs/workflows/framereader.h"
#include "jobs/workflows/geometry.h"
#include "jobs/workflows/metadyninput.h"
#include "jobs/workflows/superposition.h"
#include "workflowtestsupport.h"

#include <sys/stat.h>

using namespace WorkflowTest;

// These declarations let Molecule and the vectors be stored in QTest data columns and fetched with
// QFETCH.
Q_DECLARE_METATYPE(Molecule)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<Vec3>)

namespace {

// The GFN2 ensemble: anti (frames 0 and 3), gauche- (1, 5) and gauche+ (2, 4),
// optimised by xtb --mdopt from a GFN-FF metadynamics of n-butane.
QString butaneEnsemble()
{
    return workflowFixture(QStringLiteral("butane_ensemble.xyz"));
}

Molecule butane()
{
    return moleculeOf(workflowFixture(QStringLiteral("butane.xyz")));
}

// 2-methoxyethanol: C1 O2 C3 C4 O5, the methyl's hydrogens, then C3's, C4's and the hydroxyl's.
Molecule methoxyethanol()
{
    return moleculeOf(workflowFixture(QStringLiteral("methoxyethanol.xyz")));
}

Molecule mirrored(Molecule molecule)
{
    // Negating x reflects through the yz plane. Every distance stays the same, but handedness
    // flips, which is what the mirror-image and enantiomer cases rely on.
    for (Vec3 &p : molecule.positions)
        p.x = -p.x;
    return molecule;
}

// Turned about an axis and moved: the same structure to every comparison here.
Molecule moved(Molecule molecule)
{
    // A proper rotation of 0.7 rad about z followed by a shift of (3, −1.5, 2). Distances and
    // handedness both survive, so results must not change.
    const double c = std::cos(0.7), s = std::sin(0.7);
    for (Vec3 &p : molecule.positions)
        p = Vec3{c * p.x - s * p.y + 3.0, s * p.x + c * p.y - 1.5, p.z + 2.0};
    return molecule;
}

// The atoms in another order: `order[k]` is the old atom at place k.
Molecule renumbered(const Molecule &molecule, const std::vector<int> &order)
{
    // The result is built from scratch, so only symbols and positions carry over to the new order.
    Molecule result;
    for (int old : order) {
        result.symbols << molecule.symbols.at(old);
        result.positions.push_back(molecule.positions[std::size_t(old)]);
    }
    return result;
}

// Butane with its two ends swapped in the numbering (C1<->C4, C2<->C3 and their hydrogens).
const std::vector<int> butaneEndsSwapped{3, 2, 1, 0, 11, 12, 13, 9, 10, 7, 8, 4, 5, 6};

std::vector<ConformerSort::Candidate> candidatesOf(const QString &path)
{
    // A frame whose comment has no energy gets NaN, which the sort sets apart as "no energy".
    std::vector<ConformerSort::Candidate> candidates;
    for (const FrameReader::Frame &frame : framesOf(path))
        candidates.push_back({frame.molecule, frame.energy.value_or(qQNaN())});
    return candidates;
}

} // namespace

class TestConformers : public QObject
{
    Q_OBJECT
private slots:
    void commentEnergy_data();
    void commentEnergy();
    void selection_data();
    void selection();
    void framesOfXtbFiles_data();
    void framesOfXtbFiles();
    void damagedFrames_data();
    void damagedFrames();
    void selectedFramesOfLongTrajectory();
    void unreadableFile();

    void metadynamicsText();
    void metadynamicsRuns_data();
    void metadynamicsRuns();
    void failedMd_data();
    void failedMd();

    void bondGraph();
    void bondingChange_data();
    void bondingChange();
    void ranksIgnoreAtomOrder();
    void stereocentres();

    void rotationalConstants_data();
    void rotationalConstants();
    void internalCoordinates_data();
    void internalCoordinates();
    void torsionGridPoint_data();
    void torsionGridPoint();
    void torsionThatCannotTurn_data();
    void torsionThatCannotTurn();
    void superposition_data();
    void superposition();
    void mirrorImages_data();
    void mirrorImages();

    void sortButane();
    void sortMergesMirrorImages();
    void sortSetsApartChangedStructures_data();
    void sortSetsApartChangedStructures();
    void energyWindowAndPopulations();
    void outputTexts();
    void searchWithXtb();
};

void TestConformers::commentEnergy_data()
{
    // Rows cover the energy after an "energy:" label, a comment that is only a number (a trailing
    // CR allowed), and comments that must give nothing: a title, a label with no number after it,
    // a number glued to a unit, a non-finite value, and an empty comment.
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("energy");
    QTest::newRow("trajectory") << QByteArray(" energy: -13.642991103576 gnorm: 0.053704768048 xtb: 6.5.1 (unknown)")
                                << true << -13.642991103576;
    QTest::newRow("ensemble") << QByteArray(" energy: -1.959335106356 xtb: 6.5.1 (unknown)") << true << -1.959335106356;
    QTest::newRow("plain number") << QByteArray("  -5.0700\r") << true << -5.07;
    QTest::newRow("title") << QByteArray("n-butane") << false << 0.0;
    QTest::newRow("label without number") << QByteArray(" energy: gnorm: 0.1") << false << 0.0;
    QTest::newRow("number glued to text") << QByteArray(" energy: -1.5Eh") << false << 0.0;
    QTest::newRow("not finite") << QByteArray(" energy: nan") << false << 0.0;
    QTest::newRow("empty") << QByteArray() << false << 0.0;
}

void TestConformers::commentEnergy()
{
    QFETCH(QByteArray, comment);
    QFETCH(bool, present);
    QFETCH(double, energy);
    const std::optional<double> read = FrameReader::commentEnergy(comment);
    QCOMPARE(bool(read), present);
    // The value is compared only when one is expected, because dereferencing an empty optional is
    // undefined.
    if (present)
        QCOMPARE(*read, energy);
}

void TestConformers::selection_data()
{
    // select(count, {every, atMost}) gives the kept frame indices. atMost 0 means no cap, and
    // every below 1 acts as 1.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("every");
    QTest::addColumn<int>("atMost");
    QTest::addColumn<std::vector<int>>("kept");
    QTest::newRow("all") << 4 << 1 << 0 << std::vector<int>{0, 1, 2, 3};
    QTest::newRow("every third") << 8 << 3 << 0 << std::vector<int>{0, 3, 6};
    QTest::newRow("every below 1 is every one") << 3 << 0 << 0 << std::vector<int>{0, 1, 2};
    // Ten frames capped at four are spread over the whole range: 0, 3, 6, 9, first and last
    // included.
    QTest::newRow("spread keeps first and last") << 10 << 1 << 4 << std::vector<int>{0, 3, 6, 9};
    // Every second of 11 gives 0, 2, 4, 6, 8, 10. Three of those spread out are the first, 6 and
    // the last.
    QTest::newRow("spread of every second") << 11 << 2 << 3 << std::vector<int>{0, 6, 10};
    QTest::newRow("at most one") << 5 << 1 << 1 << std::vector<int>{0};
    QTest::newRow("fewer than at most") << 3 << 1 << 10 << std::vector<int>{0, 1, 2};
    QTest::newRow("none") << 0 << 1 << 5 << std::vector<int>{};
}

void TestConformers::selection()
{
    QFETCH(int, count);
    QFETCH(int, every);
    QFETCH(int, atMost);
    QFETCH(std::vector<int>, kept);
    QCOMPARE(FrameReader::select(count, {every, atMost}), kept);
}

void TestConformers::framesOfXtbFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("firstEnergy");
    QTest::addColumn<double>("lastEnergy");
    // Three kinds of xtb output: an MD trajectory, an --mdopt ensemble and a scan log, each
    // holding 14-atom butane frames.
    QTest::newRow("metadynamics trajectory") << "butane.trj" << 4 << -1.958585087878 << -1.920912181193;
    QTest::newRow("optimised ensemble") << "butane_ensemble.xyz" << 6 << -13.665127545246 << -13.664167955333;
    QTest::newRow("scan log") << "butane_scan.log" << 7 << -1.959335123391 << -1.959334533959;
}

void TestConformers::framesOfXtbFiles()
{
    QFETCH(QString, name);
    QFETCH(int, frames);
    QFETCH(double, firstEnergy);
    QFETCH(double, lastEnergy);
    const FrameReader::Frames read = FrameReader::read(workflowFixture(name));
    QCOMPARE(read.error, QString());
    QCOMPARE(read.note, QString());
    QCOMPARE(read.total, frames);
    QCOMPARE(int(read.frames.size()), frames);
    // The first and last energies come from the frame comments, and the last index is frames−1, so
    // frames are numbered from 0 in file order.
    QCOMPARE(*read.frames.front().energy, firstEnergy);
    QCOMPARE(*read.frames.back().energy, lastEnergy);
    QCOMPARE(read.frames.back().index, frames - 1);
    const Molecule &m = read.frames.front().molecule;
    QCOMPARE(m.size(), 14);
    QCOMPARE(int(m.positions.size()), 14);
    QCOMPARE(m.symbols.count(QStringLiteral("C")), 4);
}

void TestConformers::damagedFrames_data()
{
    // The trajectory fixture, cut or extended: the atom line of its last
    // frame that is cut, where.
    const QByteArray whole = contentOf(workflowFixture(QStringLiteral("butane.trj")));
    // The last "14\n" is taken as the atom count line that opens the trajectory's last frame; the
    // cut rows are measured from it.
    const int lastFrame = whole.lastIndexOf("14\n");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("cutOff");
    QTest::addColumn<QString>("error");
    // Trailing blank lines or a missing final newline still give all 4 frames. A cut last frame
    // drops only that frame and adds a note, not an error.
    QTest::newRow("blank lines after the end") << whole + "\n\n  \n" << 4 << false << QString();
    QTest::newRow("no line break at the end") << whole.chopped(1) << 4 << false << QString();
    QTest::newRow("cut inside an atom line") << whole.left(whole.size() - 30) << 3 << true << QString();
    QTest::newRow("cut after an atom line") << whole.left(whole.lastIndexOf("\nH") + 1) << 3 << true << QString();
    // lastFrame+3 keeps the count line "14\n" of the last frame but none of its lines after it.
    QTest::newRow("cut after the atom count") << whole.left(lastFrame + 3) << 3 << true << QString();
    QTest::newRow("cut before any whole frame") << whole.left(200) << 0 << true << QString();
    // A frame that claims 14 atoms but has one line before the next count is a hard error. The
    // message numbers structures from 1, and the three frames before it are still returned.
    QTest::newRow("broken frame in the middle")
        << whole.left(lastFrame) + "14\n energy: -1.9\nC 0 0 0\n" + whole.mid(lastFrame) << 3 << false
        << "Structure 4 says it has 14 atoms but has 1";
    QTest::newRow("text instead of a count")
        << QByteArray("hello\nworld\n") << 0 << false << "Structure 1 does not begin with an atom count (\"hello\")";
    QTest::newRow("empty") << QByteArray() << 0 << false << "holds no structure";
}

void TestConformers::damagedFrames()
{
    QFETCH(QByteArray, content);
    QFETCH(int, frames);
    QFETCH(bool, cutOff);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = written(dir, QStringLiteral("xtb.trj"), content);
    // Each case is read with the default selection and with {1, 50}, so the selection must not
    // change totals, notes or errors.
    for (const FrameReader::Selection selection : {FrameReader::Selection{}, FrameReader::Selection{1, 50}}) {
        const FrameReader::Frames read = FrameReader::read(path, selection);
        QCOMPARE(read.total, frames);
        QCOMPARE(int(read.frames.size()), frames);
        QCOMPARE(!read.note.isEmpty(), cutOff);
        if (cutOff)
            QVERIFY2(read.note.contains(QStringLiteral("the %1 whole structures before it are read").arg(frames)),
                     qPrintable(read.note));
        QCOMPARE(read.error.isEmpty(), error.isEmpty());
        QVERIFY2(read.error.contains(error), qPrintable(read.error));
        for (const FrameReader::Frame &frame : read.frames)
            QCOMPARE(frame.molecule.size(), 14);
    }
}

void TestConformers::selectedFramesOfLongTrajectory()
{
    // 20000 frames read as a stream: only the selection is held, in order,
    // each with its own energy.
    QTemporaryDir dir;
    QByteArray text;
    // 20000 water frames, frame i with energy −5 − i·1e-6 written to six decimals, so each frame's
    // own energy can be checked exactly.
    for (int i = 0; i < 20000; ++i)
        text += "3\n energy: " + QByteArray::number(-5.0 - i * 1e-6, 'f', 6) +
                " gnorm: 0.001 xtb: 6.5.1 (unknown)\nO 0 0 0\nH 0 0.757 0.587\nH 0 -0.757 0.587\n";
    // A final frame with only one of its three atom lines stands for a file still being written.
    // It adds a note but is not counted in total.
    text += "3\n energy: -9.0\nO 0 0 0\n"; // still being written
    const QString path = written(dir, QStringLiteral("xtb.trj"), text);
    const FrameReader::Frames spread = FrameReader::read(path, {1, 5});
    QCOMPARE(spread.error, QString());
    QVERIFY(!spread.note.isEmpty());
    QCOMPARE(spread.total, 20000);
    std::vector<int> indices;
    for (const FrameReader::Frame &f : spread.frames) {
        indices.push_back(f.index);
        QCOMPARE(*f.energy, -5.0 - f.index * 1e-6);
    }
    // Five frames spread over 20000: the expected indices are k·19999/4 rounded to the nearest
    // frame (4999.75→5000, 14999.25→14999).
    QCOMPARE(indices, (std::vector<int>{0, 5000, 10000, 14999, 19999}));
    // Every thousandth frame with no cap keeps 0, 1000, …, 19000: 20 frames.
    const FrameReader::Frames everyThousandth = FrameReader::read(path, {1000, 0});
    QCOMPARE(int(everyThousandth.frames.size()), 20);
    QCOMPARE(everyThousandth.frames.back().index, 19000);
}

void TestConformers::unreadableFile()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("xtb.trj"));
    QVERIFY(FrameReader::read(missing).error.contains(QStringLiteral("cannot be read")));
    // A FIFO of the trajectory's name is refused at once, not waited on.
    QCOMPARE(mkfifo(QFile::encodeName(missing).constData(), 0600), 0);
    const FrameReader::Frames read = FrameReader::read(missing, {1, 3});
    QVERIFY2(read.error.contains(QStringLiteral("not a regular file")), qPrintable(read.error));
    QVERIFY(read.frames.empty());
}

void TestConformers::metadynamicsText()
{
    MetadynInput::Run run;
    // Only time, kpush and alp are set; every other line of the expected text is the Run default.
    run.timePs = 7;
    run.kpush = 0.049;
    run.alp = 1.3;
    QCOMPARE(MetadynInput::text(run), QStringLiteral("$md\n"
                                                     "   time=7\n"
                                                     "   temp=300\n"
                                                     "   step=4\n"
                                                     "   shake=2\n"
                                                     "   hmass=4\n"
                                                     "   dump=100\n"
                                                     "   skip=1\n"
                                                     "$metadyn\n"
                                                     "   save=10\n"
                                                     "   kpush=0.049\n"
                                                     "   alp=1.3\n"
                                                     "$end\n"));
}

void TestConformers::metadynamicsRuns_data()
{
    QTest::addColumn<int>("atoms");
    QTest::addColumn<bool>("forceField");
    QTest::addColumn<int>("plannedRuns");
    QTest::addColumn<double>("plannedTime");
    QTest::addColumn<int>("runs");
    QTest::addColumn<double>("time");
    // plannedRuns and plannedTime of 0 leave the choice to runs(). The expected times are half a
    // picosecond per atom held between 5 and 50 ps: 14 atoms give 7, 46 give 23, 3 give 5 and 300
    // give 50.
    QTest::newRow("butane GFN2") << 14 << false << 0 << 0.0 << 4 << 7.0;
    QTest::newRow("butane GFN-FF") << 14 << true << 0 << 0.0 << 4 << 7.0;
    QTest::newRow("small molecule: 5 ps at least") << 3 << false << 0 << 0.0 << 4 << 5.0;
    QTest::newRow("46 atoms") << 46 << true << 0 << 0.0 << 6 << 23.0;
    QTest::newRow("large: 50 ps at most") << 300 << false << 0 << 0.0 << 8 << 50.0;
    // A given run count and time are used as they stand, whatever the atom count.
    QTest::newRow("runs and time given") << 46 << false << 10 << 2.5 << 10 << 2.5;
}

void TestConformers::metadynamicsRuns()
{
    QFETCH(int, atoms);
    QFETCH(bool, forceField);
    QFETCH(int, plannedRuns);
    QFETCH(double, plannedTime);
    QFETCH(int, runs);
    QFETCH(double, time);
    Molecule molecule;
    // A chain of carbons 1.5 Å apart stands in for a molecule of the wanted atom count.
    for (int i = 0; i < atoms; ++i) {
        molecule.symbols << QStringLiteral("C");
        molecule.positions.push_back({1.5 * i, 0, 0});
    }
    const auto method = forceField ? MetadynInput::Method::GfnFf : MetadynInput::Method::Gfn2;
    const std::vector<MetadynInput::Run> planned = MetadynInput::runs(molecule, method, {plannedRuns, plannedTime});
    QCOMPARE(int(planned.size()), runs);
    QSet<QString> biases;
    for (const MetadynInput::Run &run : planned) {
        QCOMPARE(run.timePs, time);
        // GFN-FF runs away with 4 fs steps, and xtb turns its SHAKE off anyway.
        QCOMPARE(run.shake, forceField ? 0 : 2);
        QVERIFY(run.stepFs <= (forceField ? 2 : 4));
        QVERIFY(run.kpush > 0 && run.alp > 0);
        // Each run's bias goes in as a "kpush/alp" string; the set size checked below then shows
        // that no two runs share a bias.
        biases << QStringLiteral("%1/%2").arg(run.kpush).arg(run.alp);
    }
    QCOMPARE(biases.size(), runs); // no two runs alike
}

void TestConformers::failedMd_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("failure");
    QTest::newRow("finished")
        << QByteArray("     200    0.40     -1.94  0.0047  300.  312.  -1.93\n normal termination of xtb\n")
        << QString();
    // xtb can report an unstable MD and still end with normal termination, so failure must read
    // the text rather than trust the ending line.
    QTest::newRow("unstable, exit 0")
        << QByteArray(
               " MD is unstable, emergency exit\n but still taking it as converged!\n normal termination of xtb\n")
        << "The MD was unstable";
    QTest::newRow("fatal error") << QByteArray("[ERROR] Program stopped due to fatal error\n") << "error";
}

void TestConformers::failedMd()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, failure);
    // A QBuffer over the captured output lets failure read it through the same QIODevice interface
    // it takes for real output.
    QBuffer device(&output);
    QVERIFY(device.open(QIODevice::ReadOnly));
    const QString found = MetadynInput::failure(device);
    QCOMPARE(found.isEmpty(), failure.isEmpty());
    QVERIFY2(found.contains(failure), qPrintable(found));
}

void TestConformers::bondGraph()
{
    const Molecule m = butane();
    const Bonding::Graph graph = Bonding::bonds(m);
    QCOMPARE(graph.error, QString());
    // 13 bonds: three C–C and ten C–H. Neighbour lists come sorted by index, so C1 (index 0) lists
    // C2 and its hydrogens 4, 5, 6.
    QCOMPARE(graph.bondCount(), 13);
    QCOMPARE(graph.neighbours[0], (std::vector<int>{1, 4, 5, 6}));
    QCOMPARE(graph.neighbours[1], (std::vector<int>{0, 2, 7, 8}));
    Molecule unknown = m;
    unknown.symbols[3] = QStringLiteral("Xx");
    // An unknown element is reported with its 1-based atom number and symbol, not given a guessed
    // radius.
    QCOMPARE(Bonding::bonds(unknown).error,
             QStringLiteral("Atom 4 is \"Xx\", an element without a known covalent radius"));
}

void TestConformers::bondingChange_data()
{
    QTest::addColumn<Molecule>("other");
    QTest::addColumn<QString>("change");
    const Molecule m = butane();
    // A moved or mirrored copy keeps every distance, so the bonding must not change.
    QTest::newRow("moved") << moved(m) << QString();
    QTest::newRow("mirrored") << mirrored(m) << QString();
    Molecule stretched = m; // C3 and C4 with their hydrogens pulled 2 Å away
    // Shifting C3, C4 and their hydrogens 2 Å along x breaks only the C2–C3 bond; each side keeps
    // its internal bonds.
    for (int i : {2, 3, 9, 10, 11, 12, 13})
        stretched.positions[std::size_t(i)] = stretched.positions[std::size_t(i)] + Vec3{2.0, 0, 0};
    QTest::newRow("bond broken") << stretched << "bond C2-C3 broken";
    Molecule shifted = m; // H5 from C1 onto C4, opposite C3
    const Vec3 axis = m.positions[3] - m.positions[2];
    // H5 is placed 1.09 Å from C4 along the C3→C4 direction. It leaves C1 and bonds to C4, which
    // are reported as a broken bond and then a formed one.
    shifted.positions[4] = m.positions[3] + (1.09 / norm(axis)) * axis;
    QTest::newRow("hydrogen moved") << shifted << "bond C1-H5 broken; bond C4-H5 formed";
    Molecule fewer = m;
    fewer.symbols.removeLast();
    fewer.positions.pop_back();
    QTest::newRow("atom missing") << fewer << "13 atoms instead of 14";
    Molecule other = m;
    other.symbols[0] = QStringLiteral("N");
    QTest::newRow("other element") << other << "atom 1 is N instead of C";
    Molecule squashed = m; // every atom onto one line: bonds everywhere
    for (std::size_t i = 0; i < squashed.positions.size(); ++i)
        squashed.positions[i] = {0.05 * double(i), 0, 0};
    QTest::newRow("many changes listed briefly") << squashed << "; and ";
}

void TestConformers::bondingChange()
{
    QFETCH(Molecule, other);
    QFETCH(QString, change);
    const Molecule m = butane();
    const QString found = Bonding::bondingChange(m, Bonding::bonds(m), other, Bonding::bonds(other));
    QCOMPARE(found.isEmpty(), change.isEmpty());
    // Messages that start with "bond" must match exactly; the others only need to contain the
    // expected text.
    if (change.startsWith(QLatin1String("bond")))
        QCOMPARE(found, change);
    QVERIFY2(found.contains(change), qPrintable(found));
}

void TestConformers::ranksIgnoreAtomOrder()
{
    const Molecule m = butane();
    const std::vector<int> ranks = Bonding::canonicalRanks(m, Bonding::bonds(m));
    QCOMPARE(ranks[0], ranks[3]); // the two methyl carbons
    QCOMPARE(ranks[1], ranks[2]); // the two methylene carbons
    QVERIFY(ranks[0] != ranks[1]);
    QCOMPARE(ranks[4], ranks[13]); // methyl hydrogens at both ends
    QVERIFY(ranks[4] != ranks[7]); // methyl and methylene hydrogens
    // Renumbered atoms keep their ranks.
    const std::vector<int> order{7, 0, 12, 3, 1, 9, 2, 4, 13, 5, 11, 6, 8, 10};
    const Molecule shuffled = renumbered(m, order);
    const std::vector<int> shuffledRanks = Bonding::canonicalRanks(shuffled, Bonding::bonds(shuffled));
    for (std::size_t k = 0; k < order.size(); ++k)
        QCOMPARE(shuffledRanks[k], ranks[std::size_t(order[k])]);
}

void TestConformers::stereocentres()
{
    const Molecule m = butane();
    const Bonding::Graph graph = Bonding::bonds(m);
    // Butane has no stereocentre.
    QVERIFY(Bonding::stereocentres(m, graph, Bonding::canonicalRanks(m, graph)).empty());

    // 2-Butanol (xtb GFN-FF): C2 carries H, O, CH3 and C2H5.
    const Molecule butanol = moleculeOf(workflowFixture(QStringLiteral("butanol.xyz")));
    const Bonding::Graph butanolGraph = Bonding::bonds(butanol);
    const std::vector<Bonding::Stereocentre> centres =
        Bonding::stereocentres(butanol, butanolGraph, Bonding::canonicalRanks(butanol, butanolGraph));
    QCOMPARE(int(centres.size()), 1);
    // The centre is atom index 1, reported as C2 in the messages below.
    QCOMPARE(centres.front().atom, 1);
    QVERIFY(centres.front().handedness != 0);
    QCOMPARE(Bonding::handednessChange(centres, moved(butanol)), QString());
    QCOMPARE(Bonding::handednessChange(centres, mirrored(butanol)), QStringLiteral("C2 inverted"));
    Molecule flat = butanol; // C2 pushed into the plane of three of its neighbours
    const Bonding::Stereocentre &c = centres.front();
    // Placing C2 at the mean of three of its neighbours puts it in their plane, so its handedness
    // is undefined and is reported as "flat" rather than inverted.
    flat.positions[1] =
        (1.0 / 3) * (butanol.positions[std::size_t(c.neighbours[0])] + butanol.positions[std::size_t(c.neighbours[1])] +
                     butanol.positions[std::size_t(c.neighbours[2])]);
    QCOMPARE(Bonding::handednessChange(centres, flat), QStringLiteral("C2 flat"));
}

void TestConformers::rotationalConstants_data()
{
    QTest::addColumn<Molecule>("molecule");
    QTest::addColumn<bool>("linear");
    QTest::addColumn<double>("b"); // cm⁻¹
    Molecule co2;
    co2.symbols = QStringList{QStringLiteral("O"), QStringLiteral("C"), QStringLiteral("O")};
    co2.positions = {{-1.16, 0, 0}, {0, 0, 0}, {1.16, 0, 0}};
    // I = 2 m(O) r² = 43.057 u Å²: B = 0.39152 cm⁻¹ (measured: 0.3902).
    QTest::newRow("carbon dioxide") << co2 << true << 0.39152;
    Molecule water;
    water.symbols = QStringList{QStringLiteral("O"), QStringLiteral("H"), QStringLiteral("H")};
    water.positions = {{0, 0, 0}, {0, 0.757, 0.587}, {0, -0.757, 0.587}};
    // Equilibrium water: A 27.2, B 14.6, C 9.5 cm⁻¹; B from I = 2 m(H) 0.757².
    QTest::newRow("water") << water << false << 14.6;
}

void TestConformers::rotationalConstants()
{
    QFETCH(Molecule, molecule);
    QFETCH(bool, linear);
    QFETCH(double, b);
    const Geometry::RotationalConstants constants = Geometry::rotationalConstants(molecule);
    QVERIFY(constants.ok);
    // mhz holds A, B and C. A is absent only for a linear molecule, and B and C are always present
    // here.
    QCOMPARE(!constants.mhz[0], linear);
    QVERIFY(constants.mhz[1] && constants.mhz[2]);
    // wavenumber(1) is B in cm⁻¹ and must be within 1 % of the reference value.
    QVERIFY2(std::abs(*constants.wavenumber(1) - b) < 0.01 * b, qPrintable(QString::number(*constants.wavenumber(1))));
    if (!linear)
        QVERIFY(*constants.mhz[0] >= *constants.mhz[1] && *constants.mhz[1] >= *constants.mhz[2]);
    // Rotation, translation and reflection change none of them.
    for (const Molecule &copy : {moved(molecule), mirrored(molecule)})
        QVERIFY(Geometry::rotationalConstantsAlike(constants, Geometry::rotationalConstants(copy), 1e-9));
    Molecule unknown = molecule;
    unknown.symbols[0] = QStringLiteral("Q");
    // An unknown element has no mass, so the constants cannot be computed and ok is false.
    QVERIFY(!Geometry::rotationalConstants(unknown).ok);
}

void TestConformers::internalCoordinates_data()
{
    QTest::addColumn<std::vector<Vec3>>("points");
    QTest::addColumn<double>("value");
    const Vec3 a{1, 0, 0}, b{0, 0, 0}, c{0, 1, 0};
    // Points (1,2,3) and (4,6,3) differ by (3,4,0), so the distance is 5.
    QTest::newRow("distance") << std::vector<Vec3>{{1, 2, 3}, {4, 6, 3}} << 5.0;
    QTest::newRow("right angle") << std::vector<Vec3>{a, b, c} << 90.0;
    QTest::newRow("straight angle") << std::vector<Vec3>{a, b, Vec3{-2, 0, 0}} << 180.0;
    // With a, b, c fixed, d at (0,1,−1) gives +90° and d at (0,1,1) gives −90°, which fixes the
    // sign convention; anti comes out as +180, never −180.
    QTest::newRow("dihedral 90") << std::vector<Vec3>{a, b, c, Vec3{0, 1, -1}} << 90.0;
    QTest::newRow("dihedral -90") << std::vector<Vec3>{a, b, c, Vec3{0, 1, 1}} << -90.0;
    QTest::newRow("dihedral syn") << std::vector<Vec3>{a, b, c, Vec3{1, 1, 0}} << 0.0;
    QTest::newRow("dihedral anti is +180") << std::vector<Vec3>{a, b, c, Vec3{-1, 1, 0}} << 180.0;
    QTest::newRow("dihedral 60") << std::vector<Vec3>{a, b, c, Vec3{0.5, 1, -std::sqrt(0.75)}} << 60.0;
}

void TestConformers::internalCoordinates()
{
    QFETCH(std::vector<Vec3>, points);
    QFETCH(double, value);
    double found = 0;
    if (points.size() == 2)
        found = Geometry::distance(points[0], points[1]);
    else if (points.size() == 3)
        found = Geometry::angle(points[0], points[1], points[2]);
    else
        found = Geometry::dihedral(points[0], points[1], points[2], points[3]);
    QVERIFY2(std::abs(found - value) < 1e-9, qPrintable(QString::number(found, 'g', 15)));
}

void TestConformers::torsionGridPoint_data()
{
    QTest::addColumn<std::vector<int>>("atoms");
    QTest::addColumn<double>("degrees");
    QTest::newRow("C-O-C-C gauche+") << std::vector<int>{0, 1, 2, 3} << 60.0;
    QTest::newRow("O-C-C-O gauche-") << std::vector<int>{1, 2, 3, 4} << -60.0;
    // 300° asks for the same torsion as −60°; the check compares modulo 360.
    QTest::newRow("O-C-C-O through syn") << std::vector<int>{1, 2, 3, 4} << 0.0;
    QTest::newRow("O-C-C-O as 300") << std::vector<int>{1, 2, 3, 4} << 300.0;
    QTest::newRow("hydroxyl rotor") << std::vector<int>{2, 3, 4, 12} << 60.0;
    // Read backwards, the methoxy side of C3-C4 turns instead.
    QTest::newRow("written from the other end") << std::vector<int>{4, 3, 2, 1} << 60.0;
}

void TestConformers::torsionGridPoint()
{
    QFETCH(std::vector<int>, atoms);
    QFETCH(double, degrees);
    const Molecule molecule = methoxyethanol();
    const Bonding::Graph graph = Bonding::bonds(molecule);
    const std::array<int, 4> torsion{atoms[0], atoms[1], atoms[2], atoms[3]};
    // withDihedral sets the torsion to the given angle by turning one side about the b–c bond and
    // returns nothing when that cannot be done.
    const std::optional<Molecule> turned = Geometry::withDihedral(molecule, graph.neighbours, torsion, degrees);
    QVERIFY(turned);
    const auto at = [](const Molecule &m, int i) { return m.positions[std::size_t(i)]; };
    const double found =
        Geometry::dihedral(at(*turned, atoms[0]), at(*turned, atoms[1]), at(*turned, atoms[2]), at(*turned, atoms[3]));
    // std::remainder folds the difference into [−180, 180], so a found −60 matches a requested
    // 300.
    const double off = std::remainder(found - degrees, 360.0);
    QVERIFY2(std::abs(off) < 1e-6, qPrintable(QString::number(found)));
    // A rigid turn of one side: every distance within either side stays, the b side does not move.
    QVERIFY(Bonding::bondingChange(molecule, graph, *turned, Bonding::bonds(*turned)).isEmpty());
    int moved = 0;
    for (int i = 0; i < molecule.size(); ++i) {
        const bool still = Geometry::distance(at(molecule, i), at(*turned, i)) < 1e-9;
        moved += !still;
        for (int j = 0; j < i; ++j) {
            const bool stillToo = Geometry::distance(at(molecule, j), at(*turned, j)) < 1e-9;
            // Only pairs on the same side, both fixed or both moved, must keep their distance;
            // pairs across the turned bond change on purpose.
            if (still == stillToo)
                QVERIFY(std::abs(Geometry::distance(at(molecule, i), at(molecule, j)) -
                                 Geometry::distance(at(*turned, i), at(*turned, j))) < 1e-9);
        }
    }
    QVERIFY(moved > 0);
    // Atoms a and b stay where they were, so the turned part is the c–d side.
    QVERIFY(Geometry::distance(at(molecule, atoms[1]), at(*turned, atoms[1])) < 1e-9);
    QVERIFY(Geometry::distance(at(molecule, atoms[0]), at(*turned, atoms[0])) < 1e-9);
}

void TestConformers::torsionThatCannotTurn_data()
{
    QTest::addColumn<std::vector<int>>("atoms");
    QTest::addColumn<bool>("ring");
    QTest::newRow("middle atoms not bonded") << std::vector<int>{0, 1, 3, 4} << false;
    // Methoxyethanol has 13 atoms, indices 0 to 12, so atom 13 is out of range.
    QTest::newRow("atom out of range") << std::vector<int>{1, 2, 3, 13} << false;
    QTest::newRow("negative atom") << std::vector<int>{-1, 2, 3, 4} << false;
    // By the atom order above, atom 8 is a hydrogen on C3, which lies on the fixed side of C3–C4,
    // so it cannot be turned as d.
    QTest::newRow("d on the fixed side") << std::vector<int>{1, 2, 3, 8} << false;
    QTest::newRow("bond in a ring") << std::vector<int>{1, 2, 3, 4} << true;
}

void TestConformers::torsionThatCannotTurn()
{
    QFETCH(std::vector<int>, atoms);
    QFETCH(bool, ring);
    const Molecule molecule = methoxyethanol();
    Bonding::Graph graph = Bonding::bonds(molecule);
    if (ring) {
        // The hydroxyl oxygen bonded to the methyl carbon: C1 O2 C3 C4 O5 close a ring.
        graph.neighbours[0].push_back(4);
        graph.neighbours[4].push_back(0);
    }
    QVERIFY(!Geometry::withDihedral(molecule, graph.neighbours, {atoms[0], atoms[1], atoms[2], atoms[3]}, 60));
}

void TestConformers::superposition_data()
{
    const std::vector<FrameReader::Frame> frames = framesOf(butaneEnsemble());
    QTest::addColumn<Molecule>("a");
    QTest::addColumn<Molecule>("b");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // By the ensemble's order, frames 0 and 3 are anti, 1 and 5 gauche−, 2 and 4 gauche+.
    const Molecule anti = frames[0].molecule, gaucheMinus = frames[1].molecule, gauchePlus = frames[2].molecule;
    // Each row gives an RMSD range; a moved copy must superpose to within 1e-6.
    QTest::newRow("moved copy") << anti << moved(anti) << 0.0 << 1e-6;
    QTest::newRow("anti twice from the search") << anti << frames[3].molecule << 0.0 << 0.05;
    // A snapshot of the MD has no symmetry: only the mapping end to end superposes it.
    const Molecule snapshot = framesOf(workflowFixture(QStringLiteral("butane.trj")))[3].molecule;
    QTest::newRow("ends swapped in the numbering")
        << snapshot << renumbered(moved(snapshot), butaneEndsSwapped) << 0.0 << 1e-6;
    QTest::newRow("gauche- twice") << gaucheMinus << frames[5].molecule << 0.0 << 0.05;
    // A proper rotation cannot turn gauche- into gauche+.
    QTest::newRow("gauche- and gauche+") << gaucheMinus << gauchePlus << 0.2 << 1.0;
    QTest::newRow("anti and gauche") << anti << gaucheMinus << 0.2 << 1.0;
}

void TestConformers::superposition()
{
    QFETCH(Molecule, a);
    QFETCH(Molecule, b);
    QFETCH(double, low);
    QFETCH(double, high);
    const Molecule reference = butane();
    const Bonding::Graph graph = Bonding::bonds(reference);
    const Superposition superposition(reference, graph, Bonding::canonicalRanks(reference, graph));
    // Superposition uses only the four carbons. Two mappings exist: the numbering as it stands and
    // the one that swaps the ends.
    QCOMPARE(superposition.atoms(), (std::vector<int>{0, 1, 2, 3})); // the carbons: every H sits on carbon
    QCOMPARE(int(superposition.mappings().size()), 2);               // as numbered, and end to end
    QVERIFY(!superposition.capped());
    const double rmsd = superposition.rmsd(a, b);
    QVERIFY2(rmsd >= low && rmsd <= high, qPrintable(QString::number(rmsd)));
    // The RMSD must not depend on which structure comes first.
    QVERIFY(std::abs(superposition.rmsd(b, a) - rmsd) < 1e-6);
    // The bound the sort skips superpositions by: no superposition, mirror image or not, beats the radii.
    const double radii = std::abs(superposition.radius(a) - superposition.radius(b));
    // |radius(a) − radius(b)| is a lower bound for both the plain RMSD and the RMSD to the mirror
    // image, which is what lets the sort skip superpositions.
    QVERIFY2(rmsd >= radii - 1e-9 && superposition.rmsdToMirror(a, b) >= radii - 1e-9,
             qPrintable(QString::number(radii)));
    if (QByteArray(QTest::currentDataTag()).startsWith("ends swapped")) {
        std::vector<Vec3> asNumbered, swapped;
        for (int i : superposition.atoms()) {
            asNumbered.push_back(a.positions[std::size_t(i)]);
            swapped.push_back(b.positions[std::size_t(i)]);
        }
        // On the carbons as numbered, without the end-to-end mapping, the swapped snapshot stays
        // above 0.05 Å, so the near-zero RMSD above comes from the second mapping.
        QVERIFY(Geometry::superposedRmsd(asNumbered, swapped) > 0.05);
    }
}

void TestConformers::mirrorImages_data()
{
    const std::vector<FrameReader::Frame> frames = framesOf(butaneEnsemble());
    QTest::addColumn<QString>("structure");
    QTest::addColumn<Molecule>("molecule");
    QTest::addColumn<bool>("chiral");
    QTest::newRow("anti") << "butane" << frames[0].molecule << false;
    QTest::newRow("gauche-") << "butane" << frames[1].molecule << true;
    QTest::newRow("gauche+") << "butane" << frames[2].molecule << true;
    const Molecule butanol = moleculeOf(workflowFixture(QStringLiteral("butanol.xyz")));
    QTest::newRow("2-butanol") << "butanol" << butanol << true;
}

void TestConformers::mirrorImages()
{
    QFETCH(QString, structure);
    QFETCH(Molecule, molecule);
    QFETCH(bool, chiral);
    const Molecule reference = moleculeOf(workflowFixture(structure + QStringLiteral(".xyz")));
    const Bonding::Graph graph = Bonding::bonds(reference);
    const Superposition superposition(reference, graph, Bonding::canonicalRanks(reference, graph));
    // mirrorRmsd measures how far a structure is from its own mirror image. At or above
    // Settings().mirrorRmsd it counts as chiral: anti is not, gauche± and 2-butanol are.
    const double rmsd = superposition.mirrorRmsd(molecule);
    QCOMPARE(rmsd >= ConformerSort::Settings().mirrorRmsd, chiral);
}

void TestConformers::sortButane()
{
    // Anti, and gauche- and gauche+ each twice: two conformers. The gauche
    // copies have one energy and one set of rotational constants, so they
    // are one row; gauche is chiral and butane has no stereocentre, so that
    // row counts twice.
    const ConformerSort::Result result = ConformerSort::sort(butane(), candidatesOf(butaneEnsemble()));
    QCOMPARE(result.error, QString());
    QVERIFY(result.setApart.empty());
    QVERIFY(result.aboveWindow.empty());
    QVERIFY(!result.stereocentres);
    QCOMPARE(int(result.conformers.size()), 2);
    const ConformerSort::Conformer &anti = result.conformers[0];
    const ConformerSort::Conformer &gauche = result.conformers[1];
    QCOMPARE(anti.name, QStringLiteral("conf_001"));
    QCOMPARE(gauche.name, QStringLiteral("conf_002"));
    // copies lists candidate indices, the lowest energy first; anti's two copies are candidates 0
    // and 3.
    QCOMPARE(anti.copies, (std::vector<int>{0, 3}));
    QCOMPARE(gauche.copies, (std::vector<int>{1, 4, 5, 2})); // by energy
    QCOMPARE(anti.degeneracy, 1);
    // Gauche is chiral and butane has no stereocentre, so the gauche± row counts twice in the
    // populations.
    QCOMPARE(gauche.degeneracy, 2);
    QCOMPARE(anti.deltaKcal, 0.0);
    // GFN2: gauche 0.60 kcal/mol above anti; anti 57.8 %, gauche± together 42.2 %.
    QVERIFY2(std::abs(gauche.deltaKcal - 0.597) < 0.01, qPrintable(QString::number(gauche.deltaKcal)));
    QVERIFY2(std::abs(anti.population - 57.8) < 0.5, qPrintable(QString::number(anti.population)));
    // The populations of all conformers add up to 100 %.
    QVERIFY(std::abs(anti.population + gauche.population - 100) < 1e-9);
}

void TestConformers::sortMergesMirrorImages()
{
    // The lowest conformer of 2-methoxyethanol and its mirror image, each
    // optimised by GFN-FF at xtb's normal level in one search: 0.013 kcal/mol
    // apart, rotational constants 1 % apart, one the other's mirror image
    // within 0.02 Å. One conformer, counted twice by its degeneracy.
    const std::vector<ConformerSort::Candidate> pair =
        candidatesOf(workflowFixture(QStringLiteral("methoxyethanol_mirrors.xyz")));
    // The two mirror images differ in rotational constants by more than rotationalFraction, so
    // they merge through the mirror RMSD, not through the constants.
    QVERIFY(!Geometry::rotationalConstantsAlike(Geometry::rotationalConstants(pair[0].molecule),
                                                Geometry::rotationalConstants(pair[1].molecule),
                                                ConformerSort::Settings().rotationalFraction));
    const ConformerSort::Result result = ConformerSort::sort(methoxyethanol(), pair);
    QCOMPARE(result.error, QString());
    QCOMPARE(int(result.conformers.size()), 1);
    QCOMPARE(result.conformers[0].copies, (std::vector<int>{0, 1}));
    QCOMPARE(result.conformers[0].degeneracy, 2);
    QCOMPARE(result.conformers[0].population, 100.0);
}

void TestConformers::sortSetsApartChangedStructures_data()
{
    QTest::addColumn<QString>("reference");
    QTest::addColumn<Molecule>("changed");
    QTest::addColumn<QString>("reason");
    const Molecule anti = framesOf(butaneEnsemble())[0].molecule;
    Molecule broken = anti;
    for (int i : {2, 3, 9, 10, 11, 12, 13})
        broken.positions[std::size_t(i)] = broken.positions[std::size_t(i)] + Vec3{0, 0, 2.5};
    QTest::newRow("bond broken") << "butane" << broken << "bonding changed: bond C2-C3 broken";
    const Molecule butanol = moleculeOf(workflowFixture(QStringLiteral("butanol.xyz")));
    QTest::newRow("enantiomer") << "butanol" << mirrored(butanol) << "stereocentre changed: C2 inverted";
}

void TestConformers::sortSetsApartChangedStructures()
{
    QFETCH(QString, reference);
    QFETCH(Molecule, changed);
    QFETCH(QString, reason);
    const Molecule start = moleculeOf(workflowFixture(reference + QStringLiteral(".xyz")));
    // The changed structure is the lowest; the energies count only from what is kept.
    const ConformerSort::Result result =
        ConformerSort::sort(start, {{start, -10.0}, {changed, -10.1}, {start, qQNaN()}});
    QCOMPARE(int(result.setApart.size()), 2);
    // Set-apart entries keep the candidate index as source and come in candidate order.
    QCOMPARE(result.setApart[0].source, 1);
    QCOMPARE(result.setApart[0].reason, reason);
    QCOMPARE(result.setApart[1].source, 2);
    QCOMPARE(result.setApart[1].reason, QStringLiteral("no energy"));
    QCOMPARE(int(result.conformers.size()), 1);
    QCOMPARE(result.conformers[0].source, 0);
    // The kept start structure is the zero of energy even though a set-apart candidate was lower.
    QCOMPARE(result.conformers[0].deltaKcal, 0.0);
    QCOMPARE(result.conformers[0].population, 100.0);
}

void TestConformers::energyWindowAndPopulations()
{
    const std::vector<FrameReader::Frame> frames = framesOf(butaneEnsemble());
    const Molecule anti = frames[0].molecule, gauche = frames[1].molecule;
    // 1/627.509474 converts kcal/mol to hartree, the unit of the frame energies.
    const double kcal = 1 / 627.509474;
    const double e = *frames[0].energy;
    // The same structure 0.04 kcal/mol apart is a copy, also as its mirror
    // image (same rotational constants) or as a moved copy (RMSD); 0.10
    // apart it is not. The window keeps 6 kcal/mol and drops more.
    ConformerSort::Settings settings;
    settings.temperature = 400;
    const ConformerSort::Result result = ConformerSort::sort(butane(),
                                                             {{anti, e},
                                                              {moved(anti), e + 0.04 * kcal},
                                                              {gauche, e + 1 * kcal},
                                                              {mirrored(gauche), e + 1.04 * kcal},
                                                              {gauche, e + 1.1 * kcal},
                                                              {gauche, e + 7 * kcal},
                                                              {anti, e + 5.99 * kcal}},
                                                             settings);
    // Candidate 5 sits 7 kcal/mol above the lowest, outside the 6 kcal/mol window. Candidate 6 at
    // 5.99 stays and forms its own conformer.
    QCOMPARE(result.aboveWindow, (std::vector<int>{5}));
    QCOMPARE(int(result.conformers.size()), 4);
    QCOMPARE(result.conformers[0].copies, (std::vector<int>{0, 1}));
    // Candidates 2 and 3 are gauche and its mirror image 0.04 kcal/mol apart, so they are one
    // conformer. Candidate 4, 0.10 above candidate 2, is a new one.
    QCOMPARE(result.conformers[1].copies, (std::vector<int>{2, 3}));
    QCOMPARE(result.conformers[2].copies, (std::vector<int>{4}));
    QCOMPARE(result.conformers[3].copies, (std::vector<int>{6}));
    // p_i proportional to g_i exp(-dE_i / RT), R = 1.98720425864083e-3 kcal/(mol K).
    const double rt = 1.98720425864083e-3 * 400;
    // Degeneracies 1, 2, 2, 1: anti is achiral and gauche is chiral, as in sortButane. The
    // energies are 0, 1, 1.1 and 5.99 kcal/mol at 400 K.
    const double w[] = {1, 2 * std::exp(-1 / rt), 2 * std::exp(-1.1 / rt), std::exp(-5.99 / rt)};
    const double sum = w[0] + w[1] + w[2] + w[3];
    for (int i = 0; i < 4; ++i)
        QVERIFY(std::abs(result.conformers[std::size_t(i)].population - 100 * w[i] / sum) < 1e-6);

    settings.temperature = 0;
    // A temperature of 0 leaves RT at zero, and the sort must return an error rather than
    // populations.
    QVERIFY(!ConformerSort::sort(butane(), {{anti, e}}, settings).error.isEmpty());
}

void TestConformers::outputTexts()
{
    const ConformerSort::Result result = ConformerSort::sort(butane(), candidatesOf(butaneEnsemble()));
    const QStringList csv = ConformerSort::csv(result).split(QLatin1Char('\n'));
    // A header and two rows each end in a newline, so the split gives four parts, the last one
    // empty.
    QCOMPARE(csv.size(), 4);
    QCOMPARE(csv[0], QStringLiteral("name,energy,delta_kcal,degeneracy,population"));
    // The energy is written with ten decimals, the energy difference with four, then the
    // degeneracy and population.
    QVERIFY2(csv[1].startsWith(QStringLiteral("conf_001,-13.6651275452,0.0000,1,57.")), qPrintable(csv[1]));
    QVERIFY2(csv[2].startsWith(QStringLiteral("conf_002,-13.66417")), qPrintable(csv[2]));
    QVERIFY2(csv[2].contains(QStringLiteral(",2,42.")), qPrintable(csv[2]));
    QCOMPARE(csv[3], QString());

    // The ensemble reads back as frames whose comment carries the energy.
    QTemporaryDir dir;
    const QString path = written(dir, QStringLiteral("conformers.xyz"), ConformerSort::ensembleXyz(result).toUtf8());
    const std::vector<FrameReader::Frame> frames = framesOf(path);
    QCOMPARE(int(frames.size()), 2);
    QCOMPARE(*frames[0].energy, -13.6651275452);
    QCOMPARE(frames[1].molecule.symbols, result.conformers[1].molecule.symbols);
    QVERIFY(std::abs(frames[1].molecule.positions[13].z - result.conformers[1].molecule.positions[13].z) < 1e-9);
    const QByteArray comment = contentOf(path).split('\n').at(1);
    QVERIFY2(comment.contains(" dE: 0.0000 degeneracy: 1 population: 57."), comment.constData());
    ConformerSort::Settings freeEnergy;
    freeEnergy.freeEnergy = true;
    // With freeEnergy set, the relative energy is labelled dG instead of dE.
    QVERIFY(ConformerSort::ensembleXyz(result, freeEnergy).contains(QStringLiteral(" dG: 0.0000 ")));
}

void TestConformers::searchWithXtb()
{
    // The whole search on n-butane with GFN-FF (about a second): the
    // metadynamics input, xtb's trajectory, its frames optimised by --mdopt,
    // and the sorting find anti and gauche.
    if (!QFileInfo(QString::fromLatin1(xtbProgram)).isExecutable())
        QSKIP("xtb is not installed");
    QTemporaryDir dir;
    QVERIFY(QFile::copy(workflowFixture(QStringLiteral("butane.xyz")), dir.filePath(QStringLiteral("start.xyz"))));
    const Molecule start = butane();
    // One GFN-FF run of 10 ps. With dumpFs set to 250 below, 10 ps at one frame per 250 fs gives
    // the 40 frames checked in the trajectory.
    std::vector<MetadynInput::Run> runs = MetadynInput::runs(start, MetadynInput::Method::GfnFf, {1, 10});
    runs.front().temperature = 400; // quicker over the barriers
    runs.front().dumpFs = 250;
    written(dir, QStringLiteral("md.inp"), MetadynInput::text(runs.front()).toUtf8());
    QString error;
    const QByteArray md = runXtb(dir.path(), {"start.xyz", "--gfnff", "--md", "--input", "md.inp"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QByteArray output = md;
    QBuffer device(&output);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(MetadynInput::failure(device), QString());
    // {1, 30} spreads 30 of the 40 frames over the whole trajectory.
    const FrameReader::Frames trajectory = FrameReader::read(dir.filePath(QStringLiteral("xtb.trj")), {1, 30});
    QCOMPARE(trajectory.error, QString());
    QCOMPARE(trajectory.total, 40);
    QCOMPARE(int(trajectory.frames.size()), 30);

    // The --mdopt run with the same input optimises frames from xtb.trj and writes
    // xtb_ensemble.xyz, which the sort then reads.
    runXtb(dir.path(), {"start.xyz", "--gfnff", "--mdopt", "--input", "md.inp"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const ConformerSort::Result result =
        ConformerSort::sort(start, candidatesOf(dir.filePath(QStringLiteral("xtb_ensemble.xyz"))));
    QCOMPARE(result.error, QString());
    // Anti and gauche. An optimisation from a frame whose methyl group is
    // eclipsed can stop on that rotation's saddle point, well above both:
    // the Hessians of a search set such a structure apart, this sort cannot.
    QVERIFY(result.conformers.size() >= 2);
    for (std::size_t i = 2; i < result.conformers.size(); ++i)
        QVERIFY2(result.conformers[i].deltaKcal > 1.5, qPrintable(QString::number(result.conformers[i].deltaKcal)));
    const std::vector<Vec3> &c = result.conformers[0].molecule.positions;
    // |C1–C2–C3–C4 dihedral| above 170° shows that the lowest conformer is anti.
    QVERIFY(std::abs(Geometry::dihedral(c[0], c[1], c[2], c[3])) > 170); // anti first
    QCOMPARE(result.conformers[0].degeneracy, 1);
    QCOMPARE(result.conformers[1].degeneracy, 2);
    // GFN-FF puts gauche about 0.45 kcal/mol above anti.
    QVERIFY2(result.conformers[1].deltaKcal > 0.2 && result.conformers[1].deltaKcal < 1.0,
             qPrintable(QString::number(result.conformers[1].deltaKcal)));
    QVERIFY(result.conformers[0].population > 40 && result.conformers[0].population < 75);
}

QTEST_GUILESS_MAIN(TestConformers)
#include "tst_conformers.moc"
