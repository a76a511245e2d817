/*
 * Tests SettingsStore, which reads and writes keys in "settings.ini" under the current working
 * directory. It also tests the two File menu actions that ask for paths through real file dialogs,
 * answered by callbacks from TestSupport::onNextModal, and writeDefaultsIfMissing, which fills a
 * new file from an xtb search path and a Jmol jar. init gives each test a fresh temporary
 * directory and enters it through WorkDirGuard, so each test starts with no settings file.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "testsupport.h"
#include "tools/settingsstore.h"
#include "workdirguard.h"

namespace {

// The Latin-1 key constants are converted once, so every test uses the same QString keys.
const QString xtbKey = QString::fromLatin1(SettingsStore::xtbPathKey);
const QString jmolKey = QString::fromLatin1(SettingsStore::jmolPathKey);

// "<no file>" keeps a missing file distinct from an empty one, which compares as an empty array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

} // namespace

// "settings.ini" in the working directory, and the two File menu commands
// that write it, driven through the real dialogs.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingFileOrKeyReadsEmpty();
    void writeKeepsTheOtherKeyAndSyncs();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void resolvedAgainstTheWorkingDirectoryAtEachUse();
    void readAnewEveryTime();
    void defineXtbPath();
    void defineJmolPath();
    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void firstStartDefaults_data();
    void firstStartDefaults();

private:
    // Held by pointer so init and cleanup can rebuild both for every test function.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
};

void TestSettingsStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
}

void TestSettingsStore::cleanup()
{
    // The guard goes first so the previous working directory is restored before the temporary
    // directory is removed.
    m_cwd.reset();
    m_dir.reset();
}

void TestSettingsStore::missingFileOrKeyReadsEmpty()
{
    QCOMPARE(SettingsStore::read(xtbKey), QString());
    // Reading a missing key does not create the file.
    QVERIFY(!QFile::exists("settings.ini"));

    // Defining only the Jmol path leaves a launch with an empty xtb_path.
    QVERIFY(SettingsStore::write(jmolKey, "/opt/jmol/Jmol.jar"));
    QCOMPARE(SettingsStore::read(xtbKey), QString());
    QCOMPARE(SettingsStore::read(jmolKey), QStringLiteral("/opt/jmol/Jmol.jar"));
}

void TestSettingsStore::writeKeepsTheOtherKeyAndSyncs()
{
    QVERIFY(SettingsStore::write(xtbKey, "/usr/bin"));
    // On disk before write() returns.
    QVERIFY(contents("settings.ini").contains("xtb_path=/usr/bin"));
    QVERIFY(SettingsStore::write(jmolKey, "/j/Jmol.jar"));
    QVERIFY(SettingsStore::write(xtbKey, "/opt/xtb/bin"));
    QCOMPARE(SettingsStore::read(xtbKey), QStringLiteral("/opt/xtb/bin"));
    QCOMPARE(SettingsStore::read(jmolKey), QStringLiteral("/j/Jmol.jar"));
}

void TestSettingsStore::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("blank in a folder") << "/home/me/my programs/xtb-6.5/bin";
    QTest::newRow("drive letter and backslashes") << "C:\\Program Files\\xtb\\bin";
    // These characters mean something in INI syntax, yet the value must come back unchanged.
    QTest::newRow("INI special characters") << "/a=b;c,#d/[e]";
    QTest::newRow("non-ASCII") << "/home/jürgen/xtb";
    // Surrounding blanks must survive the round trip.
    QTest::newRow("leading and trailing blanks") << " /opt/xtb ";
    QTest::newRow("root") << "/";
}

void TestSettingsStore::valuesRoundTrip()
{
    QFETCH(QString, value);
    QVERIFY(SettingsStore::write(xtbKey, value));
    QCOMPARE(SettingsStore::read(xtbKey), value);
}

void TestSettingsStore::resolvedAgainstTheWorkingDirectoryAtEachUse()
{
    QVERIFY(SettingsStore::write(xtbKey, "/usr/bin"));
    QTemporaryDir elsewhere;
    {
        WorkDirGuard cwd;
        QVERIFY(cwd.enter(elsewhere.path()));
        // The other directory has no settings file, so the key reads empty there.
        QCOMPARE(SettingsStore::read(xtbKey), QString());
    }
    // Back in the first directory, its file is found again.
    QCOMPARE(SettingsStore::read(xtbKey), QStringLiteral("/usr/bin"));
}

void TestSettingsStore::readAnewEveryTime()
{
    QVERIFY(SettingsStore::write(xtbKey, "/usr/bin"));
    QCOMPARE(SettingsStore::read(xtbKey), QStringLiteral("/usr/bin"));
    QFile file("settings.ini");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Editing the file by hand between reads shows that read() does not cache an earlier value.
    file.write("[General]\nxtb_path=/edited/by/hand\n");
    file.close();
    QCOMPARE(SettingsStore::read(xtbKey), QStringLiteral("/edited/by/hand"));
}

void TestSettingsStore::defineXtbPath()
{
    QVERIFY(SettingsStore::write(jmolKey, "/j/Jmol.jar"));
    const QString folder = m_dir->filePath("xtb folder/bin");
    QVERIFY(QDir().mkpath(folder));
    TestSupport::Window window;

    QString title;
    bool directoriesOnly = false;
    // The callback handles the next modal widget; anything that is not a file dialog is ignored.
    TestSupport::onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return;
        title = dialog->windowTitle();
        directoriesOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        // The dialog is opened on the parent folder first, so that selectFile can pick the folder
        // by its full path.
        dialog->setDirectory(QFileInfo(folder).path());
        dialog->selectFile(folder);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept() checks the selection
    });
    window.ui->actionDefine_xtb_path->trigger();
    QCOMPARE(title, QStringLiteral("Select xtb Folder"));
    QVERIFY(directoriesOnly);
    QCOMPARE(SettingsStore::read(xtbKey), folder);
    // Defining the xtb path leaves the Jmol entry as it was.
    QCOMPARE(SettingsStore::read(jmolKey), QStringLiteral("/j/Jmol.jar"));
}

void TestSettingsStore::defineJmolPath()
{
    const QString jar = m_dir->filePath("jmol/Jmol.jar");
    QDir().mkpath(m_dir->filePath("jmol"));
    // An empty file is enough to give the dialog an existing jar to select.
    QFile(jar).open(QIODevice::WriteOnly);
    TestSupport::Window window;

    QString title;
    QStringList filters;
    TestSupport::onNextModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return;
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->setDirectory(QFileInfo(jar).path());
        dialog->selectFile(jar);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept() checks the selection
    });
    window.ui->actionDefine_Jmol_path->trigger();
    QCOMPARE(title, QStringLiteral("Select Jmol.jar"));
    QCOMPARE(filters, QStringList{"JAR files (*.jar)"});
    QCOMPARE(SettingsStore::read(jmolKey), jar);
    // Only jmol_path is written, so the file holds a single "=".
    QCOMPARE(contents("settings.ini").count("="), 1);
}

void TestSettingsStore::cancelWritesNothing_data()
{
    QTest::addColumn<bool>("jmol");
    QTest::addColumn<QByteArray>("existing"); // empty: no file
    const QByteArray file = "[General]\njmol_path=/j/Jmol.jar\nxtb_path=/usr/bin\n";
    QTest::newRow("xtb folder, no file") << false << QByteArray();
    QTest::newRow("xtb folder, file kept byte for byte") << false << file;
    QTest::newRow("Jmol archive, no file") << true << QByteArray();
    QTest::newRow("Jmol archive, file kept byte for byte") << true << file;
}

void TestSettingsStore::cancelWritesNothing()
{
    QFETCH(bool, jmol);
    QFETCH(QByteArray, existing);
    // An empty `existing` means no file is created before the dialog opens.
    if (!existing.isEmpty()) {
        QFile file("settings.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    TestSupport::Window window;
    bool asked = false;
    TestSupport::onNextModal([&](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            asked = true;
            // Rejecting the dialog is the same as pressing Cancel.
            dialog->reject();
        }
    });
    (jmol ? window.ui->actionDefine_Jmol_path : window.ui->actionDefine_xtb_path)->trigger();
    QVERIFY(asked);
    // Cancel leaves a missing file missing and an existing one byte for byte unchanged.
    QCOMPARE(contents("settings.ini"), existing.isEmpty() ? QByteArray("<no file>") : existing);
}

// What main() does before the window opens, with Debian's real xtb and Jmol.
void TestSettingsStore::firstStartDefaults_data()
{
    // "link" means a symbolic link whose target does not exist.
    QTest::addColumn<QString>("before");    // "none", "link" (dangling) or the file's text
    QTest::addColumn<QString>("xtbFolder"); // where xtb is searched; "empty" is a folder without it
    QTest::addColumn<QString>("jmolJar");
    QTest::addColumn<QByteArray>("after"); // the file's text, "<no file>" or "<link>"

    // The first row expects jmol_path written before xtb_path.
    const QString jar = QString::fromLatin1(SettingsStore::debianJmolJar);
    QTest::newRow("first start: xtb and Jmol")
        << "none" << "/usr/bin" << jar << QByteArray("[General]\njmol_path=" + jar.toUtf8() + "\nxtb_path=/usr/bin\n");
    QTest::newRow("no Jmol: xtb only") << "none" << "/usr/bin" << "/nonexistent/Jmol.jar"
                                       << QByteArray("[General]\nxtb_path=/usr/bin\n");
    // With no xtb in the search folder nothing is written, even though the Jmol jar exists.
    QTest::newRow("no xtb: nothing written") << "none" << "empty" << jar << QByteArray("<no file>");
    QTest::newRow("existing file kept as it is") << "[General]\nxtb_path=/opt/mine\n" << "/usr/bin" << jar
                                                 << QByteArray("[General]\nxtb_path=/opt/mine\n");
    // An empty file still counts as present and is left empty.
    QTest::newRow("empty file kept") << "" << "/usr/bin" << jar << QByteArray();
    QTest::newRow("dangling link not followed") << "link" << "/usr/bin" << jar << QByteArray("<link>");
}

void TestSettingsStore::firstStartDefaults()
{
    QFETCH(QString, before);
    QFETCH(QString, xtbFolder);
    QFETCH(QString, jmolJar);
    QFETCH(QByteArray, after);

    if (before == QLatin1String("link")) {
        // QFile::link takes the target first, so "settings.ini" becomes a link to the missing
        // "gone/settings.ini".
        QVERIFY(QFile::link("gone/settings.ini", "settings.ini"));
    } else if (before != QLatin1String("none")) {
        QFile file("settings.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before.toUtf8());
    }
    QTemporaryDir empty;
    // "empty" is replaced by a real folder that contains no xtb.
    const QStringList search = {xtbFolder == QLatin1String("empty") ? empty.path() : xtbFolder};

    const bool wrote = SettingsStore::writeDefaultsIfMissing(QStringLiteral("settings.ini"), search, jmolJar);
    // Defaults are written only when no settings entry existed at all and xtb was found.
    QCOMPARE(wrote, before == QLatin1String("none") && xtbFolder != QLatin1String("empty"));
    if (after == "<link>") {
        QVERIFY(QFileInfo("settings.ini").isSymLink());
        // Following the link would have created "gone"; the check makes sure it was not.
        QVERIFY(!QFile::exists("gone"));
    } else {
        QCOMPARE(contents("settings.ini"), after);
    }
}

// QTEST_MAIN starts a full application, which the main window and its file dialogs need.
QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
