#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "jobs/local/limitedbackend.h"
#include "jobs/local/localbackend.h"
#include "jobs/local/localprocess.h"
#include "jobs/local/processtree.h"
#include "jobs/service/backendnames.h"
#include "jobs/service/jobtable.h"

// Job execution through the real window and the real launcher, local
// backend and stop code, with stand-ins for xtb: a stand-in is a shell script named xtb
// in a folder that settings.ini's xtb_path points at, so the job's command
// line runs it as it would run xtb.

// Q_INIT_RESOURCE must not stand inside a namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// The processes behind the window's local jobs.
LocalBackend &localProcesses(const Ui_MainWindow &ui)
{
    auto *queue = qobject_cast<LimitedBackend *>(ui.jobs->backend(QString::fromLatin1(BackendNames::local)));
    return *qobject_cast<LocalBackend *>(&queue->inner());
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start, Clock::time_point end = Clock::now())
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Stand-in xtb programs, each in a folder of its own.
const char kSleeping[] = "#!/bin/sh\n# Stand-in for a long xtb run.\nexec sleep 600\n";
// Ends soon after the job's shell has gone, so a killed shell leaves nothing
// (a shell killed while it started this script leaves it to init, pid 1).
const char kUntilShellEnds[] = "#!/bin/sh\n# Stand-in that runs as long as the job's shell does.\n"
                               "while [ \"$PPID\" != 1 ] && kill -0 \"$PPID\" 2>/dev/null; do sleep 0.05; done\n";
const char kExitAtOnce[] = "#!/bin/sh\n# Stand-in for xtb that exits at once.\nexit 0\n";
// <count> processes in all, the job's shell and this script included; each
// ends on SIGTERM.
const char kTree[] = "#!/bin/sh\n# Stand-in for a calculation's process tree.\n"
                     "left=$((${TESSORA_BENCH_TREE:-50} - 2))\n"
                     "while [ \"$left\" -ge 3 ]; do sh -c 'sleep 600 & sleep 600 & wait' & left=$((left - 3)); done\n"
                     "while [ \"$left\" -gt 0 ]; do sleep 600 & left=$((left - 1)); done\n"
                     "wait\n";

struct Bench
{
    Bench()
    {
        initResources();
        QDir::setCurrent(work.path());
        ui.setupUi(&mainWindow);
        mainWindow.show();
        QDir().mkpath(QStringLiteral("mols"));
        writeFile(QStringLiteral("mols/water.xyz"), "3\nwater\nO 0 0 0\nH 0 0 0.96\nH 0.93 0 -0.24\n");
        ui.lineEdit_18->setText(QDir::current().absoluteFilePath(QStringLiteral("mols/water.xyz")));
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }

    // Makes `script` the xtb that the next launches run.
    void useXtb(const char *name, const char *script)
    {
        const QString folder = work.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        writeFile(folder + QStringLiteral("/xtb"), script);
        QFile::setPermissions(folder + QStringLiteral("/xtb"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                   QFile::ReadGroup | QFile::ExeGroup);
        writeFile(QStringLiteral("settings.ini"), "[General]\nxtb_path=" + QFile::encodeName(folder) + "\n");
    }

    // RUN JOB on the window's structure under a job name not used before;
    // 0 when it did not start.
    JobId runJob(const QString &prefix)
    {
        name = prefix + QString::number(++jobs);
        ui.lineEdit->setText(name);
        ui.lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > %1.out").arg(name));
        ui.pushButton_3->click();
        const JobId id = ui.process_ids.value(name);
        return shellPid(id) > 0 ? id : 0;
    }

    int shellPid(JobId id) const
    {
        const Job *job = ui.jobs->find(id);
        return job ? job->schedulerId.toInt() : 0;
    }

    JobState state(JobId id) const
    {
        const Job *job = ui.jobs->find(id);
        return job ? job->state : JobState::Lost;
    }

    static void runEvents(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Runs the event loop until every local job's end has been seen.
    bool waitForLocalJobs(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (localProcesses(ui).activeCount() > 0 && waited.elapsed() < ms)
            runEvents(10);
        return localProcesses(ui).activeCount() == 0;
    }

    // Ends every job still running, bypassing STOP JOB (whose stop per job
    // scans the process table): one snapshot, SIGKILL to each shell's
    // descendants and then to the shell, which is still our unreaped child.
    void killAll()
    {
        const std::vector<ProcessInfo> table = ProcessTree::snapshot(nullptr);
        for (const JobId id : ui.jobs->table().ids()) {
            if (isEnded(state(id)))
                continue;
            const int shell = shellPid(id);
            if (shell <= 0)
                continue;
            for (const ProcessInfo &process : ProcessTree::descendants(shell, table))
                ::kill(process.pid, SIGKILL);
            ::kill(shell, SIGKILL);
        }
        waitForLocalJobs(60000);
    }

    QTemporaryDir work;
    QMainWindow mainWindow;
    Ui_MainWindow ui;
    int jobs = 0;
    QString name; // of the job started last
};

std::unique_ptr<Bench> theBench;

Bench &bench()
{
    if (!theBench)
        theBench = std::make_unique<Bench>();
    return *theBench;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// This process's resident memory and its anonymous part (heap and the
// like, private to it: the jobs are started without sharing it), in KiB.
// The anonymous part does not move when other programs map or drop the
// same libraries.
struct Memory
{
    double rssKb = 0;
    double anonymousKb = 0;
};

Memory memoryNow()
{
    Memory memory;
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    std::string unit;
    while (rollup >> key) {
        if (key == "Rss:")
            rollup >> memory.rssKb >> unit;
        else if (key == "Anonymous:")
            rollup >> memory.anonymousKb >> unit;
    }
    return memory;
}

// From the end of a job's shell to its entry leaving the running-jobs list:
// the shell is killed at a noted time, and the list's model reports the row
// removed when the local backend's epoll point has seen the end.
void BM_JobEndToListRemoval(benchmark::State &state)
{
    Bench &b = bench();
    b.useXtb("bin-until-shell-ends", kUntilShellEnds);
    std::vector<double> latencies;
    for (auto _ : state) {
        const JobId id = b.runJob(QStringLiteral("end_"));
        if (!id) {
            state.SkipWithError("the job did not start");
            return;
        }
        const int shell = b.shellPid(id);
        // The job runs (its shell has started the stand-in), and the window
        // is idle.
        QElapsedTimer waited;
        waited.start();
        while (ProcessTree::descendants(shell, ProcessTree::snapshot(nullptr)).empty() && waited.elapsed() < 5000)
            Bench::runEvents(10);
        Bench::runEvents(30);
        QEventLoop loop;
        Clock::time_point removed{};
        const QMetaObject::Connection connection =
            QObject::connect(b.ui.listWidget_2->model(), &QAbstractItemModel::rowsRemoved, &loop, [&] {
                removed = Clock::now();
                loop.quit();
            });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto ended = Clock::now();
        ::kill(pid_t(shell), SIGKILL);
        loop.exec();
        QObject::disconnect(connection);
        if (removed == Clock::time_point{}) {
            state.SkipWithError("the entry stayed in the list");
            return;
        }
        const double ms = msSince(ended, removed);
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["median_ms"] = median(latencies);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_JobEndToListRemoval)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of a launch: posix_spawn of /bin/sh -c true, `count` times, the
// children collected afterwards. Microseconds per start.
double spawnPerItemUs(int count)
{
    char shell[] = "/bin/sh";
    char option[] = "-c";
    char command[] = "true";
    char *argv[] = {shell, option, command, nullptr};
    std::vector<pid_t> children;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) == 0)
            children.push_back(pid);
    }
    const double us = msSince(start) * 1000 / count;
    for (pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return us;
}

// RUN BATCH on `count` loaded structures, the warning box answered OK by a
// zero-delay timer as a user would. Microseconds per item, from the OK to
// the end of the batch handler: each item's command, folder, copies, input
// file, shell start, watch and progress display.
double batchPerItemUs(Bench &b, int count, const QString &name)
{
    const QString folder = QDir::current().absoluteFilePath(name);
    QDir().mkpath(folder);
    b.ui.listWidget->clear();
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/mol%1.xyz").arg(i, 4, 10, QLatin1Char('0'));
        Bench::writeFile(path, "3\nwater\nO 0 0 0\nH 0 0 0.96\nH 0.93 0 -0.24\n");
        b.ui.listWidget->addItem(path);
    }
    Clock::time_point okPressed{};
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &okPressed] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        okPressed = Clock::now();
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
    b.ui.pushButton_7->click();
    return msSince(okPressed) * 1000 / count;
}

// Both in turns, three times over, so that they see the same machine.
void BM_BatchAgainstSpawn(benchmark::State &state)
{
    constexpr int kItems = 2000;
    Bench &b = bench();
    b.useXtb("bin-exit", kExitAtOnce);
    b.ui.lineEdit->setText(QStringLiteral("batch"));
    std::vector<double> batch;
    std::vector<double> spawn;
    int run = 0;
    for (auto _ : state) {
        spawn.push_back(spawnPerItemUs(kItems));
        batch.push_back(batchPerItemUs(b, kItems, QStringLiteral("batch%1").arg(++run)));
        state.SetIterationTime(batch.back() * kItems / 1e6);
        // The items' ends are seen before the next round starts.
        if (!b.waitForLocalJobs(60000)) {
            state.SkipWithError("batch items still run a minute after the batch");
            return;
        }
    }
    // The batch clears the running-jobs list 3 s after its end.
    Bench::runEvents(3500);
    state.counters["batch_item_us"] = median(batch);
    state.counters["spawn_item_us"] = median(spawn);
    state.counters["items"] = kItems;
}
BENCHMARK(BM_BatchAgainstSpawn)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// 2,000 jobs that sleep, started by RUN BATCH: the growth of the
// application's memory against the same window with no job running, then
// its own CPU time (every thread) over 10 s of its event loop.
void BM_Watch2000Jobs(benchmark::State &state)
{
    constexpr int kJobs = 2000;
    Bench &b = bench();
    b.ui.lineEdit->setText(QStringLiteral("watch"));
    // A first small batch, ended, so that what any first batch loads or
    // builds (message boxes, fonts, the history file) counts as the window's.
    b.useXtb("bin-exit", kExitAtOnce);
    batchPerItemUs(b, 20, QStringLiteral("warmup"));
    if (!b.waitForLocalJobs(30000)) {
        state.SkipWithError("the warm-up batch did not end");
        return;
    }
    Bench::runEvents(3500);
    const Memory before = memoryNow();
    b.useXtb("bin-sleep", kSleeping);
    batchPerItemUs(b, kJobs, QStringLiteral("watch"));
    Bench::runEvents(3500); // the jobs' shells and scripts settle, the progress box closes
    const std::size_t running = localProcesses(b.ui).activeCount();
    const Memory during = memoryNow();
    if (running != size_t(kJobs)) {
        b.killAll();
        state.SkipWithError(("only " + std::to_string(running) + " jobs run").c_str());
        return;
    }
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        const auto start = Clock::now();
        Bench::runEvents(10000);
        const double wall = msSince(start) / 1000;
        const double used = cpuSeconds() - cpu;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100 * used / wall;
    }
    state.counters["jobs"] = double(localProcesses(b.ui).activeCount());
    state.counters["anonymous_kb_per_job"] = (during.anonymousKb - before.anonymousKb) / kJobs;
    state.counters["rss_kb_per_job"] = (during.rssKb - before.rssKb) / kJobs;
    state.counters["anonymous_mb_before"] = before.anonymousKb / 1024;
    state.counters["rss_mb_before"] = before.rssKb / 1024;
    b.killAll();
}
BENCHMARK(BM_Watch2000Jobs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// STOP JOB on a job whose process tree has 50 processes, each ending on
// SIGTERM: from the click to the job's entry leaving the running-jobs list.
// The stop runs off the window's thread; the entry goes once the whole tree
// has ended and the end has been seen.
void BM_StopTree(benchmark::State &state)
{
    constexpr int kProcesses = 50;
    Bench &b = bench();
    b.useXtb("bin-tree", kTree);
    qputenv("TESSORA_BENCH_TREE", QByteArray::number(kProcesses));
    std::vector<double> stops;
    for (auto _ : state) {
        const JobId id = b.runJob(QStringLiteral("tree_"));
        if (!id) {
            state.SkipWithError("the job did not start");
            return;
        }
        // Until the whole tree is there.
        size_t processes = 0;
        QElapsedTimer waited;
        waited.start();
        while (processes < size_t(kProcesses) && waited.elapsed() < 10000) {
            Bench::runEvents(20);
            processes = 1 + ProcessTree::descendants(b.shellPid(id), ProcessTree::snapshot(nullptr)).size();
        }
        if (processes != size_t(kProcesses)) {
            b.killAll();
            state.SkipWithError("the process tree did not come up");
            return;
        }
        const QList<QListWidgetItem *> entries = b.ui.listWidget_2->findItems(b.name, Qt::MatchExactly);
        if (entries.isEmpty()) {
            b.killAll();
            state.SkipWithError("the job is not listed");
            return;
        }
        b.ui.listWidget_2->setCurrentItem(entries.first());
        QEventLoop loop;
        Clock::time_point removed{};
        const QMetaObject::Connection connection =
            QObject::connect(b.ui.listWidget_2->model(), &QAbstractItemModel::rowsRemoved, &loop, [&] {
                removed = Clock::now();
                loop.quit();
            });
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        const auto start = Clock::now();
        b.ui.pushButton_5->click();
        loop.exec();
        QObject::disconnect(connection);
        if (removed == Clock::time_point{} || b.state(id) != JobState::Stopped) {
            b.killAll();
            state.SkipWithError("the entry stayed in the list, or the job did not end as stopped");
            return;
        }
        const double ms = msSince(start, removed);
        stops.push_back(ms);
        state.SetIterationTime(ms / 1000);
        Bench::runEvents(50);
    }
    state.counters["median_ms"] = median(stops);
    state.counters["processes"] = kProcesses;
}
BENCHMARK(BM_StopTree)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the application does: every running job holds a descriptor.
    raiseOpenFileLimit();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (theBench) {
        // Nothing a failed benchmark left behind holds the exit.
        theBench->killAll();
        theBench->ui.jobs->waitForLocalJobs();
    }
    theBench.reset();
    return 0;
}
