/*
 * Checks desktop notifications end to end against a private session bus. initTestCase starts
 * dbus-daemon and puts its address in DBUS_SESSION_BUS_ADDRESS. It then claims the notification
 * service's name for a NotificationListener on a separately named connection, so whatever the
 * program sends on the session bus reaches that listener. Each test gets a fresh temporary working
 * folder, a settings.ini naming xtb's folder, a water structure and a new window that is never
 * shown; cleanup waits for local jobs and then frees these in the reverse order. The tests cover
 * the batch summary text, one job's notification and its status-bar echo, a single notice per
 * batch, the setting that silences notices, and the unanswered signal when no service owns the
 * name.
 */
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "jobs/jobtestsupport.h"
#include "testsupport.h"
#include "tools/notifier.h"
#include "workdirguard.h"

using namespace JobTest;

// Lets QTest::addColumn and QFETCH carry a whole vector of job states as one column of test data.
Q_DECLARE_METATYPE(std::vector<JobState>)

// Takes the notification service's name on the test's own session bus and
// records every Notify call, as a desktop's notification daemon would get it.
class NotificationListener : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it arrived, keeping only the fields the tests compare.
    struct Call
    {
        QString app;
        QString icon;
        QString summary;
        QString body;
    };
    // Calls in the order they arrived; init clears this so each test counts from zero.
    QList<Call> calls;

public slots:
    // Exported as Notify on the interface named in the class info; the unnamed replace id,
    // actions, hints and timeout are accepted and dropped. It returns the call's 1-based position
    // as the notification id, so the first call gets 1.
    uint Notify(const QString &app, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        calls.append({app, icon, summary, body});
        return uint(calls.size());
    }
};

class TestNotifications : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void batchOutcomeText_data();
    void batchOutcomeText();
    void jobEndIsToldOnTheSessionBus();
    void batchIsToldOnceWhenItsLastItemEnds();
    void settingTurnsItOff();
    void noServiceFallsBack();

private:
    // Only meaningful between init and cleanup, while m_dir holds this test's folder.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void runBatch();

    QProcess m_bus;
    NotificationListener m_listener;
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset before m_dir in cleanup, the reverse of the order init creates them in.
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    // Borrowed from m_window; cleanup nulls it together with the window so its guard skips the
    // wait if init failed before a window existed.
    Ui_MainWindow *ui = nullptr;
};

void TestNotifications::initTestCase()
{
    // A session bus of the test's own; the program finds it as it would the desktop's.
    m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--print-address", "--nofork"});
    // If the daemon cannot be started, the whole test case stops here with a hint about which
    // package provides it.
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon (package dbus) is needed");
    // --print-address makes the daemon write its address as its first output line; QTRY_VERIFY
    // polls until that line is there.
    QTRY_VERIFY(m_bus.canReadLine());
    const QByteArray address = m_bus.readLine().trimmed();
    // Set before any window is built, so the program's default session connection goes to this
    // private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // A connection of its own name, so the listener is a separate bus client and the program's
    // calls really travel through the daemon.
    QDBusConnection listener = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("listener"));
    QVERIFY(listener.isConnected());
    QVERIFY(listener.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_listener,
                                    QDBusConnection::ExportAllSlots));
    // The name is claimed last, so the service appears only once the object that answers it is
    // registered.
    QVERIFY(listener.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestNotifications::cleanupTestCase()
{
    // The listener's connection is dropped before the daemon it is attached to is stopped.
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
    m_bus.terminate();
    m_bus.waitForFinished();
}

void TestNotifications::init()
{
    // Cleared first so that call counts reflect only the current test.
    m_listener.calls.clear();
    m_dir = std::make_unique<QTemporaryDir>();
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    // The settings and the molecule are written in the folder just entered, before the window is
    // constructed.
    writeFile(path("settings.ini"), "[General]\nxtb_path=/usr/bin\n");
    writeFile(path("mols/water.xyz"), water);
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    // The window is never shown: another program has the user's attention.
    QVERIFY(!QApplication::activeWindow());
}

void TestNotifications::cleanup()
{
    // The guard covers an init that failed before ui was set; jobs are waited out while the window
    // and folder still exist.
    if (ui)
        ui->jobs->waitForLocalJobs();
    // Delivers queued events, such as job-end signals, before the window they target is destroyed.
    QCoreApplication::processEvents();
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestNotifications::batchOutcomeText_data()
{
    QTest::addColumn<std::vector<JobState>>("states");
    QTest::addColumn<QString>("text");
    QTest::newRow("all finished") << std::vector<JobState>(3, JobState::Finished) << "Batch of 3 finished: 3 finished";
    // Worked case: 160 finished plus 2 failed make a batch of 162; the zero counts for stopped and
    // lost are left out of the text.
    std::vector<JobState> mixed(160, JobState::Finished);
    mixed.insert(mixed.end(), 2, JobState::Failed);
    QTest::newRow("some failed") << mixed << "Batch of 162 finished: 160 finished, 2 failed";
    // The input order is Lost, Stopped, Finished, yet the text lists finished, stopped, lost, one
    // each.
    QTest::newRow("stopped and lost") << std::vector<JobState>{JobState::Lost, JobState::Stopped, JobState::Finished}
                                      << "Batch of 3 finished: 1 finished, 1 stopped, 1 lost";
}

void TestNotifications::batchOutcomeText()
{
    QFETCH(std::vector<JobState>, states);
    QFETCH(QString, text);
    // The global ::batchOutcomeText, not this slot of the same name.
    QCOMPARE(::batchOutcomeText(states), text);
}

void TestNotifications::jobEndIsToldOnTheSessionBus()
{
    ui->listWidget->addItem(path("mols/water.xyz"));
    ui->listWidget->setCurrentRow(0);
    ui->on_listWidgetItemClicked(ui->listWidget->currentItem());
    ui->lineEdit->setText(QStringLiteral("water_sp"));
    ui->pushButton_2->click();
    ui->pushButton_3->click();
    // Real xtb runs the job, so up to 60 s is allowed for exactly one Notify call.
    QTRY_COMPARE_WITH_TIMEOUT(m_listener.calls.size(), 1, 60000);
    const NotificationListener::Call call = m_listener.calls.front();
    QCOMPARE(call.app, QStringLiteral("Tessora"));
    // The summary is the job name, "finished" and an energy of -5 point four decimals in Eh; on
    // failure the actual summary is printed.
    QVERIFY2(QRegularExpression(QStringLiteral("^water_sp finished: -5\\.\\d{4} Eh$")).match(call.summary).hasMatch(),
             qPrintable(call.summary));
    QCOMPARE(ui->statusbar->currentMessage(), call.summary);
}

void TestNotifications::runBatch()
{
    // Armed before the click because the click opens a modal box that would otherwise block; the
    // handler presses Ok on it.
    TestSupport::onNextModal([](QWidget *modal) { TestSupport::pressButton(modal, QMessageBox::Ok); });
    ui->pushButton_7->click();
}

void TestNotifications::batchIsToldOnceWhenItsLastItemEnds()
{
    writeFile(path("mols/water2.xyz"), water);
    // xtb cannot read this one: the item fails.
    writeFile(path("mols/broken.xyz"), "3\n\nO 0 0 0\nH nonsense\n");
    for (const char *name : {"mols/water.xyz", "mols/water2.xyz", "mols/broken.xyz"})
        ui->listWidget->addItem(path(name));
    runBatch();
    // A single notice for the whole batch, counting the broken item as failed.
    QTRY_COMPARE_WITH_TIMEOUT(m_listener.calls.size(), 1, 60000);
    QCOMPARE(m_listener.calls.front().summary, QStringLiteral("Batch of 3 finished: 2 finished, 1 failed"));
    // No word per item.
    QTest::qWait(500);
    QCOMPARE(m_listener.calls.size(), 1);
}

void TestNotifications::settingTurnsItOff()
{
    // Emitted by hand, as opening the menu would, before the action's checked state is read;
    // notifications start out on.
    emit ui->menuJobs->aboutToShow();
    QVERIFY(ui->actionNotifications->isChecked());
    // One trigger turns notifications off, and the choice reaches settings.ini at once.
    ui->actionNotifications->trigger();
    QVERIFY(readFile(path("settings.ini")).contains("notifications=false"));
    ui->listWidget->addItem(path("mols/water.xyz"));
    runBatch();
    // The batch is waited out until its jobs end and listWidget_2 is empty, then half a second
    // more for any late call.
    ui->jobs->waitForLocalJobs();
    QTRY_VERIFY(ui->listWidget_2->count() == 0);
    QTest::qWait(500);
    QCOMPARE(m_listener.calls.size(), 0);
}

void TestNotifications::noServiceFallsBack()
{
    // Reuses the named listener connection opened in initTestCase rather than opening a new one.
    QDBusConnection listener(QStringLiteral("listener"));
    QVERIFY(listener.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    DesktopNotifier notifier(QStringLiteral("tessora"));
    // The unanswered signal carries the text that could not be delivered.
    QSignalSpy unanswered(&notifier, &DesktopNotifier::unanswered);
    notifier.notify(QStringLiteral("water_sp finished: -5.0705 Eh"));
    QTRY_COMPARE(unanswered.size(), 1);
    QCOMPARE(unanswered.front().front().toString(), QStringLiteral("water_sp finished: -5.0705 Eh"));
    // The name is claimed again so the shared listener is complete for whatever runs next.
    QVERIFY(listener.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
