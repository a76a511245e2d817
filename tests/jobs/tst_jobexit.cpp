#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>

#include "app/mainwindow.h"
#include "jobs/processhandle.h"
#include "jobtestsupport.h"
#include "testsupport.h"

using namespace JobTest;

namespace {

const char *childVariable = "TESSORA_JOBEXIT_FOLDER";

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

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return runApplication(argc, argv, qEnvironmentVariable(childVariable));
    QApplication app(argc, argv);
    TestJobExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_jobexit.moc"
