#include <QtTest>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/appinfo.h"

// Runs the built program as a user would, with command-line options only;
// every case ends by itself before a window would open.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void options_data();
    void options();
};

void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString version = QStringLiteral("tessora %1\n").arg(QLatin1String(AppInfo::version));
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << "Usage: "
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << "-v, --version"
                        << "";
    QTest::newRow("--help without a display") << QStringList{"--help"} << true << 0 << "-h, --help"
                                              << "";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << version << "";
    QTest::newRow("-v without a display") << QStringList{"-v"} << true << 0 << version << "";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << false << 0 << "-platform"
                                << "";
    QTest::newRow("after a Qt option") << QStringList{"-platform", "offscreen", "--version"} << false << 0 << version
                                       << "";
    QTest::newRow("unknown long option") << QStringList{"--bogus"} << false << 2 << ""
                                         << "tessora: Unknown option 'bogus'.\nTry 'tessora --help'";
    QTest::newRow("unknown short option") << QStringList{"-x"} << false << 2 << ""
                                          << "tessora: Unknown option 'x'.\n";
    QTest::newRow("unknown option after a Qt option")
        << QStringList{"-platform", "offscreen", "--verbose"} << false << 2 << ""
        << "Unknown option 'verbose'.";
    QTest::newRow("unknown option beside --help") << QStringList{"--help", "--bogus"} << false << 2 << ""
                                                  << "Unknown option 'bogus'.";
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withoutDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A runtime folder of its own keeps Qt's note about a missing one off standard error.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    if (withoutDisplay)
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TESSORA_EXECUTABLE), arguments);
    QVERIFY2(program.waitForFinished(60000), "the program did not end by itself");
    const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == exitCode,
             qPrintable(QStringLiteral("exit %1, stderr: %2").arg(program.exitCode()).arg(stdErr)));
    if (out.isEmpty())
        QCOMPARE(stdOut, QString());
    else
        QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    if (err.isEmpty())
        QCOMPARE(stdErr, QString());
    else
        QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
