/*
 * Tests three parts of the job output monitor: the tail reader that turns a job's output file into
 * the text shown, the path rule that names the watched file for a job, and the main window's timer
 * that polls that file. The tail rows write bytes to a temporary file. Each result from readTail
 * is checked against the expected text and against tailOfBytes on the same bytes, so the chunked
 * file read and the in-memory version must agree. The window tests call display_job_content on a
 * job list item and wait for textEdit_3 and update_timer to change.
 */
#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include "app/mainwindow.h"
#include "jobs/model/outputpath.h"
#include "jobs/results/tailreader.h"
#include "testsupport.h"

namespace {

QByteArray numberedLines(int count, const char *lineEnd = "\n")
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "line " + QByteArray::number(i) + lineEnd;
    return bytes;
}

QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("job.out"));
    QFile file(path);
    // An empty path comes back when the file cannot be opened. Otherwise the QFile closes as it
    // leaves scope at the return, so the bytes are written out before the caller reads the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(bytes);
    return path;
}

} // namespace

class TestOutputMonitor : public QObject
{
    Q_OBJECT
private slots:
    void tail_data();
    void tail();
    void tailAgreesWithWholeFileAcrossChunks_data();
    void tailAgreesWithWholeFileAcrossChunks();
    void scanStopsAtItsLimit();
    void missingFileIsAnError();
    void watchedFilePath_data();
    void watchedFilePath();
    void monitorFollowsGrowingFile();
    void clickReplacesTimer();
};

void TestOutputMonitor::tail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // Each row pairs raw file bytes with the text the monitor should show: at most the last 40
    // lines, every line end as LF, and bad UTF-8 as U+FFFD.
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("fewer than 40 lines shown whole") << numberedLines(3) << QString::fromLatin1(numberedLines(3));
    QTest::newRow("exactly 40 lines shown whole") << numberedLines(40) << QString::fromLatin1(numberedLines(40));
    QTest::newRow("41 lines drop the first") << numberedLines(41) << QString::fromLatin1(numberedLines(41).mid(7));
    QTest::newRow("last line without line end") << QByteArray("a\nb") << QStringLiteral("a\nb");
    QTest::newRow("CR LF read as LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n");
    QTest::newRow("lone CR read as LF") << QByteArray("a\rb\r") << QStringLiteral("a\nb\n");
    // The expected texts use LF, so a CR LF counts as one line end, both toward the 40 and in the
    // output.
    QTest::newRow("CR LF counts once among 41 lines")
        << numberedLines(41, "\r\n") << QString::fromLatin1(numberedLines(41).mid(7));
    QTest::newRow("lone CR lines count among 41")
        << numberedLines(41, "\r") << QString::fromLatin1(numberedLines(41).mid(7));
    // LF followed by CR is two line ends, which leaves an empty line between a and b.
    QTest::newRow("LF CR is two line ends") << QByteArray("a\n\rb") << QStringLiteral("a\n\nb");
    // 45 bare LFs are 45 empty lines, and only the last 40 of them remain.
    QTest::newRow("only line ends") << QByteArray(45, '\n') << QString(40, QLatin1Char('\n'));
    QTest::newRow("invalid UTF-8 becomes U+FFFD")
        << QByteArray("ok \xff\xfe end\n") << (QStringLiteral("ok ") + QChar(0xFFFD) + QChar(0xFFFD) + " end\n");
    // The lone CR still becomes LF, and the unfinished trailing byte turns into a single U+FFFD.
    QTest::newRow("sequence cut off at the end") << QByteArray("a\r\xcb") << (QStringLiteral("a\n") + QChar(0xFFFD));
    QTest::newRow("valid UTF-8 kept") << QByteArray("\xc3\xa9nergie\n") << QString::fromUtf8("\xc3\xa9nergie\n");
    const QByteArray limit(TailReader::maxLineChars, 'a');
    QTest::newRow("line at the display limit kept whole") << limit + "\n" << QString::fromLatin1(limit + "\n");
    // A line of limit+2 characters keeps limit characters, followed by cutMarker given the line's
    // full length, not the number of characters dropped.
    QTest::newRow("line over the limit cut and marked")
        << limit + "bc\nz" << QString::fromLatin1(limit) + TailReader::cutMarker(limit.size() + 2) + "\nz";
    // maxLineChars+1 two-byte characters are 2·maxLineChars+2 bytes. The cut keeps maxLineChars
    // characters, not bytes, while the marker gets the byte length wide.size().
    const QByteArray wide = QByteArray("\xc3\xa9").repeated(TailReader::maxLineChars + 1);
    QTest::newRow("two-byte characters cut by characters")
        << wide << QString(TailReader::maxLineChars, QChar(0xe9)) + TailReader::cutMarker(wide.size());
    QByteArray megabyteLines;
    for (int i = 0; i < 41; ++i)
        megabyteLines += QByteArray(1024 * 1024, char('a' + i % 26)) + "\r\n";
    QString megabyteTail;
    for (int i = 1; i < 41; ++i)
        megabyteTail += QString(TailReader::maxLineChars, QLatin1Char(char('a' + i % 26))) +
                        TailReader::cutMarker(1024 * 1024) + "\n";
    QTest::newRow("41 lines of 1 MB: 40 cut lines") << megabyteLines << megabyteTail;
    QTest::newRow("byte-order mark inside the tail kept")
        << (numberedLines(41) + "\xef\xbb\xbfx\n")
        << (QString::fromLatin1(numberedLines(41).mid(14)) + QChar(0xFEFF) + "x\n");
}

void TestOutputMonitor::tail()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = writeFile(dir, bytes);
    const TailReader::Result result = TailReader::readTail(path);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.text, expected);
    QCOMPARE(TailReader::tailOfBytes(bytes), expected);
}

void TestOutputMonitor::tailAgreesWithWholeFileAcrossChunks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Line ends placed around the 64 KiB chunk boundary, where a CR LF can be
    // split between two reads.
    const int chunk = 64 * 1024;
    for (int shift : {-2, -1, 0, 1, 2}) {
        QByteArray bytes(chunk * 2, 'x');
        // In 128 KiB of 'x', crlf is 65536+shift. At shift 0 the CR is the last byte before offset
        // 65536 and the LF sits on it; the other shifts slide the pair across that boundary.
        const int crlf = bytes.size() - chunk + shift;
        // The 39 LFs, one every 50 bytes back from the last byte, plus the CR LF make 40 line ends
        // and so 40 lines. Read as two ends, the CR LF would add an empty line, making 41, and the
        // first line would leave the tail.
        for (int i = 0; i < 39; ++i)
            bytes[bytes.size() - 1 - i * 50] = '\n';
        bytes[crlf - 1] = '\r';
        bytes[crlf] = '\n';
        QTest::newRow(qPrintable(QStringLiteral("CR LF at boundary %1").arg(shift))) << bytes;
    }
    QByteArray longLines;
    // Sixty lines of 5000 to 5059 characters cycle through CR LF, lone CR and LF. That is about
    // 300 KB, so line ends of every kind fall in several chunks.
    for (int i = 0; i < 60; ++i)
        longLines += QByteArray(5000 + i, 'a' + i % 26) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    QTest::newRow("long mixed lines") << longLines;
}

void TestOutputMonitor::tailAgreesWithWholeFileAcrossChunks()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const TailReader::Result result = TailReader::readTail(writeFile(dir, bytes));
    QVERIFY(result.ok);
    // tailOfBytes over the whole content is the reference that the chunked file read must match.
    QCOMPARE(result.text, TailReader::tailOfBytes(bytes));
}

void TestOutputMonitor::scanStopsAtItsLimit()
{
    // One line longer than the scan may go: what was scanned is shown, marked.
    QTemporaryDir dir;
    // The file is 3012 bytes: "first\n", 3000 x's, then "\nlast\n".
    const QString path = writeFile(dir, "first\n" + QByteArray(3000, 'x') + "\nlast\n");
    const TailReader::Result result = TailReader::readTail(path, 40, 1000, 64, 100);
    QVERIFY(result.ok);
    // Scanning 1000 bytes back from the end reaches "\nlast\n" (6 bytes) and 994 x's. The x line
    // shows 100 characters, and its marker counts the 994 bytes scanned, not the full 3000.
    // earlierPartMarker stands for everything before the scan.
    QCOMPARE(result.text, TailReader::earlierPartMarker() + QString(100, QLatin1Char('x')) +
                              TailReader::cutMarker(994) + "\nlast\n");
}

void TestOutputMonitor::missingFileIsAnError()
{
    QTemporaryDir dir;
    // The missing directory makes the read fail: ok is false and error must carry a message.
    const TailReader::Result result = TailReader::readTail(dir.filePath(QStringLiteral("nope/nope.out")));
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
}

void TestOutputMonitor::watchedFilePath_data()
{
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("expected");
    // The watched file is jobName/jobName.out inside the structure file's folder. An empty field
    // yields a relative path, and the job name is used as it stands, spaces included.
    QTest::newRow("structure folder") << "/data/mol/benzene.xyz"
                                      << "job_1"
                                      << "/data/mol/job_1/job_1.out";
    QTest::newRow("empty field is relative") << ""
                                             << "job_1"
                                             << "job_1/job_1.out";
    QTest::newRow("file in the root") << "/water.xyz"
                                      << "j"
                                      << "/j/j.out";
    QTest::newRow("status line as job name") << "/d/w.xyz"
                                             << "Batch job canceled"
                                             << "/d/Batch job canceled/Batch job canceled.out";
}

void TestOutputMonitor::watchedFilePath()
{
    QFETCH(QString, fullPath);
    QFETCH(QString, jobName);
    QFETCH(QString, expected);
    QCOMPARE(OutputPath::watchedFile(fullPath, jobName), expected);
}

void TestOutputMonitor::monitorFollowsGrowingFile()
{
    QTemporaryDir dir;
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    // The structure path and the job item together name dir/job_1/job_1.out, the file the monitor
    // reads.
    ui.lineEdit_18->setText(dir.filePath(QStringLiteral("water.xyz")));
    ui.listWidget_2->addItem(QStringLiteral("job_1"));
    ui.textEdit_3->setPlainText(QStringLiteral("before"));
    ui.display_job_content(ui.listWidget_2->item(0));

    // No file yet: the monitor keeps what it had while the timer goes on.
    QTest::qWait(1300);
    QCOMPARE(ui.textEdit_3->toPlainText(), QStringLiteral("before"));
    QVERIFY(ui.update_timer && ui.update_timer->isActive());

    QDir(dir.path()).mkpath(QStringLiteral("job_1"));
    QFile out(dir.filePath(QStringLiteral("job_1/job_1.out")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(numberedLines(10));
    out.flush();
    // QTRY polls for up to 3 s until the timer has picked up the new file.
    QTRY_COMPARE_WITH_TIMEOUT(ui.textEdit_3->toPlainText(), QString::fromLatin1(numberedLines(10)), 3000);

    out.write(numberedLines(50));
    out.flush();
    // After the append the file holds 60 lines, so the expected text is the last 40 of them.
    const QString expected = TailReader::tailOfBytes(numberedLines(10) + numberedLines(50));
    QTRY_COMPARE_WITH_TIMEOUT(ui.textEdit_3->toPlainText(), expected, 3000);
    // characterCount includes the document's final paragraph separator, so characterCount()-1 is
    // the end of the text, where the cursor must be left.
    QCOMPARE(ui.textEdit_3->textCursor().position(), ui.textEdit_3->document()->characterCount() - 1);
}

void TestOutputMonitor::clickReplacesTimer()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    ui.listWidget_2->addItem(QStringLiteral("a"));
    ui.display_job_content(ui.listWidget_2->item(0));
    // The QPointer becomes null once the first timer is deleted.
    QPointer<QTimer> first = ui.update_timer;
    ui.display_job_content(ui.listWidget_2->item(0));
    // A second click must either put a new timer in update_timer or already have deleted the
    // first; a first timer that survives must at least be stopped.
    QVERIFY(ui.update_timer != first || first.isNull());
    QVERIFY(first.isNull() || !first->isActive());
    // QTRY runs the event loop until the first timer is gone, so its deletion may be deferred but
    // must happen.
    QTRY_VERIFY(first.isNull());
    // After two clicks the central widget still has four QTimer children, so repeat clicks leave
    // no extra timers behind.
    QCOMPARE(ui.centralwidget->findChildren<QTimer *>().size(), 4); // three readouts and one monitor
}

QTEST_MAIN(TestOutputMonitor)
#include "tst_outputmonitor.moc"
