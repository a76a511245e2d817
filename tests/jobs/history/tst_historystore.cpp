/*
 * Tests of the job history store: HistoryRecorder writes each change of a JobTable into a
 * HistoryStore, and the tests check what the SQLite file then holds, how a store reopens,
 * upgrades, filters and exports it, and what it does with a file it cannot use, cannot write or
 * cannot lock. The same executable also serves as its own child process: main looks at one
 * environment variable and, when it is set, runs runBatchChild or runUnprivilegedChild instead of
 * the tests, and runChild and killedDuringABatch start the binary that way. Several tests run the
 * real /usr/bin/xtb through runXtb, so that the store reads results from real output. RawDatabase
 * opens a second, separate connection to the same file to inspect it without going through the
 * store.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "jobs/history/historyschema.h"
#include "jobs/history/historystore.h"
#include "jobs/service/historyrecorder.h"
#include "jobs/service/jobtable.h"
#include "jobs/service/takeup.h"
#include "testfixtures.h"

namespace {

// Its value is "mode:argument"; main splits it at the first colon, and the mode "batch" picks
// runBatchChild while any other mode picks runUnprivilegedChild.
const char *childVariable = "TESSORA_HISTORY_CHILD";

// QVERIFY inside a void helper returns from the helper only, so a failed open is recorded as a
// failure while the calling test runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real xtb in `folder` as a job runs it; returns the exit status.
int runXtb(const QString &folder, const QString &arguments)
{
    // Runs xtb through /bin/sh so the redirection into job.out works as it does in a job's command
    // line; stderr is discarded and the wait lasts at most 60 seconds.
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start("/bin/sh", {"-c", "/usr/bin/xtb " + arguments + " > job.out"});
    shell.waitForFinished(60000);
    return shell.exitCode();
}

// Every field is set to a distinct value so that recordsEveryFieldAndResults can compare each one
// after the round trip through the file; outputFile is the job.out that runXtb writes in the same
// folder.
Job sampleJob(const QString &folder, const QString &name = QStringLiteral("job_1"))
{
    Job job;
    job.name = name;
    job.structurePath = folder + "/water.xyz";
    job.folder = folder;
    job.outputFile = folder + "/job.out";
    job.commandLine = "/usr/bin/xtb water.xyz --opt > job.out";
    job.task = "Geometry Optimization";
    job.method = "GFN2-xTB";
    job.backend = "local";
    job.schedulerId = "4242";
    job.processStart = 123456789;
    job.batchItem = true;
    return job;
}

// exitStatus stays empty unless the caller passes one, as for the Running events here, and is
// given only for the Finished and Failed events.
JobEvent jobEvent(JobId id, JobState state, std::optional<int> exitStatus = std::nullopt)
{
    JobEvent e;
    e.id = id;
    e.state = state;
    e.exitStatus = exitStatus;
    return e;
}

// A raw look at the file, apart from the store.
struct RawDatabase
{
    // The connection name "raw" is fixed, so only one RawDatabase may exist at a time; a failed
    // open is not reported, and value() then returns an invalid QVariant.
    explicit RawDatabase(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(path);
        db.open();
    }
    // Callers finish their queries and call close() before this runs, so that no query still uses
    // the connection when Qt removes it.
    ~RawDatabase() { QSqlDatabase::removeDatabase("raw"); }
    QVariant value(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database("raw"));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    void close() { QSqlDatabase::database("raw").close(); }
};

// The child of the kill test: records a 200-item batch, one change at a
// time, and says on standard output what is committed.
int runBatchChild(const QString &folder)
{
    // Runs in the child started by killedDuringABatch; exit code 3 tells the parent the store
    // could not be opened.
    JobTable table;
    HistoryStore store;
    const QString message = store.open(folder + "/jobs.sqlite");
    if (!message.isEmpty())
        return 3;
    HistoryRecorder recorder(store, table);
    std::vector<JobId> ids;
    // From the tenth item on, each new item also ends the item added ten steps earlier: at i = 10
    // item_0 finishes, at i = 199 item_189 does, and item_190 to item_199 remain running.
    for (int i = 0; i < 200; ++i) {
        Job job = sampleJob(folder, QStringLiteral("item_%1").arg(i));
        // Each item gets its own scheduler id, 100000 to 100199, so no two rows share one.
        job.schedulerId = QString::number(100000 + i);
        const JobId id = table.add(job);
        table.apply(jobEvent(id, JobState::Running));
        // Printed only after apply has returned, that is after the recorder's commit, and flushed
        // at once so the parent sees the line before it kills the process; the parent allows this
        // line to lag the file by one item, never to lead it.
        std::printf("running %lld\n", static_cast<long long>(id));
        std::fflush(stdout);
        ids.push_back(id);
        if (i >= 10) {
            table.apply(jobEvent(ids[i - 10], JobState::Finished, 0));
            std::printf("ended %lld\n", static_cast<long long>(ids[i - 10]));
            std::fflush(stdout);
        }
    }
    std::printf("all recorded\n");
    std::fflush(stdout);
    // The child never exits by itself; the parent ends it with SIGKILL.
    for (;;)
        ::pause();
}

// The child of the read-only tests: opens the store as an ordinary user.
int runUnprivilegedChild(const QString &path)
{
    // The group is changed before the user, since after setuid to an ordinary user the process
    // could no longer change its group; exit code 4 means the switch to "nobody" failed.
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
        return 4;
    HistoryStore store;
    // The parent matches the printed lines exactly: the open message, then "in memory: yes/no",
    // then the record count after one job was added.
    const QString message = store.open(path);
    std::printf("%s\n", qPrintable(message));
    std::printf("in memory: %s\n", store.inMemory() ? "yes" : "no");
    JobTable table;
    HistoryRecorder recorder(store, table);
    // The job's folder is the folder of the database file, which the parent made writable or
    // read-only as each case needs.
    const JobId id = table.add(sampleJob(QFileInfo(path).path()));
    table.apply(jobEvent(id, JobState::Running));
    std::printf("records: %d\n", store.count());
    return 0;
}

// Starts this same executable with the child variable set and no arguments, so main takes its work
// from the environment; returns an empty string on success and leaves output unset when the child
// does not finish within 60 seconds.
QString runChild(const QString &mode, const QString &argument, QByteArray *output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childVariable, mode + ":" + argument);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(60000))
        return QStringLiteral("child did not finish");
    *output = child.readAllStandardOutput();
    return QString();
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void recordsEveryFieldAndResults();
    void reopensInPlace();
    void unusableFilesAreSetAside_data();
    void unusableFilesAreSetAside();
    void readOnlyFiles();
    void restartJudgesUnwatchedJobs();
    void queryFilterSortRemove();
    void killedDuringABatch();
    void busyFileWaits_data();
    void busyFileWaits();
    void recordsOnlyWhatApplies_data();
    void recordsOnlyWhatApplies();
    void upgradesVersion1();
    void upgradesVersion3();
    void upgradesVersion4();
    void filterAgreesInFileAndMemory_data();
    void filterAgreesInFileAndMemory();
    void csvHasEveryField();
    void checkAheadThenOpen();
};

// Walks one job from Queued through Running to Finished with real xtb output, then checks each
// field as a fresh open reads it, then does the same for a failing run.
void TestHistoryStore::recordsEveryFieldAndResults()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), dir.filePath("water.xyz")));
    const QString dbPath = dir.filePath("jobs.sqlite");
    JobTable table;
    HistoryStore store;
    QCOMPARE(store.open(dbPath), QString());
    HistoryRecorder recorder(store, table);
    QSignalSpy outcomes(&recorder, &HistoryRecorder::jobOutcome);

    const Job job = sampleJob(dir.path());
    const JobId id = table.add(job);
    // keyOf already has a key straight after add, because the recorder writes the queued record at
    // once.
    const qint64 key = recorder.keyOf(id).value();
    QCOMPARE(store.record(key)->job.state, JobState::Queued);
    table.apply(jobEvent(id, JobState::Running));
    QCOMPARE(store.record(key)->job.state, JobState::Running);
    // xtb runs before the Finished event, so that the output is there to be read when the store
    // records the end.
    QCOMPARE(runXtb(dir.path(), "water.xyz --opt"), 0);
    table.apply(jobEvent(id, JobState::Finished, 0));

    // What another connection sees: every change is committed.
    store.open(dbPath); // reopen: nothing cached
    // Reading through records() after the reopen proves the values came from the file, not from
    // anything the store held from before.
    const HistoryRecord r = store.records({}, 0, 10).at(0);
    QCOMPARE(r.job.name, job.name);
    QCOMPARE(r.job.structurePath, job.structurePath);
    QCOMPARE(r.job.folder, job.folder);
    QCOMPARE(r.job.outputFile, job.outputFile);
    QCOMPARE(r.job.commandLine, job.commandLine);
    QCOMPARE(r.job.task, job.task);
    QCOMPARE(r.job.method, job.method);
    QCOMPARE(r.job.backend, job.backend);
    QCOMPARE(r.job.schedulerId, job.schedulerId);
    QCOMPARE(r.job.processStart, job.processStart);
    QCOMPARE(r.job.batchItem, true);
    QCOMPARE(r.host, HistoryStore::hostName());
    QCOMPARE(r.job.state, JobState::Finished);
    QCOMPARE(r.job.exitStatus, std::optional<int>(0));
    const Job *live = table.find(id);
    QCOMPARE(r.job.created, live->created);
    QCOMPARE(r.job.started, live->started);
    QCOMPARE(r.job.ended, live->ended);
    QVERIFY(r.job.ended.isValid());
    QVERIFY(r.hasResults);
    QVERIFY(r.results.normalEnd);
    // The energy is checked to within 0.001 Eh of -5.0705, since the last digits of xtb's result
    // may vary.
    QVERIFY(qAbs(r.results.totalEnergy.value() + 5.0705) < 0.001);
    QVERIFY(r.results.gap.has_value());
    QCOMPARE(r.results.converged, std::optional<bool>(true));
    QCOMPARE(r.results.optimizedStructure, QStringLiteral("xtbopt.xyz"));
    QVERIFY(r.reason.isEmpty());

    QCOMPARE(outcomes.size(), 1);
    // The outcome signal's second argument is the line shown to the user: the name, "finished:",
    // and the energy to four decimals in Eh.
    QCOMPARE(outcomes.at(0).at(1).toString(), QStringLiteral("job_1 finished: -5.0705 Eh"));

    // A failing run keeps xtb's reason.
    QTemporaryDir failDir;
    QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), failDir.filePath("water.xyz")));
    // xtb is run first and fails with exit status 1 on an unknown solvent, so its job.out already
    // holds the message when the job is recorded as Failed.
    QCOMPARE(runXtb(failDir.path(), "water.xyz --alpb nosuchsolvent"), 1);
    const JobId failing = table.add(sampleJob(failDir.path(), "job_4"));
    table.apply(jobEvent(failing, JobState::Running));
    table.apply(jobEvent(failing, JobState::Failed, 1));
    const HistoryRecord f = *store.record(*recorder.keyOf(failing));
    QCOMPARE(f.job.state, JobState::Failed);
    QVERIFY2(f.reason.startsWith("solvent: 'nosuchsolvent' is not parametrized"), qPrintable(f.reason));
    // For a failure the outcome line is the name, "failed:", and the reason read from the output.
    QCOMPARE(outcomes.last().at(1).toString(), "job_4 failed: " + f.reason);
}

// Checks that a file written by one session opens again unchanged in the next: schema version and
// WAL journal intact, the record kept, nothing renamed aside.
void TestHistoryStore::reopensInPlace()
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    {
        JobTable table;
        HistoryStore store;
        QCOMPARE(store.open(dbPath), QString());
        HistoryRecorder recorder(store, table);
        table.add(sampleJob(dir.path()));
    }
    {
        RawDatabase raw(dbPath);
        QCOMPARE(raw.value("PRAGMA user_version").toInt(), HistoryStore::schemaVersion);
        QCOMPARE(raw.value("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
        // The raw connection is closed before the store opens the file again, so the store is the
        // only connection that touches it.
        raw.close();
    }
    HistoryStore store;
    QCOMPARE(store.open(dbPath), QString());
    QCOMPARE(store.count(), 1);
    QCOMPARE(QDir(dir.path()).entryList({"jobs.sqlite.unusable*"}, QDir::AllEntries), QStringList());
}

// Each row makes one kind of unusable file; problem is a phrase the message must contain, and an
// empty one checks only the common wording.
void TestHistoryStore::unusableFilesAreSetAside_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("random bytes") << "random"
                                  << "file is not a database";
    QTest::newRow("a folder in its place") << "folder"
                                           << "it is a folder, not a file";
    // Damaged pages get no fixed phrase to look for, so for them only the common parts of the
    // message are checked.
    QTest::newRow("damaged pages") << "damaged"
                                   << "";
    QTest::newRow("another program's database") << "foreign"
                                                << "it is not a job history";
    QTest::newRow("a newer version's history") << "newer"
                                               << "written by a newer version";
    QTest::newRow("empty file") << "empty"
                                << "";
}

// Makes the file for the row's kind, keeps its bytes in original, then checks that open sets it
// aside intact, says so, and starts a new history at the same path.
void TestHistoryStore::unusableFilesAreSetAside()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    QByteArray original;
    if (kind == "random") {
        // 70000 bytes in a fixed pattern with no SQLite header, so the file is the same on each
        // run.
        for (int i = 0; i < 70000; ++i)
            original += char((i * 2654435761u) >> 13);
        writeBytes(dbPath, original);
    } else if (kind == "folder") {
        // A folder with a subfolder stands at the database path, so setting it aside has to move a
        // folder that is not empty.
        QVERIFY(QDir().mkpath(dbPath + "/inside"));
    } else if (kind == "empty") {
        writeBytes(dbPath, QByteArray());
    } else {
        {
            RawDatabase raw(dbPath);
            QSqlQuery q(QSqlDatabase::database("raw"));
            // A jobs table of the wrong shape under user_version 1, so the file looks like a
            // version-1 history at first sight but is not one.
            if (kind == "foreign") {
                QVERIFY(q.exec("CREATE TABLE jobs (id INTEGER, what TEXT)"));
                QVERIFY(q.exec("PRAGMA user_version=1"));
            } else if (kind == "newer") {
                // A version number above any this store knows.
                QVERIFY(q.exec("PRAGMA user_version=99"));
                QVERIFY(q.exec("CREATE TABLE future (x)"));
            } else {
                // 2000 rows of 200 characters each, indexed, make a file of over 400000 bytes, so
                // the range overwritten below lies well inside its pages.
                QVERIFY(q.exec("CREATE TABLE t (x TEXT)"));
                QVERIFY(q.exec("CREATE INDEX ti ON t(x)"));
                for (int i = 0; i < 2000; ++i)
                    QVERIFY(
                        q.exec(QStringLiteral("INSERT INTO t VALUES ('%1')").arg(QString(200, QChar('a' + i % 26)))));
            }
            q.finish();
            raw.close();
        }
        original = readBytes(dbPath);
        // For damaged pages, original becomes the scribbled bytes, and those are what the file set
        // aside must match.
        if (kind == "damaged") {
            // Scribble over pages in the middle of the file.
            for (int i = 8192; i < 40000; ++i)
                original[i] = char(i * 31);
            writeBytes(dbPath, original);
        }
    }

    JobTable table;
    HistoryStore store;
    const QString message = store.open(dbPath);
    if (kind == "empty") {
        // An empty file is a valid, empty database to SQLite.
        QCOMPARE(message, QString());
        return;
    }
    // The message names the path, the problem, where the old file went, and ends by saying a new
    // history was started.
    QVERIFY2(message.startsWith("The job history \"" + dbPath + "\" cannot be used: "), qPrintable(message));
    QVERIFY2(message.contains(problem), qPrintable(message));
    QVERIFY2(message.contains("It was kept as \""), qPrintable(message));
    QVERIFY2(message.endsWith("A new job history was started."), qPrintable(message));
    // The rename worked, so the new history is a file again and not one held in memory.
    QVERIFY(!store.inMemory());

    // Nothing is lost: the old file lies beside the new one, byte for byte.
    const QStringList aside = QDir(dir.path()).entryList({"jobs.sqlite.unusable-*"}, QDir::AllEntries);
    QCOMPARE(aside.size(), 1);
    // The file set aside is found by its prefix, and its full path has to appear in the message.
    QVERIFY(message.contains(dir.filePath(aside.first())));
    if (kind == "folder")
        QVERIFY(QFileInfo(dir.filePath(aside.first()) + "/inside").isDir());
    else
        QCOMPARE(readBytes(dir.filePath(aside.first())), original);

    // And the new history works.
    HistoryRecorder recorder(store, table);
    table.add(sampleJob(dir.path()));
    QCOMPARE(store.count(), 1);
    QVERIFY(QFileInfo(dbPath).isFile());
}

// Needs root, because only root can make the child drop to the user "nobody" to meet a read-only
// file as an ordinary user would.
void TestHistoryStore::readOnlyFiles()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run its child as an ordinary user");
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0777);
    const QString dbPath = dir.filePath("jobs.sqlite");
    {
        JobTable table;
        HistoryStore store;
        QCOMPARE(store.open(dbPath), QString());
        HistoryRecorder recorder(store, table);
        table.add(sampleJob(dir.path()));
    }
    // The WAL and shared-memory files are made read-only as well, since a writable one beside the
    // read-only database would change what the open runs into.
    for (const char *suffix : {"", "-wal", "-shm"})
        ::chmod(QFile::encodeName(dbPath + suffix).constData(), 0444);
    const QByteArray before = readBytes(dbPath);

    // A file the user may not write, in a folder the user may write.
    QByteArray output;
    QCOMPARE(runChild("readonly", dbPath, &output), QString());
    QVERIFY2(output.contains("cannot be used: attempt to write a readonly database. It was kept as"), output);
    QVERIFY2(output.contains("in memory: no\nrecords: 1\n"), output);
    // Only names ending in a digit are kept, so files set aside beside the database with other
    // endings are not counted.
    const QStringList aside =
        QDir(dir.path()).entryList({"jobs.sqlite.unusable-*"}, QDir::Files).filter(QRegularExpression("\\d$"));
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readBytes(dir.filePath(aside.first())), before);

    // Nothing may be renamed or created: the session keeps its history in memory.
    QTemporaryDir locked;
    const QString lockedDb = locked.filePath("jobs.sqlite");
    QVERIFY(QFile::copy(dir.filePath(aside.first()), lockedDb));
    ::chmod(QFile::encodeName(lockedDb).constData(), 0444);
    ::chmod(QFile::encodeName(locked.path()).constData(), 0555);
    QCOMPARE(runChild("readonly", lockedDb, &output), QString());
    ::chmod(QFile::encodeName(locked.path()).constData(), 0755);
    QVERIFY2(output.contains("could not be renamed aside and was left as it is. Jobs of this session are "
                             "recorded in memory only"),
             output);
    QVERIFY2(output.contains("in memory: yes\nrecords: 1\n"), output);
    // The locked file is left byte for byte as it was.
    QCOMPARE(readBytes(lockedDb), before);
}

// Checks how TakeUp judges jobs that the last session left running: from their output when no
// backend of their kind runs here, and not at all when they belong to another host.
void TestHistoryStore::restartJudgesUnwatchedJobs()
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    QVERIFY(QDir().mkpath(dir.filePath("done")));
    QVERIFY(QDir().mkpath(dir.filePath("cut")));
    QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), dir.filePath("done/water.xyz")));
    {
        JobTable table;
        HistoryStore store;
        store.open(dbPath);
        HistoryRecorder recorder(store, table);
        for (const char *folder : {"done", "cut"}) {
            const JobId id = table.add(sampleJob(dir.filePath(folder), folder));
            table.apply(jobEvent(id, JobState::Running));
        }
        // They write their output once started.
        QCOMPARE(runXtb(dir.filePath("done"), "water.xyz"), 0);
        // The first 3000 bytes of a complete output, so "cut" has output but no normal end.
        writeBytes(dir.filePath("cut/job.out"), readBytes(dir.filePath("done/job.out")).left(3000));
        // Another computer's job is that computer's to judge.
        Job elsewhere = sampleJob(dir.filePath("cut"), "elsewhere");
        // Added as queued through the recorder, then changed below by raw SQL to running on
        // another host, which the recorder itself would never write.
        table.add(elsewhere);
    }
    {
        RawDatabase raw(dbPath);
        QSqlQuery q(QSqlDatabase::database("raw"));
        // The host has to differ from this machine's name for TakeUp to leave the job alone.
        QVERIFY(q.exec("UPDATE jobs SET host='other-host', state='running' WHERE name='elsewhere'"));
        q.finish();
        raw.close();
    }
    // A start in a folder without a history takes nothing up and leaves no file behind.
    {
        QTemporaryDir empty;
        JobTable table;
        HistoryStore store;
        // openLater only notes the path; the checks that follow show that a take-up in a folder
        // with no history neither finds anything nor creates a file.
        store.openLater(empty.filePath("jobs.sqlite"));
        HistoryRecorder recorder(store, table);
        QCOMPARE(TakeUp::run(recorder, {}), 0);
        QVERIFY(!QFileInfo::exists(empty.filePath("jobs.sqlite")));
    }
    JobTable table;
    HistoryStore store;
    store.openLater(dbPath); // as the window does at start
    HistoryRecorder recorder(store, table);
    // No backend of their kind runs here now: their output decides.
    QCOMPARE(TakeUp::run(recorder, {}), 0);
    std::map<QString, HistoryRecord> byName;
    for (const HistoryRecord &r : store.records({}, 0, 10))
        byName[r.job.name] = r;
    QCOMPARE(byName["done"].job.state, JobState::Finished);
    QVERIFY(byName["done"].results.totalEnergy.has_value());
    // With no live process to ask, the end time is taken as the output file's last change, in UTC.
    QCOMPARE(byName["done"].job.ended, QFileInfo(dir.filePath("done/job.out")).lastModified().toUTC());
    QCOMPARE(byName["cut"].job.state, JobState::Failed);
    QCOMPARE(byName["cut"].reason, QStringLiteral("the output has no normal end"));
    QCOMPARE(byName["elsewhere"].job.state, JobState::Running);
}

// Adds five records and then checks filtering, newest-first order, paging and removal, for text
// that SQL would treat specially.
void TestHistoryStore::queryFilterSortRemove()
{
    QTemporaryDir dir;
    JobTable table;
    HistoryStore store;
    store.open(dir.filePath("jobs.sqlite"));
    HistoryRecorder recorder(store, table);
    writeBytes(dir.filePath("job.out"), "output");
    QSignalSpy added(&store, &HistoryStore::recordAdded);
    for (const char *name : {"alpha", "beta_1", "gamma%", "delta", "mol\xf0\x9f\xa7\xaa\x61"})
        table.add(sampleJob(dir.path(), QString::fromUtf8(name)));
    // recordAdded is emitted once for each add, so five adds give five signals.
    QCOMPARE(added.size(), 5);

    auto names = [&](const HistoryQuery &query, int offset = 0, int limit = 100) {
        QStringList out;
        for (const HistoryRecord &r : store.records(query, offset, limit))
            out << r.job.name;
        return out;
    };
    // A character outside the BMP is one character (two UTF-16 units):
    // two of them are no trigram to look up.
    const QString tube = QString::fromUtf8("mol\xf0\x9f\xa7\xaa\x61");
    // mid counts UTF-16 units: mid(3) is the character outside the BMP and the letter after it,
    // and mid(2, 3) is the letter before it and the same character, so each filter is two
    // characters long though three units.
    QCOMPARE(names({tube.mid(3), HistoryColumn::Key, true}), QStringList({tube}));
    QCOMPARE(names({tube.mid(2, 3), HistoryColumn::Key, true}), QStringList({tube}));
    // records() lists newest first, so offset 0 is the last name added, and that record is
    // removed.
    QVERIFY(store.remove({store.records({}, 0, 1).at(0).key}));
    QCOMPARE(names({}), QStringList({"delta", "gamma%", "beta_1", "alpha"}));
    // Offset 1 and limit 2 skip delta and give the next two in the same order.
    QCOMPARE(names({}, 1, 2), QStringList({"gamma%", "beta_1"}));
    // Found case-insensitively, and "_" matches only an underscore: with SQL's LIKE wildcard
    // meaning, "A_1" would still find only beta_1 here, but "%" below would find every record.
    QCOMPARE(names({"A_1", HistoryColumn::Key, true}), QStringList({"beta_1"})); // "_" is no wildcard
    QCOMPARE(names({"%", HistoryColumn::Key, true}), QStringList({"gamma%"}));
    // With the Name column the list comes in name order, alpha first.
    QCOMPARE(names({"", HistoryColumn::Name, false}), QStringList({"alpha", "beta_1", "delta", "gamma%"}));
    // The text is searched as plain text: it matches nothing, and the table still answers the
    // queries that follow.
    QCOMPARE(names({"'; DROP TABLE jobs; --", HistoryColumn::Key, true}), QStringList());

    const std::vector<HistoryRecord> all = store.records({}, 0, 100);
    // all is delta, gamma%, beta_1, alpha at this point, so indexes 0 and 2 remove delta and
    // beta_1 and leave gamma% and alpha.
    QVERIFY(store.remove({all.at(0).key, all.at(2).key}));
    QCOMPARE(names({}), QStringList({"gamma%", "alpha"}));
    QVERIFY(QFileInfo::exists(dir.filePath("job.out"))); // records go, files stay
}

// The application is killed at a random moment of a 200-item batch: every
// change it had committed is in the file, and the file is sound.
void TestHistoryStore::killedDuringABatch()
{
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs runBatchChild in dir and writes dir/jobs.sqlite.
    env.insert(childVariable, "batch:" + dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());

    // Output is read until 120 "running" lines have arrived or 30 seconds pass with nothing new,
    // so the kill falls while the batch is still being written.
    QByteArray output;
    // Kill it in the middle of the batch, while it writes.
    while (output.count("running ") < 120 && child.waitForReadyRead(30000))
        output += child.readAllStandardOutput();
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    output += child.readAllStandardOutput();
    // If "all recorded" had been printed, the kill would have come after the batch and the test
    // would prove nothing.
    QVERIFY2(!output.contains("all recorded"), "killed mid-batch");

    std::set<qint64> running;
    std::set<qint64> ended;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("running "))
            running.insert(line.mid(8).toLongLong());
        else if (line.startsWith("ended "))
            ended.insert(line.mid(6).toLongLong());
    }
    // At least 120 items were reported as running, so the file should hold at least that many
    // records.
    QVERIFY(running.size() >= 120);

    {
        RawDatabase raw(dir.filePath("jobs.sqlite"));
        // SQLite's own check: the file survived the kill without damage.
        QCOMPARE(raw.value("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        raw.close();
    }
    HistoryStore store;
    QCOMPARE(store.open(dir.filePath("jobs.sqlite")), QString());
    std::map<QString, JobState> states;
    // The limit of 1000 is more than the 200 items the child can have added.
    for (const HistoryRecord &r : store.records({"", HistoryColumn::Key, false}, 0, 1000))
        states[r.job.name] = r.job.state;
    // The kill may fall between a commit and the line that reports it: one
    // item may be further on in the file than on standard output, never behind.
    int ahead = 0;
    for (const qint64 id : running) {
        // Ids count from 1 in the child's session, in the order of the items.
        const QString name = QStringLiteral("item_%1").arg(id - 1);
        QVERIFY2(states.count(name), qPrintable(name));
        // A record already Finished in the file whose "ended" line never got printed is the one
        // item allowed to be ahead.
        if (!ended.count(id) && states[name] == JobState::Finished) {
            ++ahead;
            continue;
        }
        // Any other item the child reported is in the file in exactly the state it reported.
        QCOMPARE(states[name], ended.count(id) ? JobState::Finished : JobState::Running);
    }
    QVERIFY(ahead <= 1);

    // The restart: items recorded as running are judged from their output
    // (none was written here, so they are lost) and nothing stays running.
    JobTable table;
    HistoryRecorder recorder(store, table);
    // No item wrote output, so the take-up has nothing to judge them by and marks the running ones
    // Lost.
    TakeUp::run(recorder, {});
    for (const HistoryRecord &r : store.records({}, 0, 1000))
        QVERIFY(r.job.state == JobState::Finished || r.job.state == JobState::Lost);
}

// Another program holds the file's write lock while jobs are recorded: the
// file stays where it is and, once the lock is gone, holds every record once.
void TestHistoryStore::busyFileWaits_data()
{
    // lockedAtOpen: the holder takes the lock before the store opens the file, else only after the
    // open.
    QTest::addColumn<bool>("lockedAtOpen");
    QTest::addColumn<bool>("retryByTimer"); // else by the next write
    QTest::newRow("locked during the session, written by the retry timer") << false << true;
    QTest::newRow("locked when the session opens it, written at the next write") << true << false;
}

// A second connection holds a write transaction on the file while the store records; the store has
// to keep the writes in memory, say so once, and write them when the lock is gone, with neither
// duplicates nor a file set aside.
void TestHistoryStore::busyFileWaits()
{
    QFETCH(bool, lockedAtOpen);
    QFETCH(bool, retryByTimer);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    {
        JobTable table;
        HistoryStore store;
        QCOMPARE(store.open(dbPath), QString());
        HistoryRecorder recorder(store, table);
        // "earlier" is written by an earlier session, so it is already in the file before the lock
        // is taken.
        table.add(sampleJob(dir.path(), "earlier"));
    }
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
        other.setDatabaseName(dbPath);
        QVERIFY(other.open());
        QSqlQuery holder(other);

        JobTable table;
        HistoryStore store;
        QSignalSpy notices(&store, &HistoryStore::notice);
        QStringList said;
        if (lockedAtOpen) {
            // BEGIN IMMEDIATE takes SQLite's write lock at once, so each write the store tries
            // from here on finds the file busy.
            QVERIFY(holder.exec("BEGIN IMMEDIATE"));
            // With the file locked at open, open may return a message, which is kept together with
            // the notices and checked for the same phrase.
            said << store.open(dbPath);
        } else {
            QCOMPARE(store.open(dbPath), QString());
            QVERIFY(holder.exec("BEGIN IMMEDIATE"));
        }
        HistoryRecorder recorder(store, table);
        const JobId first = table.add(sampleJob(dir.path(), "first"));
        table.apply(jobEvent(first, JobState::Running));
        const JobId second = table.add(sampleJob(dir.path(), "second"));
        table.apply(jobEvent(first, JobState::Finished, 0));
        table.apply(jobEvent(second, JobState::Running));
        // The lock holder writes on into the same file.
        QVERIFY(holder.exec("INSERT INTO jobs (name, state, host) VALUES ('holder', 'finished', 'x')"));
        // "first" and "second" are waiting, while "earlier" was written before the lock was taken.
        QCOMPARE(store.unwrittenCount(), 2);
        QVERIFY(!store.inMemory());
        // Meanwhile the records are there to be seen, as they are now.
        QCOMPARE(store.count(), 3);
        QCOMPARE(store.record(*recorder.keyOf(first))->job.state, JobState::Finished);
        // The waiting records come ahead of those in the file, so the newest, "second", is first.
        QCOMPARE(store.records({}, 0, 10).front().job.name, QStringLiteral("second"));
        for (const QList<QVariant> &notice : notices)
            said << notice.at(0).toString();
        // Many writes failed, but the user is told only once.
        QCOMPARE(said.filter("cannot be written now").size(), 1);
        QVERIFY2(said.filter("cannot be written now").first().startsWith("The job history \"" + dbPath + "\""),
                 qPrintable(said.join('\n')));

        QVERIFY(holder.exec("COMMIT"));
        if (retryByTimer)
            QTRY_COMPARE_WITH_TIMEOUT(store.unwrittenCount(), 0, 3 * HistoryStore::retryIntervalMs);
        // In the other row this event is the first write after the lock is gone, and it carries
        // the waiting records along with it.
        table.apply(jobEvent(second, JobState::Finished, 0));
        QCOMPARE(store.unwrittenCount(), 0);
        // The count in the notice is the number of records that were waiting, here the 2 jobs.
        QCOMPARE(notices.last().at(0).toString(),
                 "The job history \"" + dbPath +
                     "\" can be written again: the 2 job record(s) kept in memory are in it now.");
        QCOMPARE(store.record(*recorder.keyOf(second))->job.state, JobState::Finished);
        // first keeps a positive key after its delayed write.
        QVERIFY(*recorder.keyOf(first) > 0);
        holder.finish();
        other.close();
    }
    // The connection is removed only after the scope has destroyed the QSqlDatabase and query
    // objects that used it.
    QSqlDatabase::removeDatabase("holder");

    QCOMPARE(QDir(dir.path()).entryList({"*unusable*"}, QDir::AllEntries), QStringList());
    RawDatabase raw(dbPath);
    QSqlQuery q(QSqlDatabase::database("raw"));
    QVERIFY(q.exec("SELECT name || ':' || state FROM jobs ORDER BY name"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    // Ordered by name: every record once in the file, the holder's committed row among them.
    QCOMPARE(rows, QStringList({"earlier:queued", "first:finished", "holder:finished", "second:finished"}));
    q.finish();
    raw.close();
}

// What each task produces, from the real xtb's output: values that do not
// apply are NULL in the file and blank on screen.
void TestHistoryStore::recordsOnlyWhatApplies_data()
{
    // nullColumns is the list of optional columns that must be NULL once the task has finished;
    // outcome is a pattern for the Outcome column's text.
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("nullColumns");
    QTest::addColumn<QString>("outcome"); // a pattern
    const QString dipole = R"(dipole \d\.\d{3} D)";
    // G and ZPE are written with six decimals in Eh, and the dipole in D with three.
    const QString hessian = R"(0 imaginary modes, G = -5\.\d{6} Eh, ZPE = 0\.0\d{5} Eh)";
    QTest::newRow("single point") << "Single Point Energy calculations"
                                  << "water.xyz"
                                  << QStringList{"converged", "iterations", "imaginary", "free_energy", "zero_point"}
                                  << "^" + dipole + "$";
    QTest::newRow("optimisation") << "Geometrical optimization"
                                  << "water.xyz --opt" << QStringList{"imaginary", "free_energy", "zero_point"}
                                  << R"(^converged in \d+ cycles, )" + dipole + "$";
    QTest::newRow("Hessian on the start structure")
        << "Frequency calculations"
        << "water.xyz --hess" << QStringList{"converged", "iterations"}
        << "^" + hessian + ", " + dipole + ", Hessian on incompletely optimized geometry$";
    QTest::newRow("optimisation and Hessian")
        << "Optimization + Frequencies"
        << "water.xyz --ohess" << QStringList() << R"(^converged in \d+ cycles, )" + hessian + ", " + dipole + "$";
}

// Records one job of the given task from start to end with real xtb output, checking which
// optional columns are NULL and what the Outcome column says at each stage.
void TestHistoryStore::recordsOnlyWhatApplies()
{
    QFETCH(QString, task);
    QFETCH(QString, arguments);
    QFETCH(QStringList, nullColumns);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    QVERIFY(QFile::copy(TestSupport::fixture("water.xyz"), dir.filePath("water.xyz")));
    const QString dbPath = dir.filePath("jobs.sqlite");
    JobTable table;
    HistoryStore store;
    QCOMPARE(store.open(dbPath), QString());
    HistoryRecorder recorder(store, table);
    Job job = sampleJob(dir.path());
    job.task = task;
    job.commandLine = "/usr/bin/xtb " + arguments + " > job.out";
    // remoteFolder and form are set so that their round trip through the file can be checked at
    // the end.
    job.remoteFolder = "/scratch/user/tessora/job_1-3f2a";
    job.form = R"({"comboBox":"GFN2-xTB"})";
    const JobId id = table.add(job);
    const qint64 key = *recorder.keyOf(id);
    table.apply(jobEvent(id, JobState::Running));
    const QStringList optional{"exit_status", "ended",      "energy",    "gap",         "dipole",
                               "converged",   "iterations", "imaginary", "free_energy", "zero_point"};
    // Opens a raw connection on each call and returns the optional columns that are NULL in this
    // job's row, in the order of optional.
    auto nulls = [&] {
        RawDatabase raw(dbPath);
        QStringList out;
        for (const QString &column : optional) {
            if (raw.value(QStringLiteral("SELECT %1 IS NULL FROM jobs WHERE key=%2").arg(column).arg(key)).toBool())
                out << column;
        }
        raw.close();
        return out;
    };
    // A running job: no exit status, no end, a duration that counts up from its start.
    QCOMPARE(nulls(), optional);
    const QString running = HistoryStore::columnText(*store.record(key), HistoryColumn::Duration);
    // While the job runs the duration counts from its start, such as "4.2 s": digits, one decimal,
    // then " s".
    QVERIFY2(QRegularExpression(R"(^\d+\.\d s$)").match(running).hasMatch(), qPrintable(running));
    QCOMPARE(HistoryStore::columnText(*store.record(key), HistoryColumn::Outcome), QString());

    QCOMPARE(runXtb(dir.path(), arguments), 0);
    table.apply(jobEvent(id, JobState::Finished, 0));
    QCOMPARE(nulls(), nullColumns);

    // A new store reads the row from the file, so the outcome is built from what was stored.
    HistoryStore reopened;
    QCOMPARE(reopened.open(dbPath), QString());
    const HistoryRecord r = *reopened.record(key);
    const QString text = HistoryStore::columnText(r, HistoryColumn::Outcome);
    QVERIFY2(QRegularExpression(outcome).match(text).hasMatch(), qPrintable(text));
    QCOMPARE(r.job.exitStatus, std::optional<int>(0));
    QCOMPARE(r.job.remoteFolder, job.remoteFolder);
    QCOMPARE(r.job.form, job.form);
}

// Builds one record by hand, with no store or file, and checks the CSV export's quoting and the
// columns at the end of each line.
void TestHistoryStore::csvHasEveryField()
{
    HistoryRecord r;
    r.key = 7;
    r.job.name = QStringLiteral("job_7");
    r.job.remoteFolder = QStringLiteral("/scratch/mols/job_7-0a1b2c3d4e5f-7-1765900000000");
    r.hasResults = true;
    r.results.warnings = QStringList{QStringLiteral("Hessian on incompletely optimised geometry!"),
                                     QStringLiteral("2 imaginary modes, 1 below -50 cm-1")};
    r.reason = QStringLiteral("said \"no\"");
    // Every line ends in CRLF, so splitting gives the header, the record and an empty piece after
    // the last line end.
    const QStringList lines = HistoryStore::csv({r}).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3); // header, the record, the last line end
    // The header ends with the last three columns, in this order.
    QVERIFY(lines[0].endsWith(QStringLiteral(",reason,remote_folder,warnings")));
    // Fields with a comma or a quote are quoted, a quote doubled.
    QVERIFY2(lines[1].endsWith(QStringLiteral(",\"said \"\"no\"\"\",/scratch/mols/job_7-0a1b2c3d4e5f-7-1765900000000,"
                                              "\"Hessian on incompletely optimised geometry!; 2 imaginary modes, 1 "
                                              "below -50 cm-1\"")),
             qPrintable(lines[1]));
    // The record line has one comma more than the header, the one inside the quoted warnings; the
    // reason is quoted for its quotes alone.
    QCOMPARE(lines[1].count(QLatin1Char(',')) - 1, lines[0].count(QLatin1Char(','))); // one comma is quoted
}

// Checks checkAhead: the work given to it runs once the check of the file is done, an open in
// between waits for that check, and with no file the work runs at once.
void TestHistoryStore::checkAheadThenOpen()
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    {
        JobTable table;
        HistoryStore store;
        QCOMPARE(store.open(dbPath), QString());
        HistoryRecorder recorder(store, table);
        for (int i = 0; i < 3; ++i)
            table.add(sampleJob(dir.path(), QStringLiteral("job_%1").arg(i + 1)));
    }

    // A sound file: the work waits for the check's end; an open asked for
    // before that waits for the check too, and the work still runs once.
    {
        HistoryStore store;
        store.openLater(dbPath);
        int runs = 0;
        // The check runs apart from the caller, so the work has not run yet when checkAhead
        // returns.
        store.checkAhead([&] { ++runs; });
        QCOMPARE(runs, 0);
        // count() needs the file opened, so it waits for the check and then opens it.
        QCOMPARE(store.count(), 3);
        QTRY_COMPARE(runs, 1);
        // Waiting a little longer shows the work ran once, not once for the check and again for
        // the open.
        QTest::qWait(50);
        QCOMPARE(runs, 1);
    }

    // A damaged one is still set aside by the open that follows.
    QByteArray bytes = readBytes(dbPath);
    // 40000 more bytes, and everything from byte 4096 to the end overwritten, so the file is
    // damaged beyond its first page.
    bytes.append(QByteArray(40000, 'x'));
    for (int i = 4096; i < bytes.size(); ++i)
        bytes[i] = char(i * 31);
    writeBytes(dbPath, bytes);
    HistoryStore store;
    QSignalSpy notices(&store, &HistoryStore::notice);
    store.openLater(dbPath);
    bool checked = false;
    store.checkAhead([&] { checked = true; });
    QTRY_VERIFY(checked);
    // The damaged file was set aside and the new history is empty; the single notice says where
    // the old file went.
    QCOMPARE(store.count(), 0);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.at(0).at(0).toString().contains("It was kept as"), qPrintable(notices.at(0).at(0).toString()));

    // With no file there is nothing to check: the work runs at once.
    HistoryStore fresh;
    // No file exists at this path, so there is nothing to check and the work runs within
    // checkAhead itself.
    fresh.openLater(dir.filePath("none.sqlite"));
    bool atOnce = false;
    fresh.checkAhead([&] { atOnce = true; });
    QVERIFY(atOnce);
}

// A history written by version 1: upgraded in place, its zeros that could
// not apply turned into NULL, the real values kept.
void TestHistoryStore::upgradesVersion1()
{
    // Writes a version-1 file by hand, opens it through the store, checks what the upgrade turned
    // into NULL and what it kept, then brings the file back to a version-2 shape and opens it
    // again.
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    {
        RawDatabase raw(dbPath);
        QSqlQuery q(QSqlDatabase::database("raw"));
        // Version 1's own schema, as it created it.
        QVERIFY(q.exec("CREATE TABLE jobs ("
                       " key INTEGER PRIMARY KEY AUTOINCREMENT,"
                       " name TEXT NOT NULL DEFAULT '', structure TEXT, folder TEXT, output TEXT, command TEXT,"
                       " task TEXT, method TEXT, backend TEXT, scheduler_id TEXT, process_start INTEGER,"
                       " batch_item INTEGER NOT NULL DEFAULT 0, host TEXT, state TEXT NOT NULL, exit_status INTEGER,"
                       " created INTEGER, started INTEGER, ended INTEGER,"
                       " has_results INTEGER NOT NULL DEFAULT 0, normal_end INTEGER, error_text TEXT, reason TEXT,"
                       " energy REAL, gap REAL, dipole REAL, converged INTEGER, iterations INTEGER, optimized TEXT,"
                       " imaginary INTEGER, free_energy REAL, zero_point REAL)"));
        QVERIFY(q.exec("CREATE INDEX jobs_unfinished ON jobs(state, host)"));
        QVERIFY(q.exec("PRAGMA user_version=1"));
        // What version 1 wrote under Qt 5, zeros for every absent value.
        const char *rows[] = {
            "'sp', 'Single Point Energy calculations', 'finished', 0, 100, 200, 1, -5.07, 14.4, 2.2, 0, 0, 0, 0, 0",
            "'opt', 'Geometrical optimization', 'finished', 0, 100, 200, 1, -5.07, 14.4, 2.2, 1, 5, 0, 0, 0",
            "'short', 'Geometrical optimization', 'finished', 0, 100, 200, 1, -5.07, 14.4, 2.2, 0, 1, 0, 0, 0",
            "'ohess', 'Optimization + Frequencies', 'finished', 0, 100, 200, 1, -5.07, 14.4, 2.2, 1, 4, 0, -5.06, 0.02",
            "'md', 'MD simulation', 'finished', 0, 100, 200, 1, 0, 0, 0, 0, 0, 0, 0, 0",
            "'running', 'Geometrical optimization', 'running', 0, 100, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL",
            "'waiting', 'Geometrical optimization', 'queued', 0, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL",
        };
        for (const char *row : rows)
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO jobs (name, task, state, exit_status, started, ended, "
                                           "has_results, energy, gap, dipole, converged, iterations, imaginary, "
                                           "free_energy, zero_point) VALUES (%1)")
                                .arg(QLatin1String(row))),
                     row);
        // GFN-FF runs, chosen on the form or typed into the command: xtb
        // printed no gap and no dipole for them.
        for (const char *row :
             {"'ff', 'GFN-FF', 'xtb --gfnff w.xyz > ff.out'", "'typed', 'GFN2-xTB', 'xtb w.xyz --gfnff > typed.out'"})
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO jobs (name, method, command, task, state, exit_status, "
                                           "started, ended, has_results, energy, gap, dipole) VALUES (%1, 'Single "
                                           "Point Energy calculations', 'finished', 0, 100, 200, 1, -0.327, 0, 0)")
                                .arg(QLatin1String(row))),
                     row);
        q.finish();
        raw.close();
    }
    HistoryStore store;
    QCOMPARE(store.open(dbPath), QString());
    QCOMPARE(QDir(dir.path()).entryList({"*unusable*"}, QDir::AllEntries), QStringList());
    std::map<QString, HistoryRecord> byName;
    for (const HistoryRecord &r : store.records({}, 0, 10))
        byName[r.job.name] = r;
    auto outcome = [&](const char *name) { return HistoryStore::columnText(byName[name], HistoryColumn::Outcome); };
    // For a single point, converged and iterations do not apply: their zeros become NULL, and only
    // the dipole is left in the outcome.
    QCOMPARE(outcome("sp"), QStringLiteral("dipole 2.200 D"));
    QCOMPARE(outcome("opt"), QStringLiteral("converged in 5 cycles, dipole 2.200 D"));
    // An optimisation's zeros do apply: converged 0 with 1 iteration reads "not converged in 1
    // cycles".
    QCOMPARE(outcome("short"), QStringLiteral("not converged in 1 cycles, dipole 2.200 D"));
    QCOMPARE(outcome("ohess"),
             QStringLiteral("converged in 4 cycles, 0 imaginary modes, G = -5.060000 Eh, ZPE = 0.020000 Eh, dipole "
                            "2.200 D"));
    // A row with nothing but zeros, such as the MD run, shows blank outcome, energy and gap.
    QCOMPARE(outcome("md"), QString());
    // GFN-FF is recognised from the method and also from --gfnff in the command; either way the
    // zero gap and dipole become NULL while the energy stays.
    for (const char *name : {"ff", "typed"}) {
        QCOMPARE(byName[name].results.gap, std::nullopt);
        QCOMPARE(byName[name].results.dipole, std::nullopt);
        QCOMPARE(byName[name].results.totalEnergy, std::optional<double>(-0.327));
    }
    QCOMPARE(byName["sp"].results.gap, std::optional<double>(14.4));
    QCOMPARE(HistoryStore::columnText(byName["md"], HistoryColumn::Energy), QString());
    QCOMPARE(HistoryStore::columnText(byName["md"], HistoryColumn::Gap), QString());
    QCOMPARE(byName["sp"].job.exitStatus, std::optional<int>(0));
    // A running job's zero exit status and zero end time become absent, and a queued job's zero
    // start does too, so its duration is blank.
    QCOMPARE(byName["running"].job.exitStatus, std::nullopt);
    QVERIFY(!byName["running"].job.ended.isValid());
    QVERIFY(!byName["waiting"].job.started.isValid());
    QCOMPARE(HistoryStore::columnText(byName["waiting"], HistoryColumn::Duration), QString());

    // The new columns take what the job brings.
    JobTable table;
    HistoryRecorder recorder(store, table);
    Job job = sampleJob(dir.path(), "remote");
    job.remoteFolder = "/scratch/remote";
    // A column the upgrade added is filled for a job recorded after it.
    const qint64 key = *recorder.keyOf(table.add(job));
    QCOMPARE(store.record(key)->job.remoteFolder, QStringLiteral("/scratch/remote"));
    {
        RawDatabase raw(dbPath);
        QCOMPARE(raw.value("PRAGMA user_version").toInt(), HistoryStore::schemaVersion);
        // A file that version 2 upgraded kept those zeros: mended as it opens.
        QSqlQuery q(QSqlDatabase::database("raw"));
        // Zeros are put back as a version-2 upgrade would have left them; on the next open ff's
        // become NULL, while sp's zero gap and dipole count as values and are kept.
        QVERIFY(q.exec("UPDATE jobs SET gap=0, dipole=0 WHERE name IN ('ff', 'sp')"));
        // Without what versions 4 and 5 added, as version 2 left it.
        for (const char *undo :
             {"DROP TABLE workflow_jobs", "DROP TABLE workflow_steps", "DROP TABLE workflows",
              "DROP TRIGGER jobs_text_insert", "DROP TRIGGER jobs_text_delete", "DROP TRIGGER jobs_text_update",
              "DROP TABLE jobs_text", "DROP INDEX jobs_unsearchable", "ALTER TABLE jobs DROP COLUMN folded_job_text",
              "ALTER TABLE jobs DROP COLUMN folded_result_text"})
            QVERIFY2(q.exec(undo), undo);
        QVERIFY(q.exec("PRAGMA user_version=2"));
        q.finish();
        raw.close();
    }
    HistoryStore upgraded;
    QCOMPARE(upgraded.open(dbPath), QString());
    for (const HistoryRecord &r : upgraded.records({}, 0, 20)) {
        if (r.job.name == "ff")
            QVERIFY(!r.results.gap && !r.results.dipole);
        if (r.job.name == "sp")
            QVERIFY(r.results.gap && r.results.dipole);
    }
}

// A history written by version 3 (tests/fixtures/history-v3.sqlite, three
// jobs recorded by that version's store): upgraded in place with its rows
// as they were, and found by the filter whatever the case of its letters.
void TestHistoryStore::upgradesVersion3()
{
    // Upgrades the version-3 fixture and checks its rows field by field, then checks that
    // filtering ignores letter case beyond ASCII, both for the old rows and for new ones.
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    QVERIFY(QFile::copy(TestSupport::fixture("history-v3.sqlite"), dbPath));
    // The copy is made writable, since the upgrade has to write the file.
    QVERIFY(QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner));
    {
        RawDatabase raw(dbPath);
        QCOMPARE(raw.value("PRAGMA user_version").toInt(), 3);
        raw.close();
    }
    HistoryStore store;
    QCOMPARE(store.open(dbPath), QString());
    QCOMPARE(QDir(dir.path()).entryList({"*unusable*"}, QDir::AllEntries), QStringList());
    QCOMPARE(store.count(), 3);
    std::map<QString, HistoryRecord> byName;
    for (const HistoryRecord &r : store.records({}, 0, 10))
        byName[r.job.name] = r;
    const QString cafe = QString::fromUtf8("café");
    const QString ether = QString::fromUtf8("ÉTHER");
    const QString sofia = QString::fromUtf8("ΣΟΦΙΑ 水分子");
    QCOMPARE(byName.size(), std::size_t(3));
    QCOMPARE(byName[cafe].key, 1);
    QCOMPARE(byName[cafe].job.state, JobState::Finished);
    QCOMPARE(byName[cafe].job.commandLine, QString::fromUtf8("/usr/bin/xtb café.xyz --opt > café.out"));
    QCOMPARE(byName[cafe].job.processStart, quint64(987654321));
    QCOMPARE(byName[cafe].job.form, QStringLiteral(R"({"comboBox":"GFN2-xTB"})"));
    QCOMPARE(byName[cafe].job.started, QDateTime::fromMSecsSinceEpoch(1700000001000, Qt::UTC));
    QCOMPARE(byName[cafe].results.totalEnergy, std::optional<double>(-5.070544));
    QCOMPARE(byName[cafe].results.iterations, std::optional<int>(4));
    QCOMPARE(byName[cafe].results.converged, std::optional<bool>(true));
    QCOMPARE(byName[ether].job.state, JobState::Failed);
    QCOMPARE(byName[ether].job.exitStatus, std::optional<int>(1));
    QCOMPARE(byName[ether].job.remoteFolder, QStringLiteral("/scratch/user/tessora/ether-1"));
    QCOMPARE(byName[ether].reason, QString::fromUtf8("Überlauf im SCF"));
    QCOMPARE(byName[ether].results.totalEnergy, std::nullopt);
    QCOMPARE(byName[sofia].job.state, JobState::Running);
    QCOMPARE(byName[sofia].job.method, QStringLiteral("GFN1-xTB"));

    // Filters on the Name column; the matches can come from other text of a record too, as ü finds
    // ÉTHER through its reason "Überlauf im SCF".
    auto names = [&](HistoryStore &s, const char *filter) {
        QStringList out;
        for (const HistoryRecord &r : s.records({QString::fromUtf8(filter), HistoryColumn::Name, false}, 0, 10))
            out << r.job.name;
        return out;
    };
    // "É" matches the lower-case é in café as well as the capital in ÉTHER, in the order the store
    // lists them.
    QCOMPARE(names(store, "É"), QStringList({cafe, ether}));
    QCOMPARE(names(store, "CAFÉ"), QStringList({cafe}));
    QCOMPARE(names(store, "ü"), QStringList({ether}));
    QCOMPARE(names(store, "ÜBERLAUF"), QStringList({ether}));
    QCOMPARE(names(store, "σοφ"), QStringList({sofia}));
    QCOMPARE(names(store, "水"), QStringList({sofia}));
    // Mixed case matches text held in the ÉTHER record.
    QCOMPARE(names(store, "slurm-SSH"), QStringList({ether}));

    // A job recorded after the upgrade is found as the earlier ones are.
    Job job;
    job.name = QString::fromUtf8("Éclair");
    // A job added after the upgrade has to be indexed like the upgraded rows, so "É" now finds
    // three.
    QVERIFY(store.add(job));
    QCOMPARE(names(store, "É"), QStringList({cafe, ether, QString::fromUtf8("Éclair")}));
    {
        RawDatabase raw(dbPath);
        QCOMPARE(raw.value("PRAGMA user_version").toInt(), HistoryStore::schemaVersion);
        QCOMPARE(raw.value("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        raw.close();
    }
    HistoryStore reopened;
    QCOMPARE(reopened.open(dbPath), QString());
    // A fresh store on the upgraded file finds the new record with a mixed-case filter too.
    QCOMPARE(names(reopened, "éCL"), QStringList({QString::fromUtf8("Éclair")}));
}

// A history as version 4 left it (the version-3 fixture taken one step up,
// as version 4 did): upgraded in place with tables for workflows, their
// steps and the jobs of each step, its jobs as they were.
void TestHistoryStore::upgradesVersion4()
{
    QTemporaryDir dir;
    const QString dbPath = dir.filePath("jobs.sqlite");
    QVERIFY(QFile::copy(TestSupport::fixture("history-v3.sqlite"), dbPath));
    QVERIFY(QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner));
    {
        RawDatabase raw(dbPath);
        QSqlQuery q(QSqlDatabase::database("raw"));
        // Applies to the version-3 fixture the statements of HistorySchema::step(4), so the file
        // is what version 4 left; it has no workflow tables yet.
        for (const QString &statement : HistorySchema::step(4))
            QVERIFY2(q.exec(statement), qPrintable(statement + ": " + q.lastError().text()));
        QVERIFY(q.exec("PRAGMA user_version=4"));
        QCOMPARE(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'workflow%'").toInt(), 0);
        raw.close();
    }
    {
        HistoryStore store;
        QCOMPARE(store.open(dbPath), QString());
        QCOMPARE(store.count(), 3);
    }
    RawDatabase raw(dbPath);
    // Opening it runs the next step, which takes the file to version 5.
    QCOMPARE(raw.value("PRAGMA user_version").toInt(), 5);
    QCOMPARE(raw.value("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    // A workflow, a step and a job of it, as the records link them.
    QSqlQuery q(QSqlDatabase::database("raw"));
    QVERIFY2(q.exec("INSERT INTO workflows(kind, name, folder, settings, state, step) VALUES"
                    " ('conformer search', 'butane', '/tmp/butane_confsearch', '{}', 'running', 1)"),
             qPrintable(q.lastError().text()));
    QVERIFY2(q.exec("INSERT INTO workflow_steps(workflow, position, name, state, total) VALUES (1, 1, 'sampling',"
                    " 'running', 4)"),
             qPrintable(q.lastError().text()));
    QVERIFY2(q.exec("INSERT INTO workflow_jobs(step, job, name) VALUES (1, 1, 'md_1')"),
             qPrintable(q.lastError().text()));
    // The row in workflow_jobs joins to jobs by key, and key 1 is café's row.
    QCOMPARE(
        raw.value("SELECT j.name FROM workflow_jobs w JOIN jobs j ON j.key = w.job WHERE w.name = 'md_1'").toString(),
        QString::fromUtf8("café"));
    // A second step at the same position of the same workflow is refused.
    QVERIFY(!q.exec("INSERT INTO workflow_steps(workflow, position, name, state) VALUES (1, 1, 'again', 'queued')"));
    q.finish();
    raw.close();
    HistoryStore store;
    QCOMPARE(store.open(dbPath), QString());
    // The store's workflow rows in the upgraded file, read back as the next start reads them; the
    // workflow the statements above wrote names no computer and is not read.
    WorkflowRow row{0, "conformer search", "butane", "/tmp/b", "{\"folder\": \"/tmp/b\"}", "running", 1, {}, {}, {}};
    const std::optional<qint64> key = store.addWorkflow(row);
    QVERIFY(key);
    QVERIFY(store.writeWorkflowStep(*key, {0, "optimise", "done", "[{\"name\": \"optimise\"}]", 1, 1, {}}));
    QVERIFY(store.writeWorkflowStep(*key, {1, "sampling", "running", "[]", 3, 1, {}}));
    // The third field of the link is read back as launched.ok: true for step 0's job, absent for
    // step 1's.
    QVERIFY(store.linkWorkflowJob(*key, 0, {1, "optimise", true, {}}));
    QVERIFY(store.linkWorkflowJob(*key, 1, {2, "md_1", std::nullopt, {}}));
    // Writing position 1 again replaces that step: handed goes from 1 to 2 and there are still two
    // steps.
    QVERIFY(store.writeWorkflowStep(*key, {1, "sampling", "running", "[]", 3, 2, {}}));
    const std::vector<WorkflowRow> unfinished = store.unfinishedWorkflowsHere();
    QCOMPARE(int(unfinished.size()), 1);
    const WorkflowRow &read = unfinished.front();
    QCOMPARE(read.settings, row.settings);
    QCOMPARE(read.host, HistoryStore::hostName());
    QCOMPARE(int(read.steps.size()), 2);
    QCOMPARE(read.steps[0].launched.front().ok, std::optional<bool>(true));
    QCOMPARE(read.steps[1].handed, 2);
    QCOMPARE(int(read.steps[1].launched.size()), 1);
    QCOMPARE(read.steps[1].launched.front().job, 2);
    QVERIFY(!read.steps[1].launched.front().ok);
    // Once the workflow is marked finished, unfinishedWorkflowsHere no longer returns it.
    row.key = *key;
    row.state = "finished";
    QVERIFY(store.updateWorkflow(row));
    QVERIFY(store.unfinishedWorkflowsHere().empty());
}

// A filter finds the same records in the file (through SQL: the trigram
// index from three characters on, a scan below) as among the records that
// wait in memory while another program holds the file's lock.
void TestHistoryStore::filterAgreesInFileAndMemory_data()
{
    // Rows pair a filter with names it must find and names it must miss, at lengths 1, 2 and 3 or
    // more, so that both the scan and the trigram lookup are exercised.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("found"); // found at least
    QTest::addColumn<QStringList>("missed");
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    const auto list = [&](std::initializer_list<const char *> texts) {
        QStringList out;
        for (const char *text : texts)
            out << u(text);
        return out;
    };
    QTest::newRow("ASCII, 3+") << u("water") << list({"Water_Opt"}) << list({"plain"});
    QTest::newRow("ASCII upper case, 3+") << u("WATER") << list({"Water_Opt"}) << list({"plain"});
    QTest::newRow("ASCII mixed case, 2") << u("wA") << list({"Water_Opt"}) << list({"plain"});
    QTest::newRow("ASCII, 1") << u("O") << list({"Water_Opt", "mol🧪a"}) << QStringList();
    QTest::newRow("É, 1") << u("É") << list({"café", "ÉTHER"}) << list({"plain"});
    QTest::newRow("é, 1") << u("é") << list({"café", "ÉTHER"}) << list({"plain"});
    QTest::newRow("éT, 2") << u("éT") << list({"ÉTHER"}) << list({"café"});
    QTest::newRow("CAFÉ, 3+") << u("CAFÉ") << list({"café"}) << list({"ÉTHER"});
    QTest::newRow("éther, 3+") << u("éther") << list({"ÉTHER"}) << list({"café"});
    // Case folding does not turn ß into "ss": ß and capital ẞ find Straße but miss STRASSE.
    QTest::newRow("ß, 1") << u("ß") << list({"Straße"}) << list({"STRASSE"});
    QTest::newRow("capital ẞ, 1") << u("ẞ") << list({"Straße"}) << list({"STRASSE"});
    QTest::newRow("STRAẞE, 3+") << u("STRAẞE") << list({"Straße"}) << list({"STRASSE"});
    QTest::newRow("SS, 2") << u("SS") << list({"STRASSE"}) << list({"plain"});
    // Upper-case Σ folds to σ, so both forms find all three Greek names, and ΟΣ is found in λόγος,
    // whose last letter is the final form ς.
    QTest::newRow("Greek σ, 1") << u("σ") << list({"ΣΟΦΙΑ", "σοφία", "λόγος"}) << list({"plain"});
    QTest::newRow("Greek Σ, 1") << u("Σ") << list({"ΣΟΦΙΑ", "σοφία", "λόγος"}) << list({"plain"});
    QTest::newRow("Greek final ΟΣ, 2") << u("ΟΣ") << list({"λόγος"}) << list({"ΣΟΦΙΑ"});
    QTest::newRow("Greek ΓΟΣ, 3+") << u("ΓΟΣ") << list({"λόγος"}) << list({"ΣΟΦΙΑ"});
    QTest::newRow("Greek σοφ, 3+") << u("σοφ") << list({"ΣΟΦΙΑ", "σοφία"}) << list({"λόγος"});
    QTest::newRow("CJK, 1") << u("水") << list({"水分子"}) << list({"plain"});
    QTest::newRow("CJK, 2") << u("水分") << list({"水分子"}) << list({"plain"});
    QTest::newRow("CJK, 3+") << u("水分子") << list({"水分子"}) << list({"plain"});
    QTest::newRow("emoji, 1") << u("🧪") << list({"mol🧪a"}) << list({"plain"});
    QTest::newRow("emoji, 2") << u("🧪A") << list({"mol🧪a"}) << list({"plain"});
    QTest::newRow("emoji, 3+") << u("L🧪A") << list({"mol🧪a"}) << list({"plain"});
    QTest::newRow("quote, 1") << u("'") << list({"it's"}) << list({"plain"});
    QTest::newRow("quote, 3+") << u("T'S") << list({"it's"}) << list({"plain"});
    QTest::newRow("double quote, 3+") << u("\"q\"") << list({"say \"q\""}) << list({"plain"});
    QTest::newRow("%, 1") << u("%") << list({"50% yield"}) << list({"plain"});
    QTest::newRow("%, 3+") << u("0% Y") << list({"50% yield"}) << list({"plain"});
    QTest::newRow("_, 1") << u("_") << list({"Water_Opt"}) << list({"plain"});
    QTest::newRow("_, 2") << u("r_") << list({"Water_Opt"}) << list({"plain"});
    QTest::newRow("backslash, 1") << u("\\") << list({"C:\\mols\\x"}) << list({"plain"});
    QTest::newRow("backslash, 2") << u("\\M") << list({"C:\\mols\\x"}) << list({"plain"});
    QTest::newRow("backslash, 3+") << u("S\\X") << list({"C:\\mols\\x"}) << list({"plain"});
    // "plain" is found only through its reason "Überlauf", so these rows show that the reason is
    // searched.
    QTest::newRow("the reason, Ü, 1") << u("Ü") << list({"plain"}) << list({"café"});
    QTest::newRow("the reason, 3+") << u("überLAUF") << list({"plain"}) << list({"café"});
    // The empty filter finds every record, and missed is then left empty.
    QTest::newRow("empty") << QString() << list({"plain", "café", "水分子"}) << QStringList();
    QTest::newRow("nothing") << u("no such text") << QStringList() << list({"plain", "café"});
}

// Records the same names in a file store and in a store whose file is locked, then checks that
// records() and position() find the same names in both.
void TestHistoryStore::filterAgreesInFileAndMemory()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, found);
    QFETCH(QStringList, missed);
    const QStringList recorded =
        QString::fromUtf8("Water_Opt|café|ÉTHER|Straße|STRASSE|ΣΟΦΙΑ|σοφία|λόγος|水分子|mol🧪a|"
                          "it's|say \"q\"|50% yield|C:\\mols\\x|plain")
            .split('|');
    QTemporaryDir dir;
    // Every record once in each store; "plain" ends with a reason, which the filter searches too.
    auto record = [&](HistoryStore &store) {
        std::map<qint64, QString> keys;
        for (const QString &name : recorded) {
            Job job;
            job.name = name;
            const qint64 key = store.add(job).value();
            keys[key] = name;
            if (name == "plain") {
                job.state = JobState::Failed;
                ResultsReader::Results results;
                results.readable = true;
                store.update(key, job, results, QString::fromUtf8("Überlauf"));
            }
        }
        return keys;
    };
    // The names records() lists and those position() places, each sorted: the
    // records that wait come first in any order.
    auto foundBy = [&](HistoryStore &store, const std::map<qint64, QString> &keys) {
        const HistoryQuery query{filter, HistoryColumn::Name, false};
        QStringList listed;
        for (const HistoryRecord &r : store.records(query, 0, 100))
            listed << r.job.name;
        QStringList placed;
        for (const auto &[key, name] : keys) {
            if (store.position(query, key))
                placed << name;
        }
        listed.sort();
        placed.sort();
        return std::make_pair(listed, placed);
    };

    HistoryStore inFile;
    QCOMPARE(inFile.open(dir.filePath("file.sqlite")), QString());
    const auto fileKeys = record(inFile);
    QCOMPARE(inFile.unwrittenCount(), 0);
    const auto [listedInFile, placedInFile] = foundBy(inFile, fileKeys);

    const QString busyPath = dir.filePath("busy.sqlite");
    HistoryStore inMemory;
    QCOMPARE(inMemory.open(busyPath), QString());
    int waiting = 0;
    QStringList listedInMemory;
    QStringList placedInMemory;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
        other.setDatabaseName(busyPath);
        other.open();
        QSqlQuery holder(other);
        // If the lock cannot be taken, nothing is recorded, waiting stays 0, and the count check
        // below fails.
        if (holder.exec("BEGIN IMMEDIATE")) {
            // With the file locked, every record added here waits in memory, so this store's
            // filter runs over the records it holds in memory.
            const auto memoryKeys = record(inMemory);
            waiting = inMemory.unwrittenCount();
            std::tie(listedInMemory, placedInMemory) = foundBy(inMemory, memoryKeys);
            // ROLLBACK releases the lock without writing anything into the file.
            holder.exec("ROLLBACK");
        }
        holder.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase("holder");
    // All fifteen records were waiting, so the in-memory filter was tested on every name.
    QCOMPARE(waiting, int(recorded.size()));

    QCOMPARE(listedInMemory, listedInFile);
    QCOMPARE(placedInFile, listedInFile);
    QCOMPARE(placedInMemory, listedInMemory);
    for (const QString &name : found)
        QVERIFY2(listedInFile.contains(name), qPrintable(name + " not found: " + listedInFile.join(", ")));
    // The host's name and the state are searched too: what they contain is found everywhere.
    const bool everywhere = HistoryStore::hostName().contains(filter, Qt::CaseInsensitive) ||
                            QStringLiteral("queued").contains(filter, Qt::CaseInsensitive);
    for (const QString &name : missed)
        QVERIFY2(everywhere || !listedInFile.contains(name), qPrintable(name + " found: " + listedInFile.join(", ")));
}

// main() as QtTest makes it without a window, and the children of the tests above.
int main(int argc, char **argv)
{
    // Set only in a child started by runChild or killedDuringABatch.
    const QByteArray child = qgetenv(childVariable);
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        const int colon = child.indexOf(':');
        const QString mode = QString::fromLocal8Bit(child.left(colon));
        const QString argument = QString::fromLocal8Bit(child.mid(colon + 1));
        // Each child is a QCoreApplication of its own, not a test run, and its exit code goes back
        // to the parent.
        return mode == "batch" ? runBatchChild(argument) : runUnprivilegedChild(argument);
    }
    // Without the variable the tests run, as QTEST_GUILESS_MAIN would run them.
    QCoreApplication app(argc, argv);
    TestHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historystore.moc"
