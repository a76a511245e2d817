#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/jobsettingsdialog.h"
#include "app/mainwindow.h"
#include "jobs/model/jobsettings.h"
#include "jobs/slurmcluster.h"
#include "testsupport.h"

// The Jobs menu and the "Job settings..." dialog through the real window,
// with settings.ini in a temporary working directory.
class TestJobSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuChoiceIsStoredAndShown();
    void dialogSavesCheckedValues_data();
    void dialogSavesCheckedValues();
    void testButtonShowsPartitionsOrError();

private:
    QTemporaryDir m_dir;
    QString m_saved;
};

void TestJobSettings::init()
{
    m_saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QFile::remove(QStringLiteral("settings.ini"));
}

void TestJobSettings::cleanup()
{
    QDir::setCurrent(m_saved);
}

void TestJobSettings::menuChoiceIsStoredAndShown()
{
    TestSupport::Window window;
    Ui_MainWindow &ui = *window.ui;
    QVERIFY(ui.actionRun_on_this_computer->isChecked());
    ui.actionRun_on_SLURM_cluster->trigger();
    QCOMPARE(JobSettings::backend(), QStringLiteral("slurm"));
    QVERIFY(!ui.actionRun_on_this_computer->isChecked());

    // Changed outside the program: the menu shows the file's value when it opens.
    QSettings(QStringLiteral("settings.ini"), QSettings::IniFormat).setValue("job_backend", "local");
    emit ui.menuJobs->aboutToShow();
    QVERIFY(ui.actionRun_on_this_computer->isChecked());
    QVERIFY(!ui.actionRun_on_SLURM_cluster->isChecked());

    // A new window remembers the choice.
    ui.actionRun_on_SLURM_cluster->trigger();
    TestSupport::Window again;
    QVERIFY(again.ui->actionRun_on_SLURM_cluster->isChecked());
}

void TestJobSettings::dialogSavesCheckedValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("problem"); // empty: saved
    QTest::newRow("time limit") << "timeLimit"
                                << "1-12:00:00"
                                << "";
    QTest::newRow("bad time limit") << "timeLimit"
                                    << "2 hours"
                                    << "Time limit";
    QTest::newRow("limit") << "maxParallelJobs"
                           << "2"
                           << "";
    QTest::newRow("negative limit") << "maxParallelJobs"
                                    << "-1"
                                    << "Jobs at once";
    QTest::newRow("words for a limit") << "maxParallelJobs"
                                       << "two"
                                       << "Jobs at once";
    QTest::newRow("poll too often") << "pollInterval"
                                    << "5"
                                    << "Poll interval";
    QTest::newRow("unclosed quote") << "extraOptions"
                                    << "--comment='x"
                                    << "Further sbatch options";
    QTest::newRow("partition with blank") << "partition"
                                          << "a b"
                                          << "Partition";
}

void TestJobSettings::dialogSavesCheckedValues()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    JobSettingsDialog dialog;
    dialog.findChild<QLineEdit *>(field)->setText(value);
    dialog.findChild<QPlainTextEdit *>("prologue")->setPlainText("module load xtb\nexport OMP_STACKSIZE=1G");
    dialog.accept();
    const QString message = dialog.findChild<QLabel *>("message")->text();
    if (problem.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(message.isEmpty());
        // Everything comes back as it was saved, the prologue's lines included.
        JobSettingsDialog reopened;
        QCOMPARE(reopened.findChild<QLineEdit *>(field)->text(), value);
        QCOMPARE(JobSettings::slurm().prologue, QStringLiteral("module load xtb\nexport OMP_STACKSIZE=1G"));
    } else {
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        QVERIFY2(message.startsWith(problem), qPrintable(message));
        QVERIFY(!QFile::exists(QStringLiteral("settings.ini")));
    }
}

void TestJobSettings::testButtonShowsPartitionsOrError()
{
    // A controller that does not answer: the error, in the dialog.
    const QByteArray savedConf = qgetenv("SLURM_CONF");
    QFile dead(m_dir.filePath("dead.conf"));
    QVERIFY(dead.open(QIODevice::WriteOnly));
    dead.write("ClusterName=dead\nSlurmctldHost=localhost(127.0.0.1)\nSlurmctldPort=1\n"
               "NodeName=n CPUs=1\nPartitionName=p Nodes=n\n");
    dead.close();
    qputenv("SLURM_CONF", dead.fileName().toLocal8Bit());
    {
        JobSettingsDialog dialog;
        auto *message = dialog.findChild<QLabel *>("message");
        dialog.findChild<QPushButton *>("testButton")->click();
        QVERIFY(QTest::qWaitFor([&] { return message->text().startsWith("The cluster did not answer"); }, 60000));
        QVERIFY2(message->text().contains("Unable to contact slurm controller"), qPrintable(message->text()));
    }
    SlurmCluster cluster;
    const QString skip = cluster.start();
    if (!skip.isEmpty()) {
        qputenv("SLURM_CONF", savedConf);
        QSKIP(qPrintable(skip));
    }
    JobSettingsDialog dialog;
    auto *message = dialog.findChild<QLabel *>("message");
    dialog.findChild<QPushButton *>("testButton")->click();
    QVERIFY(QTest::qWaitFor([&] { return message->text().startsWith("Partitions"); }, 30000));
    QVERIFY2(message->text().contains("debug* up infinite 1 idle"), qPrintable(message->text()));
    cluster.stop();
    qputenv("SLURM_CONF", savedConf);
}

QTEST_MAIN(TestJobSettings)
#include "tst_jobsettings.moc"
