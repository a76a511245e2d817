// No file name, folder name or job name makes the shell run anything but xtb
// with its arguments. Every name below tries to run `touch tessora-canary`
// (or to redirect into that file) in the shell that starts the job; real
// launches through RUN JOB and RUN BATCH run the real xtb on them, and the
// canary file must appear nowhere, while xtb's report names the structure
// exactly as it is spelled on disk.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include "app/mainwindow.h"
#include "jobs/model/launchrules.h"
#include "jobs/local/localbackend.h"
#include "jobtestsupport.h"
#include "testsupport.h"
#include "workdirguard.h"

using namespace JobTest;

namespace {

const QString canary = QStringLiteral("tessora-canary");

// Every file of that name under `folder`, at any depth.
QStringList canaries(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        if (it.fileName() == canary)
            found << entry;
    }
    return found;
}

struct Hostile
{
    const char *row;
    const char *text;
};

// Names that would run the canary through a shell that takes them unquoted
// or badly quoted: command substitution in both spellings, command
// separators, quotes that try to close the quoting around them, a line
// break, a redirection, and a glob.
const Hostile hostileNames[] = {
    {"dollar paren", "$(touch tessora-canary)"},
    {"backticks", "`touch tessora-canary`"},
    {"semicolon", "x;touch tessora-canary;y"},
    {"and or pipe", "x&&touch tessora-canary||y|touch tessora-canary&"},
    {"single quote breakout", "x';touch tessora-canary;'"},
    {"double quote breakout", "x\";touch tessora-canary;\""},
    {"line break", "x\ntouch tessora-canary\ny"},
    {"redirection", "x >tessora-canary <y"},
    {"glob and tilde", "~* ?[a]"},
    {"escaped quote", "x\\'$(touch tessora-canary)\\'"},
};

// What xtb prints about the file it read: the name exactly as given.
QByteArray coordinateLine(const QString &fileName)
{
    return "coordinate file            : " + QFile::encodeName(fileName);
}

} // namespace

class TestInjection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runJob_data();
    void runJob();
    void runBatch();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void click(const QString &fullPath);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WorkDirGuard> m_cwd;
    std::unique_ptr<TestSupport::Window> m_window;
    std::unique_ptr<KillMarkedOnExit> m_killer;
    Ui_MainWindow *ui = nullptr;
};

void TestInjection::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cwd = std::make_unique<WorkDirGuard>();
    QVERIFY(m_cwd->enter(m_dir->path()));
    writeFile(path("settings.ini"), "[General]\nxtb_path=/usr/bin\n");
    // Whatever an injected command might start carries a marker, so a
    // failing run leaves nothing behind.
    const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    m_killer = std::make_unique<KillMarkedOnExit>("TESSORA_INJECTION_MARK=" + id);
    qputenv("TESSORA_INJECTION_MARK", id);
    m_window = std::make_unique<TestSupport::Window>();
    ui = m_window->ui.get();
    m_window->mainWindow->show();
}

void TestInjection::cleanup()
{
    m_killer.reset();
    qunsetenv("TESSORA_INJECTION_MARK");
    if (ui)
        ui->jobs->waitForLocalJobs();
    QCoreApplication::processEvents();
    m_window.reset();
    ui = nullptr;
    m_cwd.reset();
    m_dir.reset();
}

void TestInjection::click(const QString &fullPath)
{
    ui->listWidget->addItem(fullPath);
    QListWidgetItem *item = ui->listWidget->item(ui->listWidget->count() - 1);
    ui->listWidget->scrollToItem(item);
    QTest::mouseClick(ui->listWidget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      ui->listWidget->visualItemRect(item).center());
    QCOMPARE(ui->lineEdit_18->text(), fullPath);
}

void TestInjection::runJob_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("structure");
    QTest::addColumn<QString>("jobName");
    for (const Hostile &name : hostileNames) {
        const QString text = QString::fromUtf8(name.text);
        QTest::newRow(name.row) << text << text + ".xyz" << text;
    }
    // The other characters of a name that a job name allows, with a plain
    // structure, and the other way round.
    QTest::newRow("hostile job name only") << "mols"
                                           << "water.xyz"
                                           << "$(touch tessora-canary);`touch tessora-canary`";
    QTest::newRow("hostile structure only") << "mols"
                                            << "';touch tessora-canary;'.xyz"
                                            << "job_1";
}

void TestInjection::runJob()
{
    QFETCH(QString, folder);
    QFETCH(QString, structure);
    QFETCH(QString, jobName);
    const QString file = path(folder + "/" + structure);
    writeFile(file, water);
    QVERIFY(QFileInfo(file).isFile());

    ui->lineEdit->setText(jobName);
    QCOMPARE(ui->lineEdit->text(), jobName);
    click(file);
    ui->pushButton_2->click();

    StdoutCapture out;
    ui->pushButton_3->click();
    const QStringList lines = out.lines();
    QVERIFY2(!lines.isEmpty() && lines.first().startsWith("/usr/bin/xtb --gfn 2 "), qPrintable(lines.join('\n')));
    QCOMPARE(ui->listWidget_2->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ui->listWidget_2->count(), 0, 60000);
    ui->jobs->waitForLocalJobs();

    QCOMPARE(canaries(m_dir->path()), QStringList());
    const QString jobFolder = path(folder + "/" + jobName);
    const QByteArray report = readFile(jobFolder + "/" + jobName + ".out");
    QVERIFY2(report.contains(coordinateLine(structure)), report.left(4000).constData());
    QVERIFY(report.contains("* finished run on"));
}

void TestInjection::runBatch()
{
    // Every hostile name as a structure, all in a folder with a hostile
    // name, under a hostile job name; the structure clicked before the batch
    // has one too, and its token is in the final command that each item
    // rewrites.
    const QString folder = QStringLiteral("$(touch tessora-canary);`touch tessora-canary`");
    QStringList structures;
    for (const Hostile &name : hostileNames) {
        const QString file = path(folder + "/" + QString::fromUtf8(name.text) + ".xyz");
        writeFile(file, water);
        structures << file;
    }
    ui->lineEdit->setText(QStringLiteral("x';touch tessora-canary;'"));
    click(structures.first());
    ui->listWidget->clear();
    ui->listWidget->addItems(structures);

    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            TestSupport::pressButton(box, QMessageBox::Ok);
    });
    answer.start(0);
    StdoutCapture out;
    ui->pushButton_7->click();
    const QStringList lines = out.lines();
    answer.stop();
    QCOMPARE(lines.filter(QRegularExpression("^modified command:  /usr/bin/xtb ")).size(), structures.size());
    ui->jobs->waitForLocalJobs();
    QCoreApplication::processEvents();

    QCOMPARE(canaries(m_dir->path()), QStringList());
    for (const QString &file : structures) {
        const QString name = QFileInfo(file).fileName();
        const QString stem = LaunchRules::withoutExtension(name);
        const QByteArray report = readFile(path(folder + "/" + stem + "/" + stem + ".out"));
        QVERIFY2(report.contains(coordinateLine(name)), qPrintable(name));
        QVERIFY2(report.contains("* finished run on"), qPrintable(name));
    }
}

QTEST_MAIN(TestInjection)
#include "tst_injection.moc"
