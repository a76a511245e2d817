#pragma once

#include <QByteArray>
#include <QString>

// The last lines of a text file, read backwards from its end only as far as
// those lines need, so a refresh costs the same for 1 KB and for 1 GB.
// LF, CR LF and a lone CR each end a line and come back as LF; bytes that
// are not valid UTF-8 come back as U+FFFD.
namespace TailReader {

inline constexpr int defaultLineCount = 40;
// A guard for a pathological file with no line ends: no more than this is
// scanned for line ends, so one refresh can neither exhaust memory nor stall
// the window. Lines that begin before it show from where the scan stopped.
inline constexpr qint64 maxTailBytes = 64 * 1024 * 1024;
// Longer lines are cut to this many characters and marked: the monitor's
// text view slows down badly on very long lines.
inline constexpr int maxLineChars = 1000;

struct Result
{
    bool ok = false;
    QString text;  // the joined lines, each keeping its LF
    QString error; // why the file could not be read
};

// The first read from the end; later reads double up to 1 MiB.
inline constexpr qint64 defaultChunkSize = 4 * 1024;

// Reads only what the shown lines need: the file is scanned backwards for
// line ends, and of a long line only its first part is read.
Result readTail(const QString &path, int lineCount = defaultLineCount, qint64 maxBytes = maxTailBytes,
                qint64 chunkSize = defaultChunkSize, int lineChars = maxLineChars);

// The same lines from bytes already in memory (the whole file, read naively):
// the reference that readTail must agree with.
QString tailOfBytes(const QByteArray &bytes, int lineCount = defaultLineCount, int lineChars = maxLineChars);

// What ends a cut line of `bytes` bytes.
QString cutMarker(qint64 bytes);
// What begins a line whose start lies before the part scanned.
QString earlierPartMarker();

} // namespace TailReader
