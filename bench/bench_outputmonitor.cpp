#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

#include "app/mainwindow.h"
#include "jobs/results/tailreader.h"

// Q_INIT_RESOURCE must not stand inside a namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

QTemporaryDir &dir()
{
    static QTemporaryDir d;
    return d;
}

// A ".out" of about `bytes` bytes made of report-like lines.
QString makeOutput(const char *name, qint64 bytes)
{
    const QString path = dir().filePath(QString::fromLatin1(name));
    if (QFileInfo(path).size() >= bytes)
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block;
    for (int i = 0; block.size() < 1 << 20; ++i)
        block += "   " + QByteArray::number(i) + "    -5.0702415233 Eh   0.0000001 Eh   converged .....\n";
    if (bytes < block.size()) {
        file.write(block.right(static_cast<int>(bytes)));
        return path;
    }
    for (qint64 written = 0; written < bytes; written += block.size())
        file.write(block);
    return path;
}

struct Window
{
    Window()
    {
        initResources();
        ui.setupUi(&mainWindow);
    }
    QMainWindow mainWindow;
    Ui_MainWindow ui;
};

// Ends in main(), before the application object: a window that has been
// shown must not outlive it.
std::unique_ptr<Window> theWindow;

Window &window()
{
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

void BM_Refresh(benchmark::State &state)
{
    const QString path = makeOutput(state.range(0) > 1024 ? "big.out" : "small.out", state.range(0));
    Window &w = window();
    for (auto _ : state)
        w.ui.update_textEdit_3(path);
    state.SetLabel(QString::number(QFileInfo(path).size()).toStdString() + " bytes");
}
BENCHMARK(BM_Refresh)->Arg(1024)->Arg(qint64(1) << 30)->Unit(benchmark::kMicrosecond);

void BM_TailRead(benchmark::State &state)
{
    const QString path = makeOutput(state.range(0) > 1024 ? "big.out" : "small.out", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(TailReader::readTail(path));
}
BENCHMARK(BM_TailRead)->Arg(1024)->Arg(qint64(1) << 30)->Unit(benchmark::kMicrosecond);

// A ".out" of 41 lines of 1 MB each (a job that prints one huge line per
// step): the refresh shows the last 40, each cut at the display limit.
QString makeLongLines()
{
    const QString path = dir().filePath(QStringLiteral("long.out"));
    if (QFileInfo::exists(path))
        return path;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray line;
    for (int i = 0; line.size() < (1 << 20) - 1; ++i)
        line += "  " + QByteArray::number(i % 1000) + " -0.0123456";
    line.resize((1 << 20) - 1);
    line += '\n';
    for (int i = 0; i < 41; ++i)
        file.write(line);
    return path;
}

void BM_LongLinesTail(benchmark::State &state)
{
    const QString path = makeLongLines();
    for (auto _ : state)
        benchmark::DoNotOptimize(TailReader::readTail(path));
}
BENCHMARK(BM_LongLinesTail)->Unit(benchmark::kMillisecond);

// The same file through the monitor's whole refresh in the shown window:
// the tail, the text view's layout of the cut lines and its paint. Last in
// this program, as it shows the window that BM_Refresh leaves hidden.
void BM_LongLinesRefresh(benchmark::State &state)
{
    const QString path = makeLongLines();
    Window &w = window();
    w.mainWindow.show();
    QApplication::processEvents();
    for (auto _ : state) {
        w.ui.update_textEdit_3(path);
        w.ui.textEdit_3->repaint();
    }
}
BENCHMARK(BM_LongLinesRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWindow.reset();
    return 0;
}
