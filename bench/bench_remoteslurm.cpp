// The SLURM backend over ssh against a real sshd on 127.0.0.1 in front of a
// throw-away single-node cluster (tests/jobs/remotecluster.h; needs root):
// the connections the polls open, and the time to submit a batch.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "jobs/cluster/clusterbackend.h"
#include "jobs/cluster/slurmdialect.h"
#include "jobs/cluster/sshrunner.h"
#include "jobs/model/jobsettings.h"
#include "jobs/service/jobtable.h"
#include "remotecluster.h"

namespace {

QString g_skip;
RemoteCluster *g_cluster = nullptr;

struct Setup
{
    QTemporaryDir work;
    QString ini = work.filePath(QStringLiteral("settings.ini"));
    SshCommandRunner runner{[] { return QString::fromLatin1(RemoteCluster::alias); }};
    ClusterBackend backend{runner, std::make_unique<SlurmDialect>(), ini};
    JobTable table;

    Setup()
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(JobSettings::hostKey), QString::fromLatin1(RemoteCluster::alias));
        settings.setValue(QString::fromLatin1(JobSettings::pollIntervalKey), 100000);
        settings.sync();
        table.attach(&backend);
    }
    ~Setup() { runner.run(QStringLiteral("scancel"), {QStringLiteral("--user=root")}, 60000); }
    // n prepared items in one folder, each with a small structure, as RUN BATCH makes them.
    std::vector<Job> items(int n, const QString &command)
    {
        std::vector<Job> jobs;
        for (int i = 0; i < n; ++i) {
            Job job;
            job.name = QStringLiteral("item-%1").arg(i);
            job.folder = work.filePath(QStringLiteral("batch/item-%1").arg(i));
            QDir().mkpath(job.folder);
            QFile file(job.folder + QStringLiteral("/item.xyz"));
            file.open(QIODevice::WriteOnly);
            file.write("3\n\nO 0.0 0.0 0.0\nH 0.0 0.757 0.587\nH 0.0 -0.757 0.587\n");
            job.outputFile = job.folder + QStringLiteral("/item.out");
            job.commandLine = command;
            job.backend = backend.name();
            jobs.push_back(*table.find(table.add(job)));
        }
        return jobs;
    }
};

bool ready(benchmark::State &state)
{
    if (!g_skip.isEmpty()) {
        state.SkipWithError(qPrintable(g_skip));
        return false;
    }
    return true;
}

// 100 watched jobs (held, so they stay PENDING); each iteration is one poll.
// Connections are the logins sshd accepted.
void BM_RemotePollConnections(benchmark::State &state)
{
    if (!ready(state))
        return;
    Setup s;
    const int before = g_cluster->logins();
    const std::vector<SubmitResult> results = s.backend.submitMany(s.items(100, QStringLiteral("true")));
    for (const SubmitResult &r : results) {
        if (!r.ok) {
            state.SkipWithError(qPrintable(r.error));
            return;
        }
    }
    s.runner.run(QStringLiteral("scontrol"), {QStringLiteral("hold"), results.front().schedulerId.section('_', 0, 0)},
                 60000);
    QSignalSpy polled(&s.backend, &ClusterBackend::polled);
    s.backend.pollNow();
    polled.wait(60000);
    const int afterFirst = g_cluster->logins();
    int polls = 0;
    for (auto _ : state) {
        s.backend.pollNow();
        if (!polled.wait(60000)) {
            state.SkipWithError("a poll did not come back");
            return;
        }
        ++polls;
    }
    state.counters["watched"] = double(s.backend.watchedCount());
    state.counters["first_connections"] = afterFirst - before;
    state.counters["new_connections_per_poll"] = double(g_cluster->logins() - afterFirst) / std::max(polls, 1);
}
BENCHMARK(BM_RemotePollConnections)->Iterations(20)->Unit(benchmark::kMillisecond);

// A 100-item batch submitted remotely: the folders copied in one transfer,
// one array, on a connection already open.
void BM_RemoteSubmitBatch(benchmark::State &state)
{
    if (!ready(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Setup>();
        const std::vector<Job> jobs = s->items(100, QStringLiteral("true"));
        s->runner.run(QStringLiteral("true"), {}, 60000);
        state.ResumeTiming();
        const std::vector<SubmitResult> results = s->backend.submitMany(jobs);
        state.PauseTiming();
        if (!results.front().ok) {
            state.SkipWithError(qPrintable(results.front().error));
            return;
        }
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoteSubmitBatch)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Before any thread: the private home where ~/.ssh/config names the cluster.
    g_skip = RemoteCluster::isolateHome();
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        RemoteCluster cluster(QStringLiteral(TESSORA_TEST_HELPERS));
        if (g_skip.isEmpty())
            g_skip = cluster.start();
        g_cluster = &cluster;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_cluster = nullptr;
    }
    RemoteCluster::removeHome();
    return status;
}
