#pragma once

#include <QByteArray>
#include <QString>

// The last lines of a text file, read backwards from its end only as far as
// those lines need, so a refresh costs the same for 1 KB and for 1 GB.
// LF, CR LF and a lone CR each end a line and come back as LF; bytes that
// are not valid UTF-8 come back as U+FFFD.
namespace TailReader {

inline constexpr int defaultLineCount = 40;
// A guard for a pathological file with no line ends: more than this is
// never read, so one refresh can neither exhaust memory nor stall the window.
inline constexpr qint64 maxTailBytes = 8 * 1024 * 1024;

struct Result
{
    bool ok = false;
    QString text;  // the joined lines, each keeping its LF
    QString error; // why the file could not be read
};

inline constexpr qint64 defaultChunkSize = 64 * 1024;

Result readTail(const QString &path, int lineCount = defaultLineCount, qint64 maxBytes = maxTailBytes,
                qint64 chunkSize = defaultChunkSize);

// The same lines from bytes already in memory (the whole file, read naively):
// the reference that readTail must agree with.
QString tailOfBytes(const QByteArray &bytes, int lineCount = defaultLineCount);

} // namespace TailReader
