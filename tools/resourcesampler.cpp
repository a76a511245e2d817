/*
 * Turns machine figures into percentage texts. CpuUsage, MemoryUsage and DiskUsage each pull raw
 * figures from a source function given at construction and do only the arithmetic; ResourceSampler
 * hands them libproc2 handles and QStorageInfo. CpuUsage alone keeps state between calls, a flag
 * that picks since-boot or since-previous ticks. Each reading falls back to "N/A" when its source
 * returns nothing or the figures leave nothing to measure.
 */
#include "tools/resourcesampler.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <libproc2/meminfo.h>
#include <libproc2/stat.h>

#include <algorithm>
#include <memory>

namespace ResourceText {

QString percent(double value)
{
    // Clamped before rounding, so 104.2 reads "100%", -3 reads "0%" and 37.5 rounds up to "38%".
    return QString::number(qRound(std::clamp(value, 0.0, 100.0))) + QLatin1Char('%');
}

} // namespace ResourceText

namespace {

QString notAvailable()
{
    return QString::fromLatin1(ResourceText::notAvailable);
}

QString textOf(const std::optional<double> &value)
{
    return value ? ResourceText::percent(*value) : notAvailable();
}

} // namespace

CpuUsage::CpuUsage(Source source)
    : m_source(std::move(source))
{
}

QString CpuUsage::reading()
{
    const std::optional<CpuSample> sample = m_source();
    if (!sample)
        return notAvailable();
    const bool first = !m_hasPrevious;
    m_hasPrevious = true;
    // The flag is set only once a sample has arrived, so a failed first query still leaves the
    // next one reporting the since-boot average; a sample with no ticks at all reads "N/A" but
    // still counts as the first.
    return textOf(busyPercent(first ? sample->sinceBoot : sample->sincePrevious));
}

// Example: user 30, system 10, idle 50, iowait 10 gives busy 40 of total 100, so 40.0; all fields
// zero gives total 0 and nothing.
std::optional<double> CpuUsage::busyPercent(const CpuTicks &t)
{
    // Counters can step back when a CPU goes offline; such a field counts as no time.
    auto ticks = [](qint64 v) { return std::max<qint64>(v, 0); };
    const qint64 idle = ticks(t.idle) + ticks(t.iowait);
    const qint64 busy =
        ticks(t.user) + ticks(t.nice) + ticks(t.system) + ticks(t.irq) + ticks(t.softirq) + ticks(t.stolen);
    const qint64 total = idle + busy;
    if (total <= 0)
        return std::nullopt;
    return 100.0 * double(busy) / double(total);
}

MemoryUsage::MemoryUsage(Source source)
    : m_source(std::move(source))
{
}

QString MemoryUsage::reading()
{
    const std::optional<MemoryFigures> figures = m_source();
    if (!figures || figures->totalKiB == 0)
        return notAvailable();
    // Available is capped at total, so the unsigned difference cannot wrap; total 8000000 KiB with
    // 2000000 available reads "75%".
    const quint64 available = std::min(figures->availableKiB, figures->totalKiB);
    return ResourceText::percent(100.0 * double(figures->totalKiB - available) / double(figures->totalKiB));
}

DiskUsage::DiskUsage(Exists exists, VolumeSource volumeOf)
    : m_exists(std::move(exists))
    , m_volumeOf(std::move(volumeOf))
{
}

QString DiskUsage::reading(const QString &path)
{
    // A NUL cannot be part of a file name; Qt would also warn on every tick.
    if (path.isEmpty() || path.contains(QChar(0)))
        return notAvailable();
    // A relative path is made absolute against the working directory and cleaned of "." and ".."
    // before the walk upwards.
    const QString existing = nearestExisting(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), m_exists);
    if (existing.isEmpty())
        return notAvailable();
    const std::optional<VolumeFigures> volume = m_volumeOf(existing);
    if (!volume)
        return notAvailable();
    // Used is total minus free, usable is used plus what an unprivileged user may still take, so
    // reserved blocks are left out as df leaves them. Example: total 100, free 10, available 5
    // gives 90 of 95, 94.7, "95%".
    const qint64 used = volume->bytesTotal - volume->bytesFree;
    const qint64 usable = used + volume->bytesAvailable;
    // Pseudo file systems such as /proc report no capacity at all.
    if (volume->bytesTotal <= 0 || used < 0 || usable <= 0)
        return notAvailable();
    return ResourceText::percent(100.0 * double(used) / double(usable));
}

// Each step drops the last component, "/home/u/new/job" then "/home/u/new" then "/home/u"; the
// loop ends when the parent of a path is the path itself, as at "/".
QString DiskUsage::nearestExisting(const QString &absolutePath, const Exists &exists)
{
    QString path = absolutePath;
    while (!exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return QString();
        path = parent;
    }
    return path;
}

namespace {

// libproc2's deltas are against the previous read of the same handle;
// procps_stat_select re-reads /proc/stat on every call.
class ProcStat
{
public:
    // read() checks m_info, so a handle that was never set yields nothing instead of a query.
    ProcStat() { procps_stat_new(&m_info); }
    ~ProcStat() { procps_stat_unref(&m_info); }
    ProcStat(const ProcStat &) = delete;
    ProcStat &operator=(const ProcStat &) = delete;

    std::optional<CpuSample> read()
    {
        if (!m_info)
            return std::nullopt;
        // The order is relied on below: eight totals, then eight deltas, each in the field order
        // of CpuTicks, read at offsets 0 and 8.
        enum stat_item items[] = {
            STAT_TIC_USER,         STAT_TIC_NICE,       STAT_TIC_SYSTEM,        STAT_TIC_IDLE,
            STAT_TIC_IOWAIT,       STAT_TIC_IRQ,        STAT_TIC_SOFTIRQ,       STAT_TIC_STOLEN,
            STAT_TIC_DELTA_USER,   STAT_TIC_DELTA_NICE, STAT_TIC_DELTA_SYSTEM,  STAT_TIC_DELTA_IDLE,
            STAT_TIC_DELTA_IOWAIT, STAT_TIC_DELTA_IRQ,  STAT_TIC_DELTA_SOFTIRQ, STAT_TIC_DELTA_STOLEN,
        };
        const stat_stack *stack = procps_stat_select(m_info, items, int(std::size(items)));
        if (!stack)
            return std::nullopt;
        const stat_result *r = stack->head;
        auto total = [r](int i) {
            return CpuTicks{qint64(r[i].result.ull_int),     qint64(r[i + 1].result.ull_int),
                            qint64(r[i + 2].result.ull_int), qint64(r[i + 3].result.ull_int),
                            qint64(r[i + 4].result.ull_int), qint64(r[i + 5].result.ull_int),
                            qint64(r[i + 6].result.ull_int), qint64(r[i + 7].result.ull_int)};
        };
        // Deltas are read as signed values, so a counter that stepped back arrives negative and
        // busyPercent counts it as zero.
        auto delta = [r](int i) {
            return CpuTicks{qint64(r[i].result.sl_int),     qint64(r[i + 1].result.sl_int),
                            qint64(r[i + 2].result.sl_int), qint64(r[i + 3].result.sl_int),
                            qint64(r[i + 4].result.sl_int), qint64(r[i + 5].result.sl_int),
                            qint64(r[i + 6].result.sl_int), qint64(r[i + 7].result.sl_int)};
        };
        return CpuSample{total(0), delta(8)};
    }

private:
    stat_info *m_info = nullptr;
};

class ProcMeminfo
{
public:
    ProcMeminfo() { procps_meminfo_new(&m_info); }
    ~ProcMeminfo() { procps_meminfo_unref(&m_info); }
    ProcMeminfo(const ProcMeminfo &) = delete;
    ProcMeminfo &operator=(const ProcMeminfo &) = delete;

    std::optional<MemoryFigures> read()
    {
        if (!m_info)
            return std::nullopt;
        // Same order as the fields of MemoryFigures, which the result reads by position.
        enum meminfo_item items[] = {MEMINFO_MEM_TOTAL, MEMINFO_MEM_AVAILABLE};
        const meminfo_stack *stack = procps_meminfo_select(m_info, items, int(std::size(items)));
        if (!stack)
            return std::nullopt;
        return MemoryFigures{stack->head[0].result.ul_int, stack->head[1].result.ul_int};
    }

private:
    meminfo_info *m_info = nullptr;
};

std::optional<VolumeFigures> volumeOf(const QString &existingPath)
{
    const QStorageInfo storage(existingPath);
    // A volume that is invalid or not ready gives nothing, which the meter shows as "N/A".
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    return VolumeFigures{storage.bytesTotal(), storage.bytesFree(), storage.bytesAvailable()};
}

} // namespace

// std::function needs a copyable callable and ProcStat cannot be copied, so each handle sits in a
// shared_ptr; every copy of the lambda then reads the same handle, whose previous read is the base
// of the next delta.
ResourceSampler::ResourceSampler()
    : m_cpu([stat = std::make_shared<ProcStat>()] { return stat->read(); })
    , m_memory([meminfo = std::make_shared<ProcMeminfo>()] { return meminfo->read(); })
    , m_disk([](const QString &path) { return QFileInfo::exists(path); }, volumeOf)
{
}

ResourceSampler::~ResourceSampler() = default;

QString ResourceSampler::cpuReading()
{
    return m_cpu.reading();
}

QString ResourceSampler::ramReading()
{
    return m_memory.reading();
}

QString ResourceSampler::hddReading(const QString &fullPath)
{
    return m_disk.reading(fullPath);
}
