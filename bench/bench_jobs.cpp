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
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "app/mainwindow.h"
#include "jobs/processhandle.h"
#include "jobs/processtree.h"

// Job execution through the real window and the real launcher, watcher and
// stop code, with stand-ins for xtb: a stand-in is a shell script named xtb
// in a folder that settings.ini's xtb_path points at, so the job's command
// line runs it as it would run xtb.

// Q_INIT_RESOURCE must not stand inside a namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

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

    // RUN JOB on the window's structure under a job name not used before.
    std::shared_ptr<ProcessHandle> runJob(const QString &prefix)
    {
        name = prefix + QString::number(++jobs);
        ui.lineEdit->setText(name);
        ui.lineEdit_2->setText(QStringLiteral(" --gfn 2 water.xyz > %1.out").arg(name));
        ui.pushButton_3->click();
        return ui.process_ids.value(name);
    }

    static void runEvents(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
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

// The application's own CPU time (every thread: GUI, watchers) while it
// watches 100 sleeping jobs, over 10 s of its event loop.
void BM_Watch100Jobs(benchmark::State &state)
{
    Bench &b = bench();
    b.useXtb("bin-sleep", kSleeping);
    std::vector<std::shared_ptr<ProcessHandle>> handles;
    for (int i = 0; i < 100; ++i)
        handles.push_back(b.runJob(QStringLiteral("watch_")));
    if (std::count(handles.begin(), handles.end(), nullptr)) {
        state.SkipWithError("a job did not start");
        return;
    }
    Bench::runEvents(1000); // the jobs' shells and scripts settle
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        const auto start = Clock::now();
        Bench::runEvents(10000);
        const double wall = msSince(start) / 1000;
        const double used = cpuSeconds() - cpu;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = 100 * used / wall;
        state.counters["watchers"] = double(b.ui.watchers->running());
    }
    for (const auto &handle : handles)
        handle->stop(std::chrono::seconds(2));
}
BENCHMARK(BM_Watch100Jobs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the end of a job's shell to its entry leaving the running-jobs list:
// the shell is killed at a noted time, and the list's model reports the row
// removed by remove_job_from_list, delivered from the watcher thread.
void BM_JobEndToListRemoval(benchmark::State &state)
{
    Bench &b = bench();
    b.useXtb("bin-until-shell-ends", kUntilShellEnds);
    std::vector<double> latencies;
    for (auto _ : state) {
        const std::shared_ptr<ProcessHandle> handle = b.runJob(QStringLiteral("end_"));
        if (!handle) {
            state.SkipWithError("the job did not start");
            return;
        }
        // The job runs (its shell has started the stand-in), and the window
        // is idle with the watcher waiting.
        QElapsedTimer waited;
        waited.start();
        while (ProcessTree::descendants(int(handle->id()), ProcessTree::snapshot(nullptr)).empty() &&
               waited.elapsed() < 5000)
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
        ::kill(pid_t(handle->id()), SIGKILL);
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
// the end of the batch handler: each item's Load settings, folder, copies,
// input file, shell start, watcher and progress display.
double batchPerItemUs(Bench &b, int count, int run)
{
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("batch%1").arg(run));
    QDir().mkpath(folder);
    b.ui.listWidget->clear();
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/mol%1.xyz").arg(i, 3, 10, QLatin1Char('0'));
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

// Both in turns, five times over, so that they see the same machine.
void BM_BatchAgainstSpawn(benchmark::State &state)
{
    constexpr int kItems = 200;
    Bench &b = bench();
    b.useXtb("bin-exit", kExitAtOnce);
    b.ui.lineEdit->setText(QStringLiteral("batch"));
    std::vector<double> batch;
    std::vector<double> spawn;
    int run = 0;
    for (auto _ : state) {
        spawn.push_back(spawnPerItemUs(kItems));
        batch.push_back(batchPerItemUs(b, kItems, ++run));
        state.SetIterationTime(batch.back() * kItems / 1e6);
        Bench::runEvents(500); // the items' processes end, their watchers report
    }
    // The batch clears the running-jobs list 3 s after its end.
    Bench::runEvents(3500);
    state.counters["batch_item_us"] = median(batch);
    state.counters["spawn_item_us"] = median(spawn);
}
BENCHMARK(BM_BatchAgainstSpawn)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// STOP JOB on a job whose process tree has 50 processes, each ending on
// SIGTERM: the time the button's handler takes, which returns once the
// whole tree has ended.
void BM_StopTree(benchmark::State &state)
{
    constexpr int kProcesses = 50;
    Bench &b = bench();
    b.useXtb("bin-tree", kTree);
    qputenv("TESSORA_BENCH_TREE", QByteArray::number(kProcesses));
    std::vector<double> stops;
    for (auto _ : state) {
        const std::shared_ptr<ProcessHandle> handle = b.runJob(QStringLiteral("tree_"));
        if (!handle) {
            state.SkipWithError("the job did not start");
            return;
        }
        // Until the whole tree is there.
        size_t processes = 0;
        QElapsedTimer waited;
        waited.start();
        while (processes < size_t(kProcesses) && waited.elapsed() < 10000) {
            Bench::runEvents(20);
            processes = 1 + ProcessTree::descendants(int(handle->id()), ProcessTree::snapshot(nullptr)).size();
        }
        if (processes != size_t(kProcesses)) {
            state.SkipWithError("the process tree did not come up");
            return;
        }
        const QList<QListWidgetItem *> entries = b.ui.listWidget_2->findItems(b.name, Qt::MatchExactly);
        if (entries.isEmpty()) {
            state.SkipWithError("the job is not listed");
            return;
        }
        b.ui.listWidget_2->setCurrentItem(entries.first());
        const auto start = Clock::now();
        b.ui.pushButton_5->click();
        const double ms = msSince(start);
        if (!handle->hasEnded()) {
            state.SkipWithError("the job still runs after STOP JOB");
            return;
        }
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every job has ended by now; give their watchers a moment to return.
    QElapsedTimer waited;
    waited.start();
    while (theBench && theBench->ui.watchers->running() > 0 && waited.elapsed() < 5000)
        QThread::msleep(10);
    theBench.reset();
    return 0;
}
