#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "app/historywindow.h"
#include "jobs/history/historystore.h"
#include "jobs/results/resultsreader.h"
#include "jobs/service/historyrecorder.h"
#include "jobs/service/jobtable.h"

namespace {

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

Job sampleJob(int i)
{
    Job job;
    job.name = QStringLiteral("job_%1").arg(i);
    job.structurePath = QStringLiteral("/home/user/molecules/structure_%1.xyz").arg(i);
    job.folder = QStringLiteral("/home/user/molecules/job_%1").arg(i);
    job.outputFile = job.folder + QStringLiteral("/job_%1.out").arg(i);
    job.commandLine = QStringLiteral("/usr/bin/xtb structure_%1.xyz --gfn 2 --opt > job_%1.out").arg(i);
    job.task = QStringLiteral("Geometrical optimization");
    job.method = QStringLiteral("GFN2-xTB");
    job.backend = QStringLiteral("local");
    job.schedulerId = QString::number(10000 + i);
    return job;
}

QByteArray realOutput();

// Records `count` finished jobs in the history at `path` as the application
// does: each job is added to a table the store watches and ends there on a
// real xtb output, so the store writes its own rows and reads its results.
void recordFinishedJobs(const QString &path, int count)
{
    realOutput();
    const QString output = dir().filePath(QStringLiteral("sp/job.out"));
    JobTable table;
    HistoryStore store;
    store.open(path);
    HistoryRecorder recorder(store, table);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        Job job = sampleJob(i);
        job.outputFile = output;
        job.created = start.addSecs(60LL * i);
        job.started = job.created.addMSecs(100);
        JobEvent finished;
        finished.id = table.add(job);
        finished.state = JobState::Finished;
        finished.exitStatus = 0;
        table.apply(finished);
    }
}

// Recording one change of a running job's state: one committed transaction
// in a history that already holds 10,000 jobs.
void BM_RecordStateChange(benchmark::State &state)
{
    QTemporaryDir tmp;
    recordFinishedJobs(tmp.filePath(QStringLiteral("jobs.sqlite")), 10000);
    JobTable table;
    HistoryStore store;
    store.open(tmp.filePath(QStringLiteral("jobs.sqlite")));
    HistoryRecorder recorder(store, table);
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const JobId id = table.add(sampleJob(i++));
        JobEvent running;
        running.id = id;
        running.state = JobState::Running;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        table.apply(running);
        times.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    state.counters["median_us"] = median(times);
}
BENCHMARK(BM_RecordStateChange)->Iterations(2000)->Unit(benchmark::kMicrosecond);

QString historyWith100k()
{
    const QString path = dir().filePath(QStringLiteral("big.sqlite"));
    if (QFile::exists(path))
        return path;
    recordFinishedJobs(path, 100000);
    return path;
}

// Catches the table's first paint.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// From "Job history..." to the table's first paint, with 100,000 jobs recorded.
void BM_OpenHistoryWindow(benchmark::State &state)
{
    const QString path = historyWith100k();
    HistoryStore store;
    store.open(path);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        HistoryWindow window(&store, {});
        PaintWatch watch;
        window.table()->viewport()->installEventFilter(&watch);
        window.show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (window.model()->rowCount() == 0)
            state.SkipWithError("no rows");
    }
    state.counters["median_ms"] = median(times);
    state.counters["records"] = store.count();
}
BENCHMARK(BM_OpenHistoryWindow)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Paints what the window has to show now, as the event loop would.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A job recorded while the history window shows 100,000 loaded rows: the
// insert into the file, the new row in the model and the repaint, all on
// the GUI thread.
void BM_NewRecordWhileLoaded(benchmark::State &state)
{
    const QString path = historyWith100k();
    QTemporaryDir tmp;
    const QString copy = tmp.filePath(QStringLiteral("jobs.sqlite"));
    QFile::copy(path, copy);
    JobTable table;
    HistoryStore store;
    store.open(copy);
    HistoryRecorder recorder(store, table);
    HistoryWindow window(&store, {});
    window.show();
    HistoryModel *model = window.model();
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    settle();
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        const int before = model->rowCount();
        QElapsedTimer clock;
        clock.start();
        table.add(sampleJob(200000 + i++));
        settle();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        if (model->rowCount() != before + 1)
            state.SkipWithError("the new record has no row");
    }
    state.counters["median_ms"] = median(times);
    state.counters["loaded_rows"] = model->rowCount();
}
BENCHMARK(BM_NewRecordWhileLoaded)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

// One filter keystroke on a history of 100,000 jobs, from the query to the
// repainted table (the wait for the keys to rest not counted): typing
// "job_12345" letter by letter, then a text nothing matches.
void BM_FilterKeystroke(benchmark::State &state)
{
    const QString path = historyWith100k();
    HistoryStore store;
    store.open(path);
    HistoryWindow window(&store, {});
    window.show();
    settle();
    HistoryModel *model = window.model();
    const QString typed = QStringLiteral("job_12345");
    std::vector<double> times;
    std::vector<double> nothing;
    int i = 0;
    for (auto _ : state) {
        const int length = i++ % (typed.size() + 2);
        // Every keystroke of the word, the filter cleared, and one that matches nothing.
        const QString text = length <= typed.size() ? typed.left(length) : QStringLiteral("no such job");
        QElapsedTimer clock;
        clock.start();
        model->setFilter(text);
        model->applyFilter();
        settle();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        (length <= typed.size() ? times : nothing).push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["no_match_ms"] = median(nothing);
}
BENCHMARK(BM_FilterKeystroke)->Iterations(55)->UseManualTime()->Unit(benchmark::kMillisecond);

// A real single-point output as xtb writes it.
QByteArray realOutput()
{
    static QByteArray output;
    if (!output.isEmpty())
        return output;
    const QString folder = dir().filePath(QStringLiteral("sp"));
    QDir().mkpath(folder);
    QFile xyz(folder + QStringLiteral("/water.xyz"));
    xyz.open(QIODevice::WriteOnly);
    xyz.write("3\n\nO 0.0 0.0 0.1173\nH 0.0 0.7572 -0.4692\nH 0.0 -0.7572 -0.4692\n");
    xyz.close();
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setStandardErrorFile(QProcess::nullDevice());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("/usr/bin/xtb water.xyz > job.out")});
    shell.waitForFinished(60000);
    QFile out(folder + QStringLiteral("/job.out"));
    out.open(QIODevice::ReadOnly);
    output = out.readAll();
    return output;
}

// 1 KB: the last kilobyte of a real output. 1 GB: the real output with a
// gigabyte of SCF iterations before its final report, as a long run has.
QString resultsFile(qint64 bytes)
{
    const QByteArray real = realOutput();
    const QString path =
        dir().filePath(bytes > 1024 ? QStringLiteral("results-big.out") : QStringLiteral("results-small.out"));
    if (QFileInfo(path).size() >= bytes)
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (bytes <= 1024) {
        file.write(real.right(int(bytes)));
        return path;
    }
    const int property = real.lastIndexOf("Property Printout");
    const int cut = real.lastIndexOf('\n', real.lastIndexOf('\n', property) - 1) + 1;
    file.write(real.left(cut));
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i)
        block +=
            "   " + QByteArray::number(i % 1000) + "    -5.1049009 -0.212452E-11  0.627E-06   14.38    9210.1  T\n";
    for (qint64 written = 0; written < bytes; written += block.size())
        file.write(block);
    file.write(real.mid(cut));
    return path;
}

void BM_Results(benchmark::State &state)
{
    const QString path = resultsFile(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultsReader::readResults(path));
    const ResultsReader::Results r = ResultsReader::readResults(path);
    if (!r.normalEnd || !r.totalEnergy)
        state.SkipWithError("results not read");
    state.SetLabel(QString::number(QFileInfo(path).size()).toStdString() + " bytes");
}
BENCHMARK(BM_Results)->Arg(1024)->Arg(qint64(1) << 30)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
