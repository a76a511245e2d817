/*
 * Checks ScanResults, which reads the scanned coordinate and its range back from a job's detailed
 * input and builds the curve from its xtbscan.log. parse() gets both hand-typed text and text
 * written by RelaxedScan::input, and must return the same coordinate, start, end and point count,
 * or else a message. read() gets temporary job folders built by jobFolder(), and the resulting
 * curve is also checked as CSV and through its axis title. A FIFO placed where a file should be
 * must give an error instead of a read that waits.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "jobs/workflows/relaxedscan.h"
#include "jobs/workflows/scanresults.h"
#include "workflowtestsupport.h"

using namespace WorkflowTest;

namespace {

// Re-reads the butane fixture on each call.
Molecule butane()
{
    return moleculeOf(workflowFixture(QStringLiteral("butane.xyz")));
}

// C1-C2-C3-C4 in 0-based indices.
const RelaxedScan::Coordinate carbonDihedral{RelaxedScan::Kind::Dihedral, {0, 1, 2, 3}};

// A job folder <name>/ with its output, the detailed input and the frames.
QString jobFolder(const QTemporaryDir &dir, const QString &name, const QByteArray &input, bool withLog)
{
    // Creates <dir>/<name>; any set-up failure aborts the whole run with qFatal instead of failing
    // a single row.
    const QString folder = dir.filePath(name);
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    // The output file is named <name>.out, so the job can be located from the folder or from this
    // file, as the jobFolder slot checks.
    written(dir, name + QStringLiteral("/") + name + QStringLiteral(".out"), "normal termination of xtb\n");
    // A null array writes no input.inp at all; an empty but non-null array would write an empty
    // file.
    if (!input.isNull())
        written(dir, name + QStringLiteral("/input.inp"), input);
    // When asked, copies the 7-frame fixture log in as the job's xtbscan.log.
    if (withLog && !QFile::copy(workflowFixture(QStringLiteral("butane_scan.log")), folder + "/xtbscan.log"))
        qFatal("cannot copy the scan log");
    return folder;
}

// Matches the 7-point fixture log, 180 to -180 in steps of 60°, in the form RelaxedScan::input
// writes.
const QByteArray wholeTurn = "$constrain\n   force constant=1\n   dihedral: 1,2,3,4,180.0000\n"
                             "$scan\n   1: 180.0000,-180.0000,7\n$end\n";

} // namespace

// The scanned coordinate read back from a job's detailed input, and the
// curve of its xtbscan.log.
class TestScanResults : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void refused_data();
    void refused();
    void whatTheDialogWrites();
    void jobFolder_data();
    void jobFolder();
    void fifosAreNotOpened();
};

void TestScanResults::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<int>>("atoms"); // as the user counts them
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("points");

    const int distance = int(RelaxedScan::Kind::Distance);
    const int angle = int(RelaxedScan::Kind::Angle);
    const int dihedral = int(RelaxedScan::Kind::Dihedral);
    // The canonical text written for the fixture scan.
    QTest::newRow("as written") << QString::fromLatin1(wholeTurn) << dihedral << QList<int>{1, 2, 3, 4} << 180.0
                                << -180.0 << 7;
    // Block names and keywords are read regardless of case, and spaces around ':', ',' and '=' are
    // ignored. CRLF line endings and a missing $end are accepted, and 'auto' may stand as the
    // constraint value.
    QTest::newRow("typed: spaces, capitals, no $end, CRLF")
        << "$CONSTRAIN\r\n  Force Constant = 0.5\r\n  Distance : 3 , 2 , auto\r\n$Scan\r\n  1 : 1.5 , 3.0 , 16\r\n"
        << distance << QList<int>{3, 2} << 1.5 << 3.0 << 16;
    // '2:' picks the second of the distance, angle and dihedral lines, here the angle; its start
    // comes from the $scan line, not from the constraint.
    QTest::newRow("the second of three constraints")
        << "$constrain\n distance: 1,2,1.5\n angle: 1,2,3,auto\n dihedral: 1,2,3,4,60\n$scan\n 2: 110,130,5\n$end\n"
        << angle << QList<int>{1, 2, 3} << 110.0 << 130.0 << 5;
    // Lines beginning atoms: and elements: are not counted, so '1:' still names the dihedral.
    QTest::newRow("atoms and elements are no coordinates")
        << "$constrain\n atoms: 1-4\n elements: C\n dihedral: 1,2,3,4,180\n$scan\n 1: 180,0,7\n$end\n"
        << dihedral << QList<int>{1, 2, 3, 4} << 180.0 << 0.0 << 7;
    // $scan may come before $constrain, other blocks and # comments are skipped, and a mode= line
    // is not read as a range; the atoms keep their written order 4,3,2,1.
    QTest::newRow("other blocks, comments and a mode")
        << "$opt\n engine=lbfgs\n$end\n# the scan\n$scan\n mode=sequential\n 1: 180,-180,13 # whole turn\n"
           "$constrain\n force constant=1\n dihedral: 4,3,2,1,180\n$end\n"
        << dihedral << QList<int>{4, 3, 2, 1} << 180.0 << -180.0 << 13;
    // With no $constrain block, the coordinate may be named in the $scan line itself, with its
    // range after the ';'.
    QTest::newRow("coordinate named in $scan") << "$scan\n distance: 1,2,1.0; 1.0,5.0,50\n$end\n"
                                               << distance << QList<int>{1, 2} << 1.0 << 5.0 << 50;
}

void TestScanResults::parse()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QList<int>, atoms);
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, points);
    const ScanResults::Setup setup = ScanResults::parse(text);
    QCOMPARE(setup.error, QString());
    QCOMPARE(int(setup.coordinate.kind), kind);
    // parse() returns 0-based atoms; adding 1 compares them with the numbers written in the text.
    QList<int> read;
    for (const int atom : setup.coordinate.atoms)
        read << atom + 1;
    QCOMPARE(read, atoms);
    QCOMPARE(setup.start, start);
    QCOMPARE(setup.end, end);
    QCOMPARE(setup.points, points);
}

void TestScanResults::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // A text with no $scan line is refused, even when a constraint is present.
    QTest::newRow("empty") << ""
                           << "the input holds no $scan line";
    QTest::newRow("constraint without a scan") << "$constrain\n dihedral: 1,2,3,4,180\n$end\n"
                                               << "the input holds no $scan line";
    // The atoms: line is not counted, so only 1 constraint exists for '2:' to name.
    QTest::newRow("scan of a constraint not there")
        << "$constrain\n atoms: 1,2\n distance: 1,2,1.5\n$scan\n 2: 1.5,3.0,10\n$end\n"
        << "$scan names constraint 2, but $constrain has 1 distances, angles or dihedrals";
    // Two ranges in $scan are refused, since one curve shows one coordinate.
    QTest::newRow("two scans")
        << "$constrain\n distance: 1,2,1.5\n angle: 1,2,3,110\n$scan\n 1: 1.5,3,5\n 2: 110,130,5\n"
        << "the input scans 2 coordinates one after the other; a curve is drawn for one";
    // Atom numbers in the text count from 1, so 0 is refused, with the offending field and line
    // quoted.
    QTest::newRow("atom 0") << "$constrain\n distance: 0,2,1.5\n$scan\n 1: 1.5,3,5\n"
                            << "$constrain: '0' is no atom number in '0,2,1.5'";
    // A dihedral needs 5 fields, 4 atoms and a value; only 4 are given here.
    QTest::newRow("three atoms for a dihedral") << "$constrain\n dihedral: 1,2,3,180\n$scan\n 1: 180,0,5\n"
                                                << "$constrain: '1,2,3,180' needs 4 atoms and a value";
    // A range needs exactly start, end and point count, each one a number.
    QTest::newRow("range without points") << "$constrain\n distance: 1,2,1.5\n$scan\n 1: 1.5,3.0\n"
                                          << "$scan: '1: 1.5,3.0' is not start,end,points";
    QTest::newRow("range no number") << "$constrain\n distance: 1,2,1.5\n$scan\n 1: 1.5,far,5\n"
                                     << "$scan: '1: 1.5,far,5' is not start,end,points";
    // A label that is not a constraint number makes the scan line unreadable.
    QTest::newRow("unreadable scan line") << "$constrain\n distance: 1,2,1.5\n$scan\n first: 1.5,3.0,5\n"
                                          << "$scan: cannot read 'first: 1.5,3.0,5'";
}

void TestScanResults::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    // Only the message is compared; the other fields of a refused setup are not checked.
    QCOMPARE(ScanResults::parse(text).error, error);
}

void TestScanResults::whatTheDialogWrites()
{
    // Every input the scan's own set-up writes reads back as the same scan.
    const Molecule m = butane();
    // Covers each kind, a dihedral end on either side of the start, and one request that gives a
    // fourth value.
    const std::vector<RelaxedScan::Request> requests{
        {carbonDihedral, -180, 37},
        {carbonDihedral, 60, 13, 0.25},
        {{RelaxedScan::Kind::Angle, {0, 1, 2}}, 130, 10},
        {{RelaxedScan::Kind::Distance, {2, 1}}, 2.5, 21},
    };
    for (const RelaxedScan::Request &request : requests) {
        const RelaxedScan::Input made = RelaxedScan::input(m, request);
        QCOMPARE(made.error, QString());
        const ScanResults::Setup setup = ScanResults::parse(made.text);
        QCOMPARE(setup.error, QString());
        QCOMPARE(int(setup.coordinate.kind), int(request.coordinate.kind));
        // Atoms are compared 0-based on both sides, unlike parse() above, which adds 1.
        QCOMPARE(setup.coordinate.atoms, request.coordinate.atoms);
        // The start is compared within 1e-4 because the text holds it to 4 decimals; ends such as
        // 2.5 and 130 print exactly to 4 decimals, so they compare directly.
        QVERIFY(std::abs(setup.start - made.start) < 1e-4);
        QCOMPARE(setup.end, request.end);
        QCOMPARE(setup.points, request.points);
    }
}

void TestScanResults::jobFolder_data()
{
    QTest::addColumn<QByteArray>("input"); // null: none
    QTest::addColumn<bool>("withLog");
    QTest::addColumn<QString>("error"); // "@": the job folder
    // An empty error means the job reads back whole.
    QTest::newRow("whole") << wholeTurn << true << "";
    // With a null array jobFolder() writes no input.inp, so no scan is known.
    QTest::newRow("no detailed input") << QByteArray() << true << "@/input.inp: no detailed input, so no scan";
    QTest::newRow("input without a scan")
        << QByteArray("$opt\n engine=lbfgs\n$end\n") << true << "@/input.inp: the input holds no $scan line";
    // The input reads correctly, but with no xtbscan.log the curve has no point.
    QTest::newRow("no frames yet") << wholeTurn << false << "@/xtbscan.log: not written (yet): the scan has no point";
    // Atom 20 here comes from 1-based text and is reported as 20, whereas the 0-based index 20 in
    // curveProblems is reported as 21; the message is prefixed by the log's path.
    QTest::newRow("atoms beyond the frames")
        << QByteArray("$constrain\n distance: 1,20,1.5\n$scan\n 1: 1.5,3,5\n") << true
        << "@/xtbscan.log: Frame 1: There is no atom 20: the structure has 14";
}

void TestScanResults::jobFolder()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, withLog);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // ::jobFolder picks the helper in the anonymous namespace, not this slot of the same name.
    const QString folder = ::jobFolder(dir, QStringLiteral("scan"), input, withLog);
    // A folder and its output file name the same job.
    for (const QString &path : {folder, folder + "/scan.out"}) {
        const ScanResults::Scan scan = ScanResults::read(JobResults::locate(path));
        // Each '@' in the expected message is replaced by the folder's path.
        QCOMPARE(scan.curve.error, QString(error).replace(QLatin1Char('@'), folder));
        // Rows that expect an error check nothing further.
        if (!error.isEmpty())
            continue;
        QCOMPARE(int(scan.curve.points.size()), 7);
        // SkipEmptyParts drops a trailing newline, leaving the header plus 7 data rows.
        const QStringList rows = ScanResults::csv(scan.curve).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows.first(), QStringLiteral("coordinate,energy,delta_kcal"));
        // From 180 on, continuous through syn to -180.
        QVERIFY2(rows[1].startsWith(QStringLiteral("180.0")) || rows[1].startsWith(QStringLiteral("179.9")),
                 qPrintable(rows[1]));
        // rows[4] is the fourth point, index 3: syn, near 0°, with 4.53 kcal/mol in the third
        // column.
        QVERIFY2(rows[4].section(QLatin1Char(','), 0, 0).toDouble() < 1, qPrintable(rows[4]));
        QVERIFY2(std::abs(rows[4].section(QLatin1Char(','), 2, 2).toDouble() - 4.53) < 0.01, qPrintable(rows[4]));
        // The axis title numbers atoms from 1 and ends with the unit.
        QCOMPARE(ScanResults::axisTitle(scan.setup.coordinate), QStringLiteral("Dihedral 1-2-3-4 (°)"));
    }
}

void TestScanResults::fifosAreNotOpened()
{
    // A FIFO in the place of the input or the frames would wait for a writer for good.
    QTemporaryDir dir;
    // No input.inp is written here, so the FIFO can take its name.
    const QString noInput = ::jobFolder(dir, QStringLiteral("pipein"), QByteArray(), true);
    // mkfifo returns 0 on success, and mode 0600 gives read and write access to the owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(noInput + "/input.inp").constData(), 0600), 0);
    QCOMPARE(ScanResults::read(JobResults::locate(noInput)).curve.error,
             noInput + "/input.inp: not a regular file but a FIFO (named pipe)");
    // This job has a readable input but its log is a FIFO, so the error comes from reading the
    // frames.
    const QString noLog = ::jobFolder(dir, QStringLiteral("pipelog"), wholeTurn, false);
    QCOMPARE(::mkfifo(QFile::encodeName(noLog + "/xtbscan.log").constData(), 0600), 0);
    const QString error = ScanResults::read(JobResults::locate(noLog)).curve.error;
    // Only the start and end of the message are fixed; the text between them is not checked.
    QVERIFY2(error.startsWith(noLog + "/xtbscan.log") &&
                 error.endsWith("xtbscan.log cannot be read: not a regular file but a FIFO (named pipe)"),
             qPrintable(error));
}

// Runs the slots without a GUI application; the moc include supplies the Q_OBJECT code for the
// class declared here.
QTEST_GUILESS_MAIN(TestScanResults)
#include "tst_scanresults.moc"
