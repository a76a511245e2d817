#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include "app/mainwindow.h"
#include "jobs/jobtable.h"
#include "jobs/localbackend.h"
#include "jobs/processhandle.h"
#include "jobs/workdirguard.h"
#include "jobtestsupport.h"
#include "testsupport.h"

using namespace JobTest;

namespace {

const char *childVariable = "TESSORA_JOBEXIT_FOLDER";
const char *killedChildVariable = "TESSORA_JOBEXIT_KILLED_FOLDER";

// The application with one job started and recorded, waiting to be killed.
int runUntilKilled(int argc, char **argv, const QString &folder)
{
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow mainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&mainWindow);
    ui.lineEdit_18->setText(folder + "/mols/water.xyz");
    ui.lineEdit_2->setText(" wait " + folder + "/release > job_1.out");
    ui.pushButton_3->click();
    std::printf("started %d\n", TestSupport::jobPid(ui, ui.process_ids.value(QStringLiteral("job_1"))));
    std::fflush(stdout);
    return app.exec();
}

// The application as main() runs it, with one job started before the window
// is closed. The job (the stand-in xtb) runs until the test releases it.
int runApplication(int argc, char **argv, const QString &folder)
{
    TestSupport::initResources();
    QApplication app(argc, argv);
    QDir::setCurrent(folder);
    QMainWindow MainWindow;
    Ui_MainWindow ui;
    ui.setupUi(&MainWindow);
    MainWindow.show();

    ui.lineEdit_18->setText(folder + "/mols/water.xyz");
    ui.lineEdit_2->setText(" wait " + folder + "/release > job_1.out");
    ui.pushButton_3->click();
    const int pid = TestSupport::jobPid(ui, ui.process_ids.value(QStringLiteral("job_1")));
    if (!pid)
        return 2;
    QTimer::singleShot(0, &MainWindow, &QWidget::close);
    const int code = app.exec();
    std::printf("event loop returned, job running: %s\n", TestSupport::shellEnded(pid) ? "no" : "yes");
    std::fflush(stdout);
    ui.wait_for_watchers();
    std::printf("watchers returned, job running: %s\n", TestSupport::shellEnded(pid) ? "no" : "yes");
    std::fflush(stdout);
    return code;
}

} // namespace

class TestJobExit : public QObject
{
    Q_OBJECT

private slots:
    void processEndsOnlyAfterTheJob();
    void jobOfAKilledApplicationIsTakenUpAgain();
};

void TestJobExit::processEndsOnlyAfterTheJob()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("settings.ini"), "[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(tmp.filePath("mols/water.xyz"), water);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(app.waitForStarted());

    QByteArray output;
    while (!output.contains("event loop returned") && app.waitForReadyRead(30000))
        output += app.readAllStandardOutput();
    QVERIFY2(output.contains("event loop returned, job running: yes\n"), output.constData());

    // The window is gone and the loop has returned; the job holds the process.
    QVERIFY(!app.waitForFinished(300));
    QCOMPARE(app.state(), QProcess::Running);

    writeFile(tmp.filePath("release"), "");
    QVERIFY(app.waitForFinished(30000));
    output += app.readAllStandardOutput();
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    QVERIFY2(output.contains("watchers returned, job running: no\n"), output.constData());
    QCOMPARE(readFile(tmp.filePath("mols/job_1/job_1.out")), QByteArray("released\n"));
}

void TestJobExit::jobOfAKilledApplicationIsTakenUpAgain()
{
    QTemporaryDir tmp;
    writeFile(tmp.filePath("settings.ini"), "[General]\nxtb_path=" + standinXtbFolder().toUtf8() + "\n");
    writeFile(tmp.filePath("mols/water.xyz"), water);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(killedChildVariable), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(app.waitForStarted());
    QByteArray output;
    while (!output.contains("started ") && app.waitForReadyRead(30000))
        output += app.readAllStandardOutput();
    const QRegularExpressionMatch started = QRegularExpression("started (\\d+)\n").match(QString::fromUtf8(output));
    QVERIFY2(started.hasMatch(), output.constData());
    const int shell = started.captured(1).toInt();
    QVERIFY(shell > 0);
    ::kill(pid_t(app.processId()), SIGKILL);
    QVERIFY(app.waitForFinished(10000));
    QVERIFY(!TestSupport::shellEnded(shell));

    // A new start in the same folder finds the job in its history and watches it.
    WorkDirGuard cwd;
    QVERIFY(cwd.enter(tmp.path()));
    TestSupport::Window window;
    Ui_MainWindow &ui = *window.ui;
    auto taken = [&]() -> const Job * {
        for (JobId id : ui.jobTable->ids()) {
            const Job *job = ui.jobTable->find(id);
            if (job->schedulerId == QString::number(shell))
                return job;
        }
        return nullptr;
    };
    QTRY_VERIFY(taken());
    QCOMPARE(taken()->state, JobState::Running);
    QCOMPARE(ui.localBackend->activeCount(), std::size_t(1));

    writeFile(tmp.filePath("release"), "");
    QTRY_VERIFY_WITH_TIMEOUT(isEnded(taken()->state), 10000);
    QTRY_VERIFY(TestSupport::shellEnded(shell));
    // Its status went to the killed process; the output has no normal end of xtb.
    QCOMPARE(taken()->state, JobState::Lost);
    QCOMPARE(readFile(tmp.filePath("mols/job_1/job_1.out")), QByteArray("released\n"));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(killedChildVariable))
        return runUntilKilled(argc, argv, qEnvironmentVariable(killedChildVariable));
    if (qEnvironmentVariableIsSet(childVariable))
        return runApplication(argc, argv, qEnvironmentVariable(childVariable));
    QApplication app(argc, argv);
    TestJobExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jobexit.moc"
