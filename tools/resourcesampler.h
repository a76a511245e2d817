#pragma once

#include <QString>

#include <functional>
#include <optional>

// The arithmetic of the three resource readouts, kept apart from the machine:
// each meter takes its figures from a source function, so tests feed it tables
// and the window feeds it libproc2 and QStorageInfo (ResourceSampler below).
// Every reading is a whole percentage followed directly by "%", or "N/A" when
// there is nothing to measure.

namespace ResourceText {
inline constexpr const char *notAvailable = "N/A";
// "38%" for 37.5. Whole numbers: with the desktop's usual 9 or 10 point font
// "100.0%" is wider than the 47-pixel readout, "100%" is not.
QString percent(double value);
} // namespace ResourceText

// Jiffies of the whole machine over some span, split as /proc/stat splits them.
// Guest time is already counted in user and nice, so it has no field here.
struct CpuTicks
{
    qint64 user = 0;
    qint64 nice = 0;
    qint64 system = 0;
    qint64 idle = 0;
    qint64 iowait = 0;
    qint64 irq = 0;
    qint64 softirq = 0;
    qint64 stolen = 0;
};

struct CpuSample
{
    CpuTicks sinceBoot;
    CpuTicks sincePrevious; // since the source's previous read
};

class CpuUsage
{
public:
    using Source = std::function<std::optional<CpuSample>()>;
    explicit CpuUsage(Source source);

    // One query. A reading covers the time since the previous query; the first
    // one has nothing to compare with and reports the average since boot.
    QString reading();

    // Busy share of the ticks; nothing when no tick has passed.
    static std::optional<double> busyPercent(const CpuTicks &ticks);

private:
    Source m_source;
    bool m_hasPrevious = false;
};

struct MemoryFigures
{
    quint64 totalKiB = 0;
    quint64 availableKiB = 0;
};

class MemoryUsage
{
public:
    using Source = std::function<std::optional<MemoryFigures>()>;
    explicit MemoryUsage(Source source);

    // Share of physical memory in use, that is not available to new programs.
    QString reading();

private:
    Source m_source;
};

struct VolumeFigures
{
    qint64 bytesTotal = 0;
    qint64 bytesFree = 0;
    qint64 bytesAvailable = 0; // free to unprivileged users
};

class DiskUsage
{
public:
    using Exists = std::function<bool(const QString &path)>;
    using VolumeSource = std::function<std::optional<VolumeFigures>(const QString &existingPath)>;
    DiskUsage(Exists exists, VolumeSource volumeOf);

    // Use of the volume that holds `path`, as df counts it: used space over
    // the space an ordinary user could fill. A path that does not exist (yet)
    // is measured at its nearest existing folder; an empty field, or a path
    // whose volume cannot be queried, reads "N/A".
    QString reading(const QString &path);

    // `absolutePath` itself when it exists, otherwise its nearest existing
    // ancestor; empty when not even the root exists.
    static QString nearestExisting(const QString &absolutePath, const Exists &exists);

private:
    Exists m_exists;
    VolumeSource m_volumeOf;
};

// The meters on the real machine: CPU ticks and memory from libproc2, volumes
// from QStorageInfo. A relative path is taken relative to the working
// directory, as the file system would take it.
class ResourceSampler
{
public:
    ResourceSampler();
    ~ResourceSampler();
    ResourceSampler(const ResourceSampler &) = delete;
    ResourceSampler &operator=(const ResourceSampler &) = delete;

    QString cpuReading();
    QString ramReading();
    QString hddReading(const QString &fullPath);

private:
    CpuUsage m_cpu;
    MemoryUsage m_memory;
    DiskUsage m_disk;
};
