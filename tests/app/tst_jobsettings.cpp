/*
 * Tests the backend choice in the Jobs menu and the job settings dialog against a settings.ini
 * kept in the process's working directory. init moves the working directory into a QTemporaryDir
 * and deletes settings.ini, so each test starts with no file; cleanup moves back. The tests write
 * the file directly through QSettings or writeFile, then check what the window or dialog shows.
 * They also read what was saved through JobSettings and raw QSettings. Both "Test" button tests
 * first provoke an error from a scheduler that cannot be reached, then start a local SlurmCluster
 * or SgeCell and skip when it will not start.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/jobsettingsdialog.h"
#include "app/mainwindow.h"
#include "jobs/jobtestsupport.h"
#include "jobs/model/jobsettings.h"
#include "jobs/sgecell.h"
#include "jobs/slurmcluster.h"
#include "testsupport.h"

// The Jobs menu and the "Job settings..." dialog through the real window,
// with settings.ini in a temporary working directory.
using JobTest::writeFile;

class TestJobSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuChoiceIsStoredAndShown_data();
    void menuChoiceIsStoredAndShown();
    void dialogSavesCheckedValues_data();
    void dialogSavesCheckedValues();
    void testButtonShowsPartitionsOrError();
    void gridEnginePageKeepsItsOwnKeys();
    void testButtonShowsGridEngineQueuesOrError();

private:
    // One temporary directory for the whole run, created with the test object. init deletes only
    // settings.ini from it between tests.
    QTemporaryDir m_dir;
    // The working directory from before init, restored in cleanup.
    QString m_saved;
};

void TestJobSettings::init()
{
    m_saved = QDir::currentPath();
    // If the directory cannot be entered, the test function fails here rather than writing into
    // the real working directory.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // No error if the file does not exist; the next test still starts without it.
    QFile::remove(QStringLiteral("settings.ini"));
}

void TestJobSettings::cleanup()
{
    QDir::setCurrent(m_saved);
}

void TestJobSettings::menuChoiceIsStoredAndShown_data()
{
    // The second column is the value expected under job_backend in settings.ini.
    QTest::addColumn<QString>("choice"); // the action's object name
    QTest::addColumn<QString>("backend");
    QTest::newRow("SLURM") << "actionRun_on_SLURM_cluster"
                           << "slurm";
    QTest::newRow("Grid Engine") << "actionRun_on_Grid_Engine_cluster"
                                 << "sge";
}

void TestJobSettings::menuChoiceIsStoredAndShown()
{
    QFETCH(QString, choice);
    QFETCH(QString, backend);
    TestSupport::Window window;
    Ui_MainWindow &ui = *window.ui;
    const QList<QAction *> choices = {ui.actionRun_on_this_computer, ui.actionRun_on_SLURM_cluster,
                                      ui.actionRun_on_Grid_Engine_cluster};
    // Exactly the one named is marked.
    auto marked = [&choices] {
        QStringList names;
        for (QAction *action : choices) {
            if (action->isChecked())
                names << action->objectName();
        }
        return names;
    };
    // With no settings.ini, the window starts on the "this computer" choice.
    QCOMPARE(marked(), QStringList{"actionRun_on_this_computer"});
    QAction *chosen = window.mainWindow->findChild<QAction *>(choice);
    QVERIFY(chosen);
    chosen->trigger();
    // Triggering the action must store the backend at once, not only change the check mark.
    QCOMPARE(JobSettings::backend(), backend);
    QCOMPARE(marked(), QStringList{choice});

    // Changed outside the program: the menu shows the file's value when it opens.
    QSettings(QStringLiteral("settings.ini"), QSettings::IniFormat).setValue("job_backend", "local");
    // The temporary QSettings is destroyed at the end of the statement before this one, which
    // writes the value to disk. Emitting aboutToShow directly stands in for opening the menu
    // without showing it.
    emit ui.menuJobs->aboutToShow();
    QCOMPARE(marked(), QStringList{"actionRun_on_this_computer"});
    QSettings(QStringLiteral("settings.ini"), QSettings::IniFormat).setValue("job_backend", backend);
    emit ui.menuJobs->aboutToShow();
    QCOMPARE(marked(), QStringList{choice});
    // A value no backend has runs jobs here, and the menu says so.
    QSettings(QStringLiteral("settings.ini"), QSettings::IniFormat).setValue("job_backend", "pbs");
    // "pbs" matches no action, so the menu falls back to local running.
    emit ui.menuJobs->aboutToShow();
    QCOMPARE(marked(), QStringList{"actionRun_on_this_computer"});

    // A new window remembers the choice.
    chosen->trigger();
    // A second window reads the file on construction and must check the stored choice alone.
    TestSupport::Window again;
    QVERIFY(again.mainWindow->findChild<QAction *>(choice)->isChecked());
    QVERIFY(!again.ui->actionRun_on_this_computer->isChecked());
}

void TestJobSettings::dialogSavesCheckedValues_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // When not empty, this is the text the dialog's message label must start with after a refused
    // save.
    QTest::addColumn<QString>("problem"); // empty: saved
    QTest::newRow("time limit") << "timeLimit"
                                << "1-12:00:00"
                                << "";
    // A SLURM time limit must be in clock form; for example, "1-12:00:00" is saved but "2 hours"
    // is refused.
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
    // Grid Engine's page: its own rule for a time limit and its own names.
    QTest::newRow("Grid Engine time limit") << "sgeTimeLimit"
                                            << "2:00:00"
                                            << "";
    // The Grid Engine page takes plain seconds ("90") or hours:minutes:seconds. It refuses "1:30"
    // and SLURM's day form.
    QTest::newRow("Grid Engine seconds") << "sgeTimeLimit"
                                         << "90"
                                         << "";
    QTest::newRow("Grid Engine minutes:seconds") << "sgeTimeLimit"
                                                 << "1:30"
                                                 << "Grid Engine: Time limit";
    QTest::newRow("Grid Engine: SLURM's days") << "sgeTimeLimit"
                                              << "1-12:00:00"
                                              << "Grid Engine: Time limit";
    QTest::newRow("queue") << "sgeQueue"
                           << "all.q"
                           << "";
    QTest::newRow("queue with blank") << "sgeQueue"
                                      << "all q"
                                      << "Grid Engine: Queue";
    QTest::newRow("project with blank") << "sgeProject"
                                        << "chem lab"
                                        << "Grid Engine: Project";
    QTest::newRow("parallel environment") << "sgeParallelEnvironment"
                                          << "mpi"
                                          << "";
    QTest::newRow("parallel environment with blank") << "sgeParallelEnvironment"
                                                     << "s mp"
                                                     << "Grid Engine: Parallel environment";
    QTest::newRow("Grid Engine host") << "sgeHost"
                                      << "me@login.example.org"
                                      << "";
    // A host starting with '-' is refused.
    QTest::newRow("Grid Engine host as an option") << "sgeHost"
                                                   << "-oProxyCommand=x"
                                                   << "Grid Engine: Cluster host";
    // Each page has its own lower bound for the poll interval: 5 is refused on the SLURM page and
    // 50 on the Grid Engine page.
    QTest::newRow("Grid Engine poll too often") << "sgePollInterval"
                                                << "50"
                                                << "Grid Engine: Poll interval";
    QTest::newRow("Grid Engine unclosed quote") << "sgeExtraOptions"
                                                << "-l \"h_vmem=4G"
                                                << "Grid Engine: Further qsub options";
}

void TestJobSettings::dialogSavesCheckedValues()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, problem);
    JobSettingsDialog dialog;
    // The field is looked up by object name. A name that is wrong gives a null pointer here.
    dialog.findChild<QLineEdit *>(field)->setText(value);
    // Every row also sets a two-line prologue, to check that line breaks survive the round trip
    // through the file.
    dialog.findChild<QPlainTextEdit *>("prologue")->setPlainText("module load xtb\nexport OMP_STACKSIZE=1G");
    // Calling accept() directly runs the dialog's validation. The dialog closes as Accepted only
    // if every value passes.
    dialog.accept();
    const QString message = dialog.findChild<QLabel *>("message")->text();
    if (problem.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(message.isEmpty());
        // Everything comes back as it was saved, the prologue's lines included.
        JobSettingsDialog reopened;
        QCOMPARE(reopened.findChild<QLineEdit *>(field)->text(), value);
        // The prologue typed on the first page is stored under the "slurm" cluster.
        QCOMPARE(JobSettings::cluster("slurm").prologue, QStringLiteral("module load xtb\nexport OMP_STACKSIZE=1G"));
    } else {
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        QVERIFY2(message.startsWith(problem), qPrintable(message));
        // init removed the file, so its absence shows that a refused save writes nothing at all.
        QVERIFY(!QFile::exists(QStringLiteral("settings.ini")));
    }
}

void TestJobSettings::testButtonShowsPartitionsOrError()
{
    // A controller that does not answer: the error, in the dialog.
    const QByteArray savedConf = qgetenv("SLURM_CONF");
    // A scheduler config whose controller is localhost on port 1, so the query fails fast with the
    // client's own error.
    QFile dead(m_dir.filePath("dead.conf"));
    QVERIFY(dead.open(QIODevice::WriteOnly));
    dead.write("ClusterName=dead\nSlurmctldHost=localhost(127.0.0.1)\nSlurmctldPort=1\n"
               "NodeName=n CPUs=1\nPartitionName=p Nodes=n\n");
    dead.close();
    // SLURM_CONF redirects the scheduler commands run by the dialog to this file.
    qputenv("SLURM_CONF", dead.fileName().toLocal8Bit());
    {
        JobSettingsDialog dialog;
        auto *message = dialog.findChild<QLabel *>("message");
        dialog.findChild<QPushButton *>("testButton")->click();
        // qWaitFor keeps processing events while the query runs, for up to 60 s.
        QVERIFY(QTest::qWaitFor([&] { return message->text().startsWith("The cluster did not answer"); }, 60000));
        // The client's own error text must appear in the dialog, not just a generic failure.
        QVERIFY2(message->text().contains("Unable to contact slurm controller"), qPrintable(message->text()));
    }
    // start() returns an empty string on success, or a reason that becomes the skip message.
    SlurmCluster cluster;
    const QString skip = cluster.start();
    if (!skip.isEmpty()) {
        // QSKIP returns from the function, so the saved SLURM_CONF is restored first.
        qputenv("SLURM_CONF", savedConf);
        QSKIP(qPrintable(skip));
    }
    JobSettingsDialog dialog;
    auto *message = dialog.findChild<QLabel *>("message");
    dialog.findChild<QPushButton *>("testButton")->click();
    QVERIFY(QTest::qWaitFor([&] { return message->text().startsWith("Partitions"); }, 30000));
    // The partition listing from the started cluster must reach the label.
    QVERIFY2(message->text().contains("debug* up infinite 1 idle"), qPrintable(message->text()));
    cluster.stop();
    qputenv("SLURM_CONF", savedConf);
}

// The file holds keys the dialog does not manage, in the general section and in both scheduler
// groups. The test checks that saving rewrites only the dialog's own keys.
void TestJobSettings::gridEnginePageKeepsItsOwnKeys()
{
    // A file written by hand, with keys the dialog does not know.
    writeFile("settings.ini", "[General]\nxtb_path=/usr/bin\njob_backend=sge\nfavourite=blue\n"
                              "[slurm]\npartition=debug\nreservation=night\n"
                              "[sge]\nqueue=all.q\nproject=chem\ntime_limit=0:30:00\nparallel_environment=mpi\n"
                              "host=me@login\nprologue=module load xtb\ncomment=keep me\n");
    JobSettingsDialog dialog;
    // The page of the chosen scheduler comes first.
    auto *tabs = dialog.findChild<QTabWidget *>("schedulers");
    // job_backend=sge makes the Grid Engine page the current tab when the dialog opens.
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("sge"));
    // The SLURM page still loads its own group while the other page is shown.
    QCOMPARE(dialog.findChild<QLineEdit *>("partition")->text(), QStringLiteral("debug"));
    QCOMPARE(dialog.findChild<QLineEdit *>("sgeQueue")->text(), QStringLiteral("all.q"));
    QCOMPARE(dialog.findChild<QLineEdit *>("sgeProject")->text(), QStringLiteral("chem"));
    QCOMPARE(dialog.findChild<QLineEdit *>("sgeTimeLimit")->text(), QStringLiteral("0:30:00"));
    QCOMPARE(dialog.findChild<QLineEdit *>("sgeParallelEnvironment")->text(), QStringLiteral("mpi"));
    QCOMPARE(dialog.findChild<QLineEdit *>("sgeHost")->text(), QStringLiteral("me@login"));
    QCOMPARE(dialog.findChild<QPlainTextEdit *>("sgePrologue")->toPlainText(), QStringLiteral("module load xtb"));
    // Grid Engine's page has no partition, SLURM's no parallel environment.
    QVERIFY(!tabs->widget(0)->findChild<QLineEdit *>("sgeParallelEnvironment"));
    QVERIFY(!tabs->currentWidget()->findChild<QLineEdit *>("partition"));

    dialog.findChild<QLineEdit *>("sgeQueue")->setText("short.q");
    // Clearing a field is allowed. It is expected to come back as the default below, not as an
    // empty value.
    dialog.findChild<QLineEdit *>("sgeParallelEnvironment")->clear();
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QSettings ini(QStringLiteral("settings.ini"), QSettings::IniFormat);
    // Keys unknown to the dialog survive the save in every section.
    QCOMPARE(ini.value("favourite").toString(), QStringLiteral("blue"));
    QCOMPARE(ini.value("slurm/reservation").toString(), QStringLiteral("night"));
    QCOMPARE(ini.value("sge/comment").toString(), QStringLiteral("keep me"));
    QCOMPARE(ini.value("job_backend").toString(), QStringLiteral("sge"));
    const JobSettings::Cluster sge = JobSettings::cluster("sge");
    QCOMPARE(sge.queue, QStringLiteral("short.q"));
    // The file's "project" key comes back in the cluster's account field.
    QCOMPARE(sge.account, QStringLiteral("chem"));
    QCOMPARE(sge.timeLimit, QStringLiteral("0:30:00"));
    QCOMPARE(sge.host, QStringLiteral("me@login"));
    // An emptied parallel environment is the default one again.
    QCOMPARE(sge.parallelEnvironment, QStringLiteral("smp"));
    // The SLURM partition saved earlier is returned as the "slurm" cluster's queue.
    QCOMPARE(JobSettings::cluster("slurm").queue, QStringLiteral("debug"));
}

void TestJobSettings::testButtonShowsGridEngineQueuesOrError()
{
    // Writes a minimal settings file with the given host, clicks Test, and waits up to 60 s for
    // the message to stop starting with "Asking". It returns the final message, or a fixed text on
    // timeout so the checks below fail with a readable value.
    auto ask = [](const QString &host) {
        writeFile("settings.ini", "[General]\njob_backend=sge\n[sge]\nhost=" + host.toUtf8() + "\n");
        JobSettingsDialog dialog;
        auto *message = dialog.findChild<QLabel *>("message");
        dialog.findChild<QPushButton *>("testButton")->click();
        if (!QTest::qWaitFor([&] { return !message->text().startsWith("Asking"); }, 60000))
            return QStringLiteral("no answer in time");
        return message->text();
    };
    // Over ssh to a host that does not exist: ssh's own words.
    const QString noHost = ask(QStringLiteral("tessora-no-such-host.invalid"));
    QVERIFY2(noHost.startsWith("The cluster did not answer"), qPrintable(noHost));
    QVERIFY2(noHost.contains("tessora-no-such-host.invalid"), qPrintable(noHost));

    // start() returns an empty string on success, or the reason to skip.
    SgeCell cell;
    const QString skip = cell.start();
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    // With the host left empty, the queues come from the cell just started.
    const QString answer = ask(QString());
    QVERIFY2(answer.startsWith("Queues (qstat -g c):\n"), qPrintable(answer));
    // The word boundaries make all.q match only as a whole queue name, not as part of a longer
    // one.
    QVERIFY2(answer.contains(QRegularExpression("\\ball\\.q\\b")), qPrintable(answer));
}

QTEST_MAIN(TestJobSettings)
#include "tst_jobsettings.moc"
