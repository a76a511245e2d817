/*
 * Checks the relaxed-scan workflow for xtb against a butane fixture. RelaxedScan::input must turn
 * a coordinate, an end value and a point count into the exact $constrain/$scan text, or else into
 * a readable refusal. RelaxedScan::curve must turn the frames of a scan log into points that carry
 * a coordinate value, an energy and a relative energy. Each data-driven slot pairs a *_data table
 * with a slot that fetches its columns, and expected messages number atoms from 1 while
 * coordinates hold 0-based indices. The last slot runs xtb itself and is skipped when that program
 * is not executable.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/workflows/framereader.h"
#include "jobs/workflows/relaxedscan.h"
#include "workflowtestsupport.h"

using namespace WorkflowTest;

Q_DECLARE_METATYPE(RelaxedScan::Coordinate)

namespace {

// Re-reads the butane fixture on each call; the refusal messages below expect it to hold 14 atoms.
Molecule butane()
{
    return moleculeOf(workflowFixture(QStringLiteral("butane.xyz")));
}

// The C1-C2-C3-C4 dihedral in 0-based indices, which the written input shows as 1,2,3,4.
const RelaxedScan::Coordinate carbonDihedral{RelaxedScan::Kind::Dihedral, {0, 1, 2, 3}};

} // namespace

class TestScan : public QObject
{
    Q_OBJECT
private slots:
    void input_data();
    void input();
    void refusedInput_data();
    void refusedInput();
    void dihedralOnALine_data();
    void dihedralOnALine();
    void curveOfScanLog();
    void curveProblems();
    void dihedralScanWithXtb();
};

void TestScan::input_data()
{
    // Each row gives the scanned coordinate, the end value, the point count and the exact input
    // text expected; %1 marks where the start taken from the structure's geometry goes.
    QTest::addColumn<RelaxedScan::Coordinate>("coordinate");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("text");
    // Butane is anti: the scan turns once round from its own 180°.
    QTest::newRow("dihedral, a whole turn") << carbonDihedral << -180.0 << 37
                                            << "$constrain\n"
                                               "   force constant=1\n"
                                               "   dihedral: 1,2,3,4,180.0000\n"
                                               "$scan\n"
                                               "   1: 180.0000,-180.0000,37\n"
                                               "$end\n";
    // Here the start is written as -180, so the end of +180 lies a whole turn away: 360° over 4
    // steps of 90° each for 5 points.
    QTest::newRow("dihedral to +180 turns the other way") << carbonDihedral << 180.0 << 5
                                                          << "$constrain\n"
                                                             "   force constant=1\n"
                                                             "   dihedral: 1,2,3,4,-180.0000\n"
                                                             "$scan\n"
                                                             "   1: -180.0000,180.0000,5\n"
                                                             "$end\n";
    // From 180 to 60 in 13 points: 120° over 12 steps, 10° each.
    QTest::newRow("dihedral to gauche") << carbonDihedral << 60.0 << 13
                                        << "$constrain\n"
                                           "   force constant=1\n"
                                           "   dihedral: 1,2,3,4,180.0000\n"
                                           "$scan\n"
                                           "   1: 180.0000,60.0000,13\n"
                                           "$end\n";
    // C1-C2-C3 of GFN-FF butane: 112.0°; C2-C3: 1.5249 Å.
    QTest::newRow("angle") << RelaxedScan::Coordinate{RelaxedScan::Kind::Angle, {0, 1, 2}} << 130.0 << 10
                           << "$constrain\n"
                              "   force constant=1\n"
                              "   angle: 1,2,3,%1\n"
                              "$scan\n"
                              "   1: %1,130.0000,10\n"
                              "$end\n";
    // The 0-based atoms 2,1 are written as 3,2, keeping the order given; 21 points run from about
    // 1.5249 Å to 2.5 Å.
    QTest::newRow("distance") << RelaxedScan::Coordinate{RelaxedScan::Kind::Distance, {2, 1}} << 2.5 << 21
                              << "$constrain\n"
                                 "   force constant=1\n"
                                 "   distance: 3,2,%1\n"
                                 "$scan\n"
                                 "   1: %1,2.5000,21\n"
                                 "$end\n";
}

void TestScan::input()
{
    QFETCH(RelaxedScan::Coordinate, coordinate);
    QFETCH(double, end);
    QFETCH(int, points);
    QFETCH(QString, text);
    const Molecule m = butane();
    const RelaxedScan::Input made = RelaxedScan::input(m, {coordinate, end, points});
    QCOMPARE(made.error, QString());
    // For a dihedral the expected text already holds the start (180 or -180 in these rows). For
    // angles and distances the start is measured with RelaxedScan::value and printed to 4
    // decimals, and arg() fills every %1, so the constraint value and the scan start are the same
    // number.
    if (coordinate.kind != RelaxedScan::Kind::Dihedral) {
        // The scan begins where the structure is.
        const double here = RelaxedScan::value(m, coordinate);
        QCOMPARE(made.start, here);
        text = text.arg(QString::number(here, 'f', 4));
    }
    // The whole text must match character for character, including indentation and the closing
    // $end.
    QCOMPARE(made.text, text);
}

void TestScan::refusedInput_data()
{
    QTest::addColumn<RelaxedScan::Coordinate>("coordinate");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("error");
    // Every refusal here must also leave the text empty (see refusedInput); messages count atoms
    // from 1.
    QTest::newRow("three atoms for a dihedral") << RelaxedScan::Coordinate{RelaxedScan::Kind::Dihedral, {0, 1, 2}}
                                                << 60.0 << 10 << "A dihedral needs 4 atoms, not 3";
    // Index 14 is one past the last of butane's 14 atoms and is reported as atom 15; index -1
    // below is reported as atom 0.
    QTest::newRow("no such atom") << RelaxedScan::Coordinate{RelaxedScan::Kind::Distance, {0, 14}} << 2.0 << 10
                                  << "There is no atom 15: the structure has 14";
    QTest::newRow("negative atom") << RelaxedScan::Coordinate{RelaxedScan::Kind::Distance, {-1, 2}} << 2.0 << 10
                                   << "There is no atom 0: the structure has 14";
    QTest::newRow("atom twice") << RelaxedScan::Coordinate{RelaxedScan::Kind::Angle, {0, 1, 0}} << 100.0 << 10
                                << "An atom appears twice in the angle";
    QTest::newRow("one point") << carbonDihedral << 60.0 << 1 << "A scan needs at least 2 points, not 1";
    // An angle must end within 0° to 180° and a distance above 0 Å; 200° and exactly 0 Å fall
    // outside these ranges.
    QTest::newRow("angle past 180") << RelaxedScan::Coordinate{RelaxedScan::Kind::Angle, {0, 1, 2}} << 200.0 << 10
                                    << "An angle scan must end between 0° and 180°";
    QTest::newRow("distance to 0") << RelaxedScan::Coordinate{RelaxedScan::Kind::Distance, {0, 1}} << 0.0 << 10
                                   << "A distance scan must end above 0 Å";
    // A NaN end gets the message that also names the force constant.
    QTest::newRow("end no number") << carbonDihedral << qQNaN() << 10
                                   << "The end value and the force constant must be numbers, the force constant "
                                      "above 0";
}

void TestScan::refusedInput()
{
    QFETCH(RelaxedScan::Coordinate, coordinate);
    QFETCH(double, end);
    QFETCH(int, points);
    QFETCH(QString, error);
    const RelaxedScan::Input made = RelaxedScan::input(butane(), {coordinate, end, points});
    // Both fields are checked: a refusal must carry its message and no input text.
    QCOMPARE(made.error, error);
    QCOMPARE(made.text, QString());
}

void TestScan::dihedralOnALine_data()
{
    QTest::addColumn<RelaxedScan::Coordinate>("coordinate");
    QTest::addColumn<QString>("error");
    // 2-butyne: C1, C2, C3 and C4 on the z axis, H5 off it beside C1.
    QTest::newRow("all four on a line") << carbonDihedral
                                        << "Atoms 1, 2 and 3 lie on a line: the dihedral is not defined";
    // H5, C1, C2, C3: the first three are not collinear but C1, C2 and C3 are, and the message
    // names them 1, 2 and 3.
    QTest::newRow("the last three on a line") << RelaxedScan::Coordinate{RelaxedScan::Kind::Dihedral, {4, 0, 1, 2}}
                                              << "Atoms 1, 2 and 3 lie on a line: the dihedral is not defined";
    // C4, C3, C2, H5: here the first three lie on the axis, and they are reported in the
    // coordinate's own order as 4, 3 and 2.
    QTest::newRow("the first three on a line") << RelaxedScan::Coordinate{RelaxedScan::Kind::Dihedral, {3, 2, 1, 4}}
                                               << "Atoms 4, 3 and 2 lie on a line: the dihedral is not defined";
    // C1-C2-C3 at 180° is a valid angle, so problem() must return an empty string.
    QTest::newRow("an angle may be straight")
        << RelaxedScan::Coordinate{RelaxedScan::Kind::Angle, {0, 1, 2}} << QString();
}

void TestScan::dihedralOnALine()
{
    QFETCH(RelaxedScan::Coordinate, coordinate);
    QFETCH(QString, error);
    Molecule butyne;
    butyne.symbols = QStringList{"C", "C", "C", "C", "H"};
    butyne.positions = {{0, 0, -2.07}, {0, 0, -0.6}, {0, 0, 0.6}, {0, 0, 2.07}, {1.02, 0, -2.43}};
    // problem() is checked on its own; where it reports an error, input() with any end and point
    // count (here 60 and 5) must refuse with the same message.
    QCOMPARE(RelaxedScan::problem(butyne, coordinate), error);
    if (!error.isEmpty())
        QCOMPARE(RelaxedScan::input(butyne, {coordinate, 60, 5}).error, error);
}

void TestScan::curveOfScanLog()
{
    // xtb's 7-point GFN-FF scan 180 -> -180: the values come from the frames.
    const RelaxedScan::Curve curve =
        RelaxedScan::curve(framesOf(workflowFixture(QStringLiteral("butane_scan.log"))), carbonDihedral, 180.0);
    // Passing 180 as the start anchors the first frame at 180 rather than -180, which is the same
    // angle measured the other way.
    QCOMPARE(curve.error, QString());
    QCOMPARE(int(curve.points.size()), 7);
    // Frame i should lie near 180 - 60i, that is 180, 120, 60, 0, -60, -120 and -180, within 1°.
    for (int i = 0; i < 7; ++i) {
        const RelaxedScan::Point &p = curve.points[std::size_t(i)];
        QCOMPARE(p.frame, i);
        QVERIFY2(std::abs(p.value - (180 - 60 * i)) < 1, qPrintable(QString::number(p.value)));
    }
    // The first point has a relative energy of exactly 0; the last, anti again at -180, must stay
    // below 0.01 kcal/mol.
    QCOMPARE(curve.points[0].relativeKcal, 0.0);
    QVERIFY(curve.points[6].relativeKcal < 0.01);
    // Syn is the top: 4.53 kcal/mol with GFN-FF; gauche 0.51.
    QVERIFY2(std::abs(curve.points[3].relativeKcal - 4.53) < 0.01,
             qPrintable(QString::number(curve.points[3].relativeKcal)));
    // Index 2 is 60° (gauche) and index 3 above is 0° (syn).
    QVERIFY2(std::abs(curve.points[2].relativeKcal - 0.51) < 0.01,
             qPrintable(QString::number(curve.points[2].relativeKcal)));
    // Without a start the first frame keeps its own value; the curve stays continuous.
    const RelaxedScan::Curve unanchored =
        RelaxedScan::curve(framesOf(workflowFixture(QStringLiteral("butane_scan.log"))), carbonDihedral);
    // Without an anchor the first value may come out as 180 or -180, so only its magnitude is
    // checked.
    QVERIFY(std::abs(std::abs(unanchored.points[0].value) - 180) < 1);
    // The last value must equal the first minus 360, so 180 leads to -180: values are unwrapped
    // along the turn rather than folded back into one range.
    QVERIFY(std::abs(unanchored.points[6].value - unanchored.points[0].value + 360) < 1);
}

void TestScan::curveProblems()
{
    // The fixture's 7 frames are copied, and this copy is then changed in place.
    std::vector<FrameReader::Frame> frames = framesOf(workflowFixture(QStringLiteral("butane_scan.log")));
    // Dropping the energy of index 4 must be reported as frame 5, counting from 1.
    frames[4].energy.reset();
    QCOMPARE(RelaxedScan::curve(frames, carbonDihedral).error,
             QStringLiteral("Frame 5 has no energy in its comment line"));
    // Index 20 lies beyond the 14 atoms; the error names atom 21 and is prefixed by the first
    // frame that fails.
    const RelaxedScan::Coordinate beyond{RelaxedScan::Kind::Distance, {0, 20}};
    QCOMPARE(RelaxedScan::curve(frames, beyond).error,
             QStringLiteral("Frame 1: There is no atom 21: the structure has 14"));
    // Empty frames give no points; the error field is not checked here.
    QVERIFY(RelaxedScan::curve({}, carbonDihedral).points.empty());
}

void TestScan::dihedralScanWithXtb()
{
    // The 37-point scan of butane's C-C-C-C dihedral with GFN-FF (a fraction
    // of a second): anti lowest at both ends, syn the top, gauche between.
    if (!QFileInfo(QString::fromLatin1(xtbProgram)).isExecutable())
        QSKIP("xtb is not installed");
    QTemporaryDir dir;
    // xtb runs on this copy inside the temporary directory, where scan.inp and xtbscan.log also
    // end up; QTemporaryDir removes it all when dir goes out of scope.
    QVERIFY(QFile::copy(workflowFixture(QStringLiteral("butane.xyz")), dir.filePath(QStringLiteral("butane.xyz"))));
    // From 180 to -180 in 37 points: 360° over 36 steps, 10° each.
    const RelaxedScan::Input made = RelaxedScan::input(butane(), {carbonDihedral, -180, 37});
    QCOMPARE(made.error, QString());
    written(dir, QStringLiteral("scan.inp"), made.text.toUtf8());
    QString error;
    // runXtb reports failure through error; the scan's frames are then read from xtbscan.log in
    // the working directory.
    runXtb(dir.path(), {"butane.xyz", "--gfnff", "--opt", "--input", "scan.inp"}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const FrameReader::Frames frames = FrameReader::read(dir.filePath(QStringLiteral("xtbscan.log")));
    QCOMPARE(frames.error, QString());
    // made.start anchors the curve at the same start that was written into scan.inp.
    const RelaxedScan::Curve curve = RelaxedScan::curve(frames.frames, carbonDihedral, made.start);
    QCOMPARE(curve.error, QString());
    QCOMPARE(int(curve.points.size()), 37);
    // Indices of the lowest and highest energies; only strict comparisons move them, so a tie
    // keeps the earlier index.
    int lowest = 0, highest = 0;
    for (int i = 0; i < 37; ++i) {
        const RelaxedScan::Point &p = curve.points[std::size_t(i)];
        // Point i should lie near 180 - 10i, within 1.5°, which puts index 18 at 0° (syn) and
        // index 36 at -180°.
        QVERIFY2(std::abs(p.value - (180 - 10 * i)) < 1.5, qPrintable(QStringLiteral("%1: %2").arg(i).arg(p.value)));
        if (p.energy < curve.points[std::size_t(lowest)].energy)
            lowest = i;
        if (p.energy > curve.points[std::size_t(highest)].energy)
            highest = i;
    }
    // Anti is expected at one end or the other, index 0 or 36.
    QVERIFY(lowest == 0 || lowest == 36);
    QVERIFY(curve.points[36].relativeKcal < 0.01);
    // The top must be syn, within 1.5° of 0°, with a relative energy between 3 and 7 kcal/mol.
    QVERIFY2(std::abs(curve.points[std::size_t(highest)].value) < 1.5, qPrintable(QString::number(highest)));
    QVERIFY(curve.points[std::size_t(highest)].relativeKcal > 3 && curve.points[std::size_t(highest)].relativeKcal < 7);
    // Gauche (±60°) is a minimum between the eclipsed forms.
    for (int gauche : {12, 24}) {
        // Index 12 is 60° and 24 is -60°; their neighbours six steps away are 120° and 0°, and 0°
        // and -120°.
        QVERIFY(curve.points[std::size_t(gauche)].relativeKcal < curve.points[std::size_t(gauche - 6)].relativeKcal);
        QVERIFY(curve.points[std::size_t(gauche)].relativeKcal < curve.points[std::size_t(gauche + 6)].relativeKcal);
        QVERIFY(curve.points[std::size_t(gauche)].relativeKcal < 1.0);
    }
}

// Runs the slots without a GUI application; the moc include supplies the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
