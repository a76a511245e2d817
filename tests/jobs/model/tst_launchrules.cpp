/*
 * Checks the job launch rules one function at a time: where a job folder goes, which job names are
 * refused, item folder and output names, distinct names in a batch, the quoted command line and
 * where the gfn0 parameter file is found, plus WorkDirGuard and ProcessTree::descendants. Each
 * _data slot lists inputs with their expected result, and the paired slot fetches a row and
 * compares a single call. Only gfn0Lookup and the guard test touch the file system, inside a
 * temporary folder.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

#include "jobs/model/launchrules.h"
#include "jobs/local/processtree.h"
#include "workdirguard.h"

using namespace LaunchRules;

class TestLaunchRules : public QObject
{
    Q_OBJECT

private slots:
    void jobFolder_data();
    void jobFolder();
    void jobNames_data();
    void jobNames();
    void itemNames_data();
    void itemNames();
    void commandLines_data();
    void commandLines();
    void batchItemNamesAreDistinct_data();
    void batchItemNamesAreDistinct();
    void gfn0Lookup_data();
    void gfn0Lookup();
    void workDirGuardRestoresOnEveryWayOut();
    void descendants_data();
    void descendants();
};

void TestLaunchRules::jobFolder_data()
{
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("folder");
    // The folder is the structure's directory with the job name appended; a bare file name or an
    // empty path gives the job name alone, a relative path with no "./" in front.
    QTest::newRow("beside the structure") << "/data/mols/water.xyz"
                                          << "job_1"
                                          << "/data/mols/job_1";
    QTest::newRow("structure at the root") << "/water.xyz"
                                           << "job_1"
                                           << "/job_1";
    QTest::newRow("bare file name") << "water.xyz"
                                    << "job_1"
                                    << "job_1";
    QTest::newRow("empty full path") << ""
                                     << "job_1"
                                     << "job_1";
    QTest::newRow("blanks kept") << "/my data/water.xyz"
                                 << "my job"
                                 << "/my data/my job";
}

void TestLaunchRules::jobFolder()
{
    QFETCH(QString, fullPath);
    QFETCH(QString, jobName);
    QFETCH(QString, folder);
    QCOMPARE(jobFolderPath(fullPath, jobName), folder);
}

void TestLaunchRules::jobNames_data()
{
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("reason"); // a word the refusal must name; empty: accepted
    // Dots inside a name are accepted and only "." and ".." on their own are refused; any '/' is
    // refused, so "../x" and "/tmp/x" fail for the slash, not as paths.
    QTest::newRow("plain") << "job_1"
                           << "";
    QTest::newRow("blank and quote") << "it's my job"
                                     << "";
    QTest::newRow("dots inside") << "run.1..2"
                                 << "";
    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("dot") << "."
                         << "\".\"";
    QTest::newRow("dot dot") << ".."
                             << "\"..\"";
    QTest::newRow("slash") << "a/b"
                           << "\"/\"";
    QTest::newRow("parent path") << "../x"
                                 << "\"/\"";
    QTest::newRow("absolute") << "/tmp/x"
                              << "\"/\"";
    QTest::newRow("null character") << QString(QChar(0)) + "x"
                                    << "null";
}

void TestLaunchRules::jobNames()
{
    QFETCH(QString, jobName);
    QFETCH(QString, reason);
    const QString problem = jobNameProblem(jobName);
    // An empty reason means the name must be accepted; otherwise the refusal text must contain the
    // reason, and that text is printed on failure either way.
    if (reason.isEmpty())
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    else
        QVERIFY2(problem.contains(reason), qPrintable(problem));
}

void TestLaunchRules::itemNames_data()
{
    QTest::addColumn<QString>("fullPath");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("output");
    // The extension is the part after the last dot of the file name, but a dot at its start begins
    // none: ".hidden" stays whole, "..x.mol" loses only ".mol", "trailing." loses just the dot,
    // and a dot in the folder never counts. The output name is the item name plus ".out".
    QTest::newRow("extension") << "/d/water.xyz"
                               << "/d/water"
                               << "water.out";
    QTest::newRow("last dot only") << "/d/a.b.pdb"
                                   << "/d/a.b"
                                   << "a.b.out";
    QTest::newRow("leading dot begins no extension") << "/d/.hidden"
                                                     << "/d/.hidden"
                                                     << ".hidden.out";
    QTest::newRow("leading dots then extension") << "/d/..x.mol"
                                                 << "/d/..x"
                                                 << "..x.out";
    QTest::newRow("no extension") << "/d/noext"
                                  << "/d/noext"
                                  << "noext.out";
    QTest::newRow("trailing dot") << "/d/trailing."
                                  << "/d/trailing"
                                  << "trailing.out";
    QTest::newRow("blank in name") << "/d 1/my water.xyz"
                                   << "/d 1/my water"
                                   << "my water.out";
    QTest::newRow("dot in folder only") << "/d.v2/water"
                                        << "/d.v2/water"
                                        << "water.out";
}

void TestLaunchRules::itemNames()
{
    QFETCH(QString, fullPath);
    QFETCH(QString, folder);
    QFETCH(QString, output);
    QCOMPARE(itemFolderPath(fullPath), folder);
    QCOMPARE(itemOutputName(fullPath), output);
}

void TestLaunchRules::batchItemNamesAreDistinct_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("names");
    // Names need only differ within one folder, so the waters in /a and /b both stay water. In one
    // folder a later namesake gets its extension after '_', and a counter if that is taken too:
    // /d/water.mol finds water_mol held by /d/water_mol.xyz and becomes water_mol_2. With no or an
    // empty extension the counter comes at once, water_2 then water_3; the same path twice still
    // gets water_xyz.
    QTest::newRow("namesakes in two folders")
        << QStringList{"/a/water.xyz", "/b/water.mol"} << QStringList{"water", "water"};
    QTest::newRow("namesakes in one folder") << QStringList{"/d/water.xyz", "/d/water.mol", "/d/water.pdb"}
                                             << QStringList{"water", "water_mol", "water_pdb"};
    QTest::newRow("the new name taken too") << QStringList{"/d/water.xyz", "/d/water_mol.xyz", "/d/water.mol"}
                                            << QStringList{"water", "water_mol", "water_mol_2"};
    QTest::newRow("without an extension")
        << QStringList{"/d/water.xyz", "/d/water", "/d/water."} << QStringList{"water", "water_2", "water_3"};
    QTest::newRow("one structure twice") << QStringList{"/d/water.xyz", "/d/water.xyz"}
                                         << QStringList{"water", "water_xyz"};
}

void TestLaunchRules::batchItemNamesAreDistinct()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, names);
    QCOMPARE(LaunchRules::itemNames(paths), names);
}

void TestLaunchRules::commandLines_data()
{
    QTest::addColumn<QString>("xtbPath");
    QTest::addColumn<QString>("finalCommand");
    QTest::addColumn<QString>("line");
    // The program path is the folder plus the program name, a trailing '/' not doubled and a
    // trailing backslash kept. In these rows it is put in single quotes when it holds a blank, a
    // quote or a backslash, a quote inside becoming '\''. The final command is trimmed and follows
    // one blank, so an empty one leaves a trailing blank.
    QTest::newRow("builder's command") << "/usr/bin"
                                       << " --gfn 2 water.xyz > job_1.out"
                                       << "/usr/bin/xtb --gfn 2 water.xyz > job_1.out";
    QTest::newRow("folder ends in slash") << "/usr/bin/"
                                          << " --gfn 2"
                                          << "/usr/bin/xtb --gfn 2";
    QTest::newRow("folder ends in backslash") << "C:\\xtb\\"
                                              << " --gfn 2"
                                              << "'C:\\xtb\\/xtb' --gfn 2";
    QTest::newRow("folder with a blank") << "/home/me/my programs/xtb-6.5"
                                         << " --gfn 2"
                                         << "'/home/me/my programs/xtb-6.5/xtb' --gfn 2";
    QTest::newRow("folder with a quote") << "/opt/it's"
                                         << ""
                                         << "'/opt/it'\\''s/xtb' ";
    QTest::newRow("empty final command") << "/usr/bin"
                                         << ""
                                         << "/usr/bin/xtb ";
    QTest::newRow("white space trimmed") << "/usr/bin"
                                         << "\t --gfn 1  \n"
                                         << "/usr/bin/xtb --gfn 1";
}

void TestLaunchRules::commandLines()
{
    QFETCH(QString, xtbPath);
    QFETCH(QString, finalCommand);
    QFETCH(QString, line);
    QCOMPARE(commandLine(xtbPath, finalCommand), line);
}

void TestLaunchRules::gfn0Lookup_data()
{
    QTest::addColumn<QStringList>("files"); // created under the temporary folder
    QTest::addColumn<QString>("link");      // "name=target": a symbolic link to create
    QTest::addColumn<QString>("xtbPath");   // relative to the temporary folder
    QTest::addColumn<QString>("found");     // relative to the temporary folder; empty: none
    const QString name = QString::fromLatin1(gfn0ParameterFile);
    // A file beside the executable's folder wins over share/xtb under its parent; the latter comes
    // back unresolved as "bin/../share/xtb/<name>", also when the folder ends in '/'. An empty
    // path searches the working directory and returns the bare name.
    QTest::newRow("beside the executable") << QStringList{"bin/" + name} << ""
                                           << "bin"
                                           << "bin/" + name;
    QTest::newRow("share folder beside bin") << QStringList{"share/xtb/" + name} << ""
                                             << "bin"
                                             << "bin/../share/xtb/" + name;
    QTest::newRow("trailing slash") << QStringList{"share/xtb/" + name} << ""
                                    << "bin/"
                                    << "bin/../share/xtb/" + name;
    QTest::newRow("beside wins") << QStringList{"bin/" + name, "share/xtb/" + name} << ""
                                 << "bin"
                                 << "bin/" + name;
    QTest::newRow("neither") << QStringList{"bin/other.txt"} << ""
                             << "bin"
                             << "";
    // "link/.." leads to the file only when the system follows link to real/bin first, so the
    // expected path keeps "link/.." unresolved.
    QTest::newRow("folder reached through a link")
        << QStringList{"real/bin/xtb", "real/share/xtb/" + name} << "link=real/bin"
        << "link"
        << "link/../share/xtb/" + name;
    QTest::newRow("empty path: working directory") << QStringList{name} << ""
                                                   << "" << name;
}

void TestLaunchRules::gfn0Lookup()
{
    QFETCH(QStringList, files);
    QFETCH(QString, link);
    QFETCH(QString, xtbPath);
    QFETCH(QString, found);
    QTemporaryDir tmp;
    for (const QString &file : files) {
        // Creates each listed file empty, together with its folders.
        QDir(tmp.path()).mkpath(QFileInfo(file).path());
        QFile f(tmp.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // bin exists in every row, also where no file is listed under it.
    QDir(tmp.path()).mkpath(QStringLiteral("bin"));
    // In "name=target" the part after '=' is the link target and the part before it the link's own
    // name, both under the temporary folder.
    if (!link.isEmpty())
        QVERIFY(QFile::link(tmp.filePath(link.section('=', 1)), tmp.filePath(link.section('=', 0, 0))));

    WorkDirGuard guard;
    // Entering the temporary folder gives the empty-path row a folder to search.
    QVERIFY(guard.enter(tmp.path()));
    const QString path = xtbPath.isEmpty() ? QString() : tmp.filePath(xtbPath);
    // No expected file gives a null string; for an empty xtbPath the result stays relative, as the
    // lookup returns it.
    const QString expected = found.isEmpty() ? QString() : xtbPath.isEmpty() ? found : tmp.filePath(found);
    QCOMPARE(findGfn0ParameterFile(path), expected);
}

void TestLaunchRules::workDirGuardRestoresOnEveryWayOut()
{
    QTemporaryDir tmp;
    const QString start = QDir::currentPath();
    {
        WorkDirGuard guard;
        QVERIFY(guard.enter(tmp.path()));
        QCOMPARE(QDir::currentPath(), QDir(tmp.path()).canonicalPath());
        // saved() must give the directory that was current before enter.
        QCOMPARE(guard.saved(), start);
    }
    QCOMPARE(QDir::currentPath(), start);
    try {
        WorkDirGuard guard;
        QVERIFY(guard.enter(tmp.path()));
        // The guard's destructor still runs while the exception unwinds and must put the directory
        // back.
        throw std::runtime_error("early way out");
    } catch (const std::runtime_error &) {
    }
    QCOMPARE(QDir::currentPath(), start);
    WorkDirGuard guard;
    // Entering a folder that does not exist must return false and leave the directory unchanged.
    QVERIFY(!guard.enter(tmp.filePath(QStringLiteral("missing"))));
    QCOMPARE(QDir::currentPath(), start);
}

namespace {

// "pid:ppid pid:ppid ..." in table order.
std::vector<ProcessInfo> table(const QString &text)
{
    // Each blank-separated pair becomes one row, pid before ':' and parent after it, with 0 as the
    // third field.
    std::vector<ProcessInfo> rows;
    for (const QString &pair : text.split(' ', Qt::SkipEmptyParts))
        rows.push_back({pair.section(':', 0, 0).toInt(), pair.section(':', 1).toInt(), 0});
    return rows;
}

} // namespace

void TestLaunchRules::descendants_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("root");
    QTest::addColumn<QString>("expected");
    // The result keeps table order, not depth: in "10:1 11:15 15:10 16:11" 11 comes first although
    // its parent 15 appears later. Siblings of the root are left out, an absent root gives nothing
    // even where its former children remain, and a root listed as its own parent is not returned.
    QTest::newRow("every depth") << "1:0 10:1 11:10 12:11 13:12 20:1" << 10 << "11 12 13";
    QTest::newRow("table order, not depth order") << "10:1 11:15 15:10 16:11" << 10 << "11 15 16";
    QTest::newRow("siblings of the root left out") << "10:1 11:1 12:10" << 10 << "12";
    QTest::newRow("no children") << "10:1 11:1" << 10 << "";
    QTest::newRow("root gone, orphans re-parented") << "1:0 11:1 12:11" << 10 << "";
    QTest::newRow("own parent") << "10:10 11:10" << 10 << "11";
}

void TestLaunchRules::descendants()
{
    QFETCH(QString, table);
    QFETCH(int, root);
    QFETCH(QString, expected);
    QStringList pids;
    // ::table names the helper above, since the QString fetched here is also called table.
    for (const ProcessInfo &p : ProcessTree::descendants(root, ::table(table)))
        pids << QString::number(p.pid);
    // Pids are joined by single blanks, so an empty result compares equal to "".
    QCOMPARE(pids.join(' '), expected);
}

// Appless main: no application object is created, as these tests wait on no events.
QTEST_APPLESS_MAIN(TestLaunchRules)
#include "tst_launchrules.moc"
