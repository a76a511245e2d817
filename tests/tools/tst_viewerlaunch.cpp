/*
 * Tests ViewerLaunch::plan on a table of selections and jmol_path values, then drives the main
 * window's Jmol button from click to started process. plan returns either a Warning or a Command,
 * and each row says which one it expects. The button tests switch to fresh temporary working
 * directories, where the settings are written and looked for. PATH and the working directory are
 * changed through guards that restore them on destruction, so no test leaves state for the next.
 * initTestCase builds the fixture folder once, with the structures and the archive that the rows
 * refer to.
 */
#include <QtTest>

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <cerrno>

#include "app/mainwindow.h"
#include "testsupport.h"
#include "tools/settingsstore.h"
#include "tools/viewerlaunch.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard
{
public:
    // m_had is read before qputenv so that the destructor can tell an unset variable from one set
    // to empty; qgetenv returns an empty array for both.
    EnvGuard(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed
    // here do.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class CwdGuard
{
public:
    // The result of setCurrent is not checked, so a directory that cannot be entered leaves the
    // test in the old one.
    explicit CwdGuard(const QString &dir)
        : m_old(QDir::currentPath())
    {
        QDir::setCurrent(dir);
    }
    ~CwdGuard() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

// The same small XYZ text goes into every fixture, including Jmol.jar, which these tests only need
// to exist.
bool writeFile(const QString &path)
{
    QFile file(path);
    // True only when the file opened and at least one byte was written.
    return file.open(QIODevice::WriteOnly) && file.write("3\n\nO 0 0 0\nH 0 0 1\nH 0 1 0\n") > 0;
}

struct Answer
{
    // Stays false when no message box appears, which tells that case apart from a box with empty
    // texts.
    bool seen = false;
    QString title;
    QString text;
};

// Presses the Jmol button and records the warning box it shows, if any.
Answer clickJmolButton(Ui_MainWindow &ui)
{
    // The lambda holds its own copy of the pointer, so the record lives as long as the callback
    // does.
    auto answer = std::make_shared<Answer>();
    // The handler is registered before the click because the box runs modally inside click() and
    // would otherwise block it.
    TestSupport::onNextModal([answer](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            answer->seen = true;
            answer->title = box->windowTitle();
            answer->text = box->text();
        }
        // Ok is pressed on whatever modal appears, so click() can return.
        TestSupport::pressButton(modal, QMessageBox::Ok);
    });
    ui.pushButton_6->click();
    // Read after click() has returned, by which time any box has been answered.
    return *answer;
}

} // namespace

class TestViewerLaunch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plan_data();
    void plan();
    void buttonWarnsWithoutSelectionEvenWithFilledFields();
    void buttonWarnsWithoutSettingsFile();
    void buttonStartsJavaWithTheFourArguments();
    void missingJavaShowsTheSystemsError();

private:
    // Kept for the whole test case, so every test sees the files made in initTestCase.
    QTemporaryDir m_dir;
    QString m_structure;
    QString m_blankStructure;
    QString m_jmol;
};

void TestViewerLaunch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("my structures")));
    m_structure = m_dir.filePath(QStringLiteral("water.xyz"));
    m_blankStructure = m_dir.filePath(QStringLiteral("my structures/water 2.xyz"));
    m_jmol = m_dir.filePath(QStringLiteral("Jmol.jar"));
    QVERIFY(writeFile(m_structure));
    QVERIFY(writeFile(m_blankStructure));
    QVERIFY(writeFile(m_jmol));
    // Names holding ";" and one or both quote characters, for the quoting rows; plan only accepts
    // names that exist.
    for (const char *name : {"b;write xyz p.xyz", "q\";x.xyz", "q\"';x.xyz"})
        QVERIFY(writeFile(m_dir.filePath(QString::fromUtf8(name))));
}

void TestViewerLaunch::plan_data()
{
    // In the rows "@" stands for the fixture folder.
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("jmolPath");
    QTest::addColumn<QString>("title"); // empty: the launch goes ahead
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("arguments");

    const QString noTitle;
    // Even with no archive path, the missing selection is reported first.
    QTest::newRow("nothing selected wins over every other check")
        << QStringList{} << QString() << "No structure selected"
        << "Please select a structure to visualize." << QStringList{};
    QTest::newRow("structure deleted after loading") << QStringList{"@/gone.xyz"} << "@/Jmol.jar"
                                                     << "File not found"
                                                     << "File not found: @/gone.xyz" << QStringList{};
    QTest::newRow("missing structure is reported before a missing archive")
        << QStringList{"@/gone.xyz"} << QString() << "File not found"
        << "File not found: @/gone.xyz" << QStringList{};
    // Only the first selected path is checked; an existing later entry does not rescue it.
    QTest::newRow("first selected entry decides, even when a later one exists")
        << QStringList{"@/gone.xyz", "@/water.xyz"} << "@/Jmol.jar"
        << "File not found"
        << "File not found: @/gone.xyz" << QStringList{};
    QTest::newRow("no jmol_path defined") << QStringList{"@/water.xyz"} << QString() << "Jmol.jar not found"
                                          << "Path to Jmol.jar is not defined or incorrect." << QStringList{};
    QTest::newRow("jmol_path names a deleted archive")
        << QStringList{"@/water.xyz"} << "@/old/Jmol.jar"
        << "Jmol.jar not found"
        << "Path to Jmol.jar is not defined or incorrect." << QStringList{};
    // With no ";" in the path, "load" is followed by the bare path, spaces included, as one
    // argument.
    QTest::newRow("one structure") << QStringList{"@/water.xyz"} << "@/Jmol.jar" << noTitle << QString()
                                   << QStringList{"-jar", "@/Jmol.jar", "-J", "load @/water.xyz"};
    QTest::newRow("several selected: the first one")
        << QStringList{"@/my structures/water 2.xyz", "@/water.xyz"} << "@/Jmol.jar" << noTitle << QString()
        << QStringList{"-jar", "@/Jmol.jar", "-J", "load @/my structures/water 2.xyz"};
    // A folder also passes the existence check and is handed to Jmol as it is.
    QTest::newRow("a folder exists too") << QStringList{"@/my structures"} << "@/Jmol.jar" << noTitle << QString()
                                         << QStringList{"-jar", "@/Jmol.jar", "-J", "load @/my structures"};
    // Jmol runs whatever follows a ";" as a further command, so such a name is
    // quoted; a quote character that the name holds cannot be used for it.
    QTest::newRow("a \";\" in the name is quoted")
        << QStringList{"@/b;write xyz p.xyz"} << "@/Jmol.jar" << noTitle << QString()
        << QStringList{"-jar", "@/Jmol.jar", "-J", "load \"@/b;write xyz p.xyz\""};
    // The double quote inside the name rules out double quotes around it, so single quotes are
    // used.
    QTest::newRow("\";\" and a double quote: single quotes")
        << QStringList{"@/q\";x.xyz"} << "@/Jmol.jar" << noTitle << QString()
        << QStringList{"-jar", "@/Jmol.jar", "-J", "load '@/q\";x.xyz'"};
    // With both quote kinds in the name no quoting is possible, so a Warning takes the place of
    // the command.
    QTest::newRow("\";\" and both quotes: not started")
        << QStringList{"@/q\"';x.xyz"} << "@/Jmol.jar"
        << "Error running Jmol"
        << "An error occurred while running Jmol: the file name holds \";\" or a line break together with both "
           "kinds of quotes, so Jmol would read part of it as commands."
        << QStringList{};
}

void TestViewerLaunch::plan()
{
    QFETCH(QStringList, selected);
    QFETCH(QString, jmolPath);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QStringList, arguments);
    const QString dir = m_dir.path();
    // Rows are rewritten onto the real temporary path, so the expected texts carry the same
    // absolute paths that plan produces.
    selected.replaceInStrings(QStringLiteral("@"), dir);
    jmolPath.replace(QStringLiteral("@"), dir);
    text.replace(QStringLiteral("@"), dir);
    arguments.replaceInStrings(QStringLiteral("@"), dir);

    const auto result = ViewerLaunch::plan(selected, jmolPath);
    // An empty title selects the Command branch.
    if (!title.isEmpty()) {
        // get_if gives null when the variant holds the other alternative, so QVERIFY fails instead
        // of dereferencing it.
        const auto *warning = std::get_if<ViewerLaunch::Warning>(&result);
        QVERIFY(warning);
        QCOMPARE(warning->title, title);
        QCOMPARE(warning->text, text);
    } else {
        const auto *command = std::get_if<ViewerLaunch::Command>(&result);
        QVERIFY(command);
        QCOMPARE(command->program, QStringLiteral("java"));
        QCOMPARE(command->arguments, arguments);
    }
}

void TestViewerLaunch::buttonWarnsWithoutSelectionEvenWithFilledFields()
{
    TestSupport::Window w;
    w.ui->listWidget->addItem(m_structure);
    // A field is filled with an existing structure while no list item is selected, showing that
    // only the list selection counts.
    w.ui->lineEdit_18->setText(m_structure); // the I/O fields are not consulted
    const Answer answer = clickJmolButton(*w.ui);
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("No structure selected"));
    QCOMPARE(answer.text, QStringLiteral("Please select a structure to visualize."));
}

void TestViewerLaunch::buttonWarnsWithoutSettingsFile()
{
    QTemporaryDir cwd;
    // A fresh empty folder means no settings file exists; the last check makes sure the click did
    // not create one.
    CwdGuard inCwd(cwd.path());
    TestSupport::Window w;
    w.ui->listWidget->addItem(m_structure);
    w.ui->listWidget->item(0)->setSelected(true);
    const Answer answer = clickJmolButton(*w.ui);
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("Jmol.jar not found"));
    QCOMPARE(answer.text, QStringLiteral("Path to Jmol.jar is not defined or incorrect."));
    QVERIFY(!QFileInfo::exists(cwd.filePath(QStringLiteral("settings.ini"))));
}

void TestViewerLaunch::buttonStartsJavaWithTheFourArguments()
{
    // The stand-in answers to the name "java" from a folder put first on PATH.
    QTemporaryDir bin;
    // The helper is linked under the name "java" in a folder that is put first on PATH; ':' is the
    // Unix separator.
    QVERIFY(QFile::link(QStringLiteral(TESSORA_TEST_HELPERS "/standin-java"), bin.filePath(QStringLiteral("java"))));
    const QString log = bin.filePath(QStringLiteral("arguments.txt"));
    EnvGuard path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
    EnvGuard logName("TESSORA_STANDIN_JAVA_LOG", QFile::encodeName(log));

    QTemporaryDir cwd;
    CwdGuard inCwd(cwd.path());
    // Written after the switch to the temporary folder, so the settings land there.
    QVERIFY(SettingsStore::write(QString::fromLatin1(SettingsStore::jmolPathKey), m_jmol));

    TestSupport::Window w;
    w.ui->listWidget->addItems({m_structure, m_blankStructure});
    // The second item is selected, so the launch must use the selection and not the first row.
    w.ui->listWidget->item(1)->setSelected(true);
    w.ui->pushButton_6->click(); // no box: the launch goes ahead and returns at once

    // The launch does not wait for the process, so the log is polled for up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), 30000);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Splitting on the final newline leaves one empty element at the end.
    QCOMPARE(lines.takeLast(), QString()); // the final newline
    // The helper logs its working directory first; it is compared in canonical form, with symbolic
    // links resolved.
    QCOMPARE(lines.takeFirst(), QDir(cwd.path()).canonicalPath());
    // "water 2.xyz" keeps its space inside a single argument.
    QCOMPARE(lines, (QStringList{"-jar", m_jmol, "-J", "load " + m_blankStructure}));
}

void TestViewerLaunch::missingJavaShowsTheSystemsError()
{
    QTemporaryDir emptyBin;
    // PATH holds only an empty folder, so no java can be found.
    EnvGuard path("PATH", QFile::encodeName(emptyBin.path()));
    QTemporaryDir cwd;
    CwdGuard inCwd(cwd.path());
    QVERIFY(SettingsStore::write(QString::fromLatin1(SettingsStore::jmolPathKey), m_jmol));

    TestSupport::Window w;
    w.ui->listWidget->addItem(m_structure);
    w.ui->listWidget->item(0)->setSelected(true);
    const Answer answer = clickJmolButton(*w.ui);
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("Error running Jmol"));
    // The text ends with the system's message for ENOENT, the error for a program that is not
    // found.
    QCOMPARE(answer.text, QStringLiteral("An error occurred while running Jmol: ") + qt_error_string(ENOENT));
}

// Unlike the other test, this one builds an application object, which the window needs.
QTEST_MAIN(TestViewerLaunch)
#include "tst_viewerlaunch.moc"
