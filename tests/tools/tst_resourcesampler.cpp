/*
 * Checks how CPU, memory and disk usage figures become percentage strings or "N/A". Each reader is
 * built on a function that supplies raw figures, so each test chooses those figures and the
 * expected text. CpuUsage takes a function returning a CpuSample of running totals and deltas
 * since the previous read, and the first successful query reports the totals. MemoryUsage takes
 * MemoryFigures in KiB. DiskUsage takes an existence check and a volume query, and nearestExisting
 * walks a path up to its closest existing ancestor. The last test uses ResourceSampler on the real
 * machine and checks only the form of its readings.
 */
#include <QtTest>

#include <set>

#include "tools/resourcesampler.h"

namespace {

// {user, nice, system, idle, iowait, irq, softirq, stolen}
CpuTicks ticks(const QVector<qint64> &v)
{
    // QVector::value gives zero for an index past the end, so a short list leaves the later
    // counters at zero; {0, 0, 0, 200} is 200 idle ticks and nothing else.
    return CpuTicks{v.value(0), v.value(1), v.value(2), v.value(3), v.value(4), v.value(5), v.value(6), v.value(7)};
}

// One to three digits and a percent sign, the shape of any reading that is not "N/A"; "N/A" itself
// does not match.
const QRegularExpression percentText(QStringLiteral("^\\d{1,3}%$"));

} // namespace

class TestResourceSampler : public QObject
{
    Q_OBJECT
private slots:
    void cpuPercent_data();
    void cpuPercent();
    void cpuFirstQueryCoversTheTimeSinceBoot();
    void memory_data();
    void memory();
    void nearestExisting_data();
    void nearestExisting();
    void disk_data();
    void disk();
    void diskOnTheRealMachine();
};

// Each row gives the tick counters since the previous read and the text the second query must
// show.
void TestResourceSampler::cpuPercent_data()
{
    QTest::addColumn<QVector<qint64>>("delta");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all idle") << QVector<qint64>{0, 0, 0, 200} << "0%";
    QTest::newRow("all busy") << QVector<qint64>{150, 20, 30} << "100%";
    // 100 busy ticks (user plus system) against 100 idle is 100 of 200, so 50%.
    QTest::newRow("half") << QVector<qint64>{50, 0, 50, 100} << "50%";
    // 1 busy of 3 ticks is 33.3%, which rounds to 33%.
    QTest::newRow("one third, rounded down") << QVector<qint64>{1, 0, 0, 2} << "33%";
    QTest::newRow("two thirds, rounded up") << QVector<qint64>{2, 0, 0, 1} << "67%";
    // 1 busy of 200 ticks is 0.5%, and the row expects it to round up to 1%.
    QTest::newRow("a half rounds up") << QVector<qint64>{1, 0, 0, 199} << "1%";
    // 994 of 1000 is 99.4%; it rounds to 99% and must not show 100% while any idle tick is left.
    QTest::newRow("just under full stays below 100") << QVector<qint64>{994, 0, 0, 6} << "99%";
    QTest::newRow("iowait is idle time") << QVector<qint64>{0, 0, 0, 50, 50} << "0%";
    // The 70 idle ticks count as idle, and irq, softirq and stolen add up to 30 busy ticks of 100.
    QTest::newRow("irq, softirq and steal are busy") << QVector<qint64>{0, 0, 0, 70, 0, 10, 10, 10} << "30%";
    QTest::newRow("nice is busy") << QVector<qint64>{0, 25, 0, 75} << "25%";
    // A zero total gives "N/A" rather than a division by zero.
    QTest::newRow("no tick passed") << QVector<qint64>{0, 0, 0, 0} << "N/A";
    // Idle of -100 is taken as zero, so 40 busy of 40 counted ticks gives 100%.
    QTest::newRow("a CPU went offline: negative idle counts as none") << QVector<qint64>{40, 0, 0, -100} << "100%";
}

void TestResourceSampler::cpuPercent()
{
    QFETCH(QVector<qint64>, delta);
    QFETCH(QString, expected);
    // Second query, so the reading is the delta's.
    CpuUsage cpu([&] { return std::optional<CpuSample>(CpuSample{CpuTicks{0, 0, 0, 1}, ticks(delta)}); });
    // The first query reports the totals {0, 0, 0, 1}; its result is thrown away so that the
    // compared reading comes from the delta.
    cpu.reading();
    QCOMPARE(cpu.reading(), expected);
}

// Trace: the first read fails, giving "N/A". The second read is the first real query, so it uses
// the totals: 25 of 100 is 25%. The third read uses the delta: 1 of 101 rounds to 1%. The fourth
// read fails. The fifth read uses its delta: 78 of 100 is 78%.
void TestResourceSampler::cpuFirstQueryCoversTheTimeSinceBoot()
{
    // The source's deltas are against its previous read; the first query has
    // no query of ours before it and reports the average since boot.
    const QVector<std::optional<CpuSample>> samples = {
        std::nullopt, // a failed read shows N/A and does not count as the first query
        CpuSample{ticks({25, 0, 0, 75}), ticks({0, 0, 0, 0})},
        CpuSample{ticks({26, 0, 0, 175}), ticks({1, 0, 0, 100})},
        std::nullopt,
        CpuSample{ticks({104, 0, 0, 197}), ticks({78, 0, 0, 22})},
    };
    // The loop makes exactly one reading per sample, so the expected list only lines up if each
    // reading() calls the source once.
    int next = 0;
    CpuUsage cpu([&] { return samples.at(next++); });
    QStringList readings;
    for (int i = 0; i < samples.size(); ++i)
        readings << cpu.reading();
    QCOMPARE(readings, (QStringList{"N/A", "25%", "1%", "N/A", "78%"}));
}

void TestResourceSampler::memory_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<quint64>("totalKiB");
    QTest::addColumn<quint64>("availableKiB");
    QTest::addColumn<QString>("expected");
    // Used memory is total minus available: 6000000 of 8000000 is 75%.
    QTest::newRow("quarter available") << true << quint64(8000000) << quint64(2000000) << "75%";
    // 1 KiB used of 3 is 33.3%, which rounds to 33%.
    QTest::newRow("rounded") << true << quint64(3) << quint64(2) << "33%";
    QTest::newRow("nothing available") << true << quint64(1024) << quint64(0) << "100%";
    QTest::newRow("all available") << true << quint64(1024) << quint64(1024) << "0%";
    // An available figure above the total is clamped to the total, so used is 0 and the reading is
    // 0%, not a wrapped unsigned value.
    QTest::newRow("more available than total is clamped") << true << quint64(1024) << quint64(4096) << "0%";
    // A zero total cannot be divided by, so the reading is "N/A" whatever is available.
    QTest::newRow("no total") << true << quint64(0) << quint64(0) << "N/A";
    QTest::newRow("unreadable") << false << quint64(0) << quint64(0) << "N/A";
}

void TestResourceSampler::memory()
{
    QFETCH(bool, readable);
    QFETCH(quint64, totalKiB);
    QFETCH(quint64, availableKiB);
    QFETCH(QString, expected);
    // Returning nullopt here is how an unreadable source looks to MemoryUsage.
    MemoryUsage memory([&]() -> std::optional<MemoryFigures> {
        if (!readable)
            return std::nullopt;
        return MemoryFigures{totalKiB, availableKiB};
    });
    QCOMPARE(memory.reading(), expected);
}

void TestResourceSampler::nearestExisting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    // These are the only paths the existence check in nearestExisting() answers yes for.
    const QStringList tree = {"/", "/home", "/home/ann", "/home/ann/mol.xyz"};
    QTest::newRow("existing file") << "/home/ann/mol.xyz" << tree << "/home/ann/mol.xyz";
    QTest::newRow("existing folder") << "/home/ann" << tree << "/home/ann";
    // The file is missing, so the walk goes up one level to its folder.
    QTest::newRow("file not there") << "/home/ann/gone.xyz" << tree << "/home/ann";
    // Several missing levels are climbed until "/home/ann" is reached.
    QTest::newRow("typed half way") << "/home/ann/new/deeper/x.xyz" << tree << "/home/ann";
    QTest::newRow("only the root") << "/srv/data/x.xyz" << tree << "/";
    // When not even "/" exists the result is an empty string.
    QTest::newRow("nothing at all") << "/srv/data/x.xyz" << QStringList{} << "";
}

void TestResourceSampler::nearestExisting()
{
    QFETCH(QString, path);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    // The existence check is membership in the row's list, so the test never touches the file
    // system.
    QCOMPARE(DiskUsage::nearestExisting(path, [&](const QString &p) { return existing.contains(p); }), expected);
}

void TestResourceSampler::disk_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedQuery"); // the path handed to the volume source; empty: none
    // The volume for "/data" gives usable space as used plus the user-free part: 600 + 300 = 900,
    // and 600 of 900 is 66.7%, shown as 67%.
    QTest::addColumn<QString>("expected");
    // The fake machine: /data holds a volume of 1000 bytes with 400 free, 300
    // of them for ordinary users, so 600 used of 900 usable; /proc has no
    // capacity; /broken cannot be queried.
    QTest::newRow("empty field") << ""
                                 << ""
                                 << "N/A";
    QTest::newRow("existing file") << "/data/mol.xyz"
                                   << "/data/mol.xyz"
                                   << "67%";
    QTest::newRow("file not there: its folder") << "/data/new/mol.xyz"
                                                << "/data"
                                                << "67%";
    // The doubled slash and "x/.." are cleaned away before the lookup, so "/data/mol.xyz" is the
    // path queried.
    QTest::newRow("unclean path") << "/data//x/../mol.xyz"
                                  << "/data/mol.xyz"
                                  << "67%";
    // "/proc" reports zero capacity, so the reading is "N/A" even though the query succeeds.
    QTest::newRow("pseudo file system") << "/proc/cpuinfo"
                                        << "/proc/cpuinfo"
                                        << "N/A";
    // "/broken/mol.xyz" does not exist, so its folder "/broken" is queried, and that query fails.
    QTest::newRow("volume cannot be queried") << "/broken/mol.xyz"
                                              << "/broken"
                                              << "N/A";
    // A path holding a NUL character is never handed to the volume query, so `queried` stays
    // empty.
    QTest::newRow("NUL in the typed text") << QString::fromUtf8("/data/a\0b", 9) << ""
                                           << "N/A";
    // "mol.xyz" is not in the set under the working directory, so the working directory itself is
    // queried. Its volume has 800 bytes with 700 free, so 100 of 800 is 12.5%, which rounds to
    // 13%.
    QTest::newRow("relative path: against the working directory") << "mol.xyz"
                                                                  << "@cwd"
                                                                  << "13%";
}

void TestResourceSampler::disk()
{
    QFETCH(QString, path);
    QFETCH(QString, expectedQuery);
    QFETCH(QString, expected);
    const QString cwd = QDir::cleanPath(QDir::currentPath());
    // The working directory is only known at run time, so "@cwd" in the data is filled in here.
    expectedQuery.replace(QStringLiteral("@cwd"), cwd);

    // The cleaned working directory is added so that relative paths find an existing ancestor.
    const std::set<QString> existing = {"/", "/data", "/data/mol.xyz", "/proc", "/proc/cpuinfo", "/broken", cwd};
    // Holds the last path given to the volume query; it stays empty if the query never runs.
    QString queried;
    DiskUsage disk([&](const QString &p) { return existing.count(p) > 0; },
                   [&](const QString &p) -> std::optional<VolumeFigures> {
                       queried = p;
                       // startsWith lets "/data" and "/data/mol.xyz" reach the same volume
                       // figures.
                       if (p.startsWith(QLatin1String("/data")))
                           return VolumeFigures{1000, 400, 300};
                       if (p.startsWith(QLatin1String("/proc")))
                           return VolumeFigures{0, 0, 0};
                       if (p == cwd)
                           return VolumeFigures{800, 700, 700};
                       return std::nullopt;
                   });
    QCOMPARE(disk.reading(path), expected);
    QCOMPARE(queried, expectedQuery);
}

void TestResourceSampler::diskOnTheRealMachine()
{
    // A real folder on a real volume, so the reading must be a percentage.
    QTemporaryDir dir;
    ResourceSampler sampler;
    const QString folderReading = sampler.hddReading(dir.path());
    QVERIFY2(percentText.match(folderReading).hasMatch(), qPrintable(folderReading));
    // A file typed before it exists is measured on its folder's volume. The
    // two readings can differ only if another program writes in between, so
    // compare against a fresh reading of the folder on either side.
    const QString typed = sampler.hddReading(dir.filePath(QStringLiteral("not yet/there.xyz")));
    QVERIFY2(percentText.match(typed).hasMatch(), qPrintable(typed));
    QVERIFY(typed == folderReading || typed == sampler.hddReading(dir.path()));

    // On Linux "/proc" is a pseudo file system, and the test expects it to read as "N/A".
    QCOMPARE(sampler.hddReading(QStringLiteral("/proc/cpuinfo")), QStringLiteral("N/A"));
    QCOMPARE(sampler.hddReading(QString()), QStringLiteral("N/A"));

    // One query each: a second CPU query within the same jiffy has no ticks to share out.
    const QString cpu = sampler.cpuReading();
    // Only the shape is checked, because real values change from run to run.
    const QString ram = sampler.ramReading();
    QVERIFY2(percentText.match(cpu).hasMatch(), qPrintable(cpu));
    QVERIFY2(percentText.match(ram).hasMatch(), qPrintable(ram));
}

// Runs under QCoreApplication; no display is needed.
QTEST_GUILESS_MAIN(TestResourceSampler)
#include "tst_resourcesampler.moc"
