#include "jobs/results/tailreader.h"

#include <QFile>

#include "tools/regularfile.h"
#include "setup/textdecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace TailReader {

namespace {

// Decodes bytes that hold no line end, or a slice that starts at a line
// start; every line end becomes LF.
QString decodeLines(const char *data, qint64 size)
{
    // A byte-order mark is kept as U+FEFF: a slice that starts mid-file must
    // decode exactly as the same bytes do inside the whole file.
    TextDecoder decoder(TextEncoding::utf8(), TextDecoder::ByteOrderMark::Keep);
    QString text = decoder.decode(data, size);
    // A sequence cut off by the end of the file (a job still writing) shows
    // as U+FFFD instead of silently vanishing.
    if (decoder.needsMoreData())
        text += QChar(QChar::ReplacementCharacter);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// One line for the view, cut after `lineChars` characters when longer.
// `prefix` holds the line's first `prefixBytes` bytes, `lineBytes` is its
// whole length without the line end. A UTF-8 sequence cut off at the end of
// a whole line shows as U+FFFD.
QString shownLine(const char *prefix, qint64 prefixBytes, qint64 lineBytes, int lineChars)
{
    // Output is mostly ASCII, which needs no decoder.
    const bool ascii = std::all_of(prefix, prefix + prefixBytes, [](char c) { return (c & 0x80) == 0; });
    QString text = ascii ? QString::fromLatin1(prefix, static_cast<int>(prefixBytes)) : decodeLines(prefix, prefixBytes);
    if (prefixBytes < lineBytes || text.size() > lineChars) {
        text.truncate(lineChars);
        text += cutMarker(lineBytes);
    }
    return text;
}

// The last byte at or before `from` in data[0..from] that ends a line (LF or
// CR), or -1.
qint64 lastLineEnd(const char *data, qint64 from)
{
    const void *lf = memrchr(data, '\n', static_cast<size_t>(from + 1));
    const void *cr = memrchr(data, '\r', static_cast<size_t>(from + 1));
    const qint64 a = lf ? static_cast<const char *>(lf) - data : -1;
    const qint64 b = cr ? static_cast<const char *>(cr) - data : -1;
    return a > b ? a : b;
}

} // namespace

QString cutMarker(qint64 bytes)
{
    return QStringLiteral(" [\u2026 line cut, %1 bytes]").arg(bytes);
}

QString earlierPartMarker()
{
    return QStringLiteral("[\u2026 earlier part not read] ");
}

Result readTail(const QString &path, int lineCount, qint64 maxBytes, qint64 chunkSize, int lineChars)
{
    Result result;
    QFile file(path);
    if (const QString why = RegularFile::open(file, QIODevice::ReadOnly | QIODevice::Unbuffered); !why.isEmpty()) {
        result.error = why;
        return result;
    }
    auto readAt = [&](qint64 pos, char *into, qint64 count) {
        if (!file.seek(pos))
            return false;
        return file.read(into, count) == count;
    };
    auto failed = [&] {
        result.error = file.error() != QFileDevice::NoError ? file.errorString()
                                                            : QStringLiteral("the file changed while it was read");
        return result;
    };

    const qint64 size = file.size();
    // Line starts of the shown lines, found backwards; a CR LF pair is one
    // line end, and a line end at the very end of the file begins no line.
    std::vector<qint64> starts;
    qint64 start = 0;
    bool startCut = false;
    {
        QByteArray chunk;
        qint64 pos = size;        // bytes before pos are not scanned yet
        bool nextIsLf = false;    // the byte at pos is LF (for a CR before it)
        qint64 step = chunkSize;
        bool found = false;
        while (pos > 0 && !found) {
            if (size - pos >= maxBytes) {
                start = pos;
                startCut = true;
                found = true;
                break;
            }
            const qint64 n = qMin(qMin(step, pos), maxBytes - (size - pos));
            step = qMin(step * 2, qint64(1024 * 1024));
            chunk.resize(static_cast<int>(n));
            if (!readAt(pos - n, chunk.data(), n))
                return failed();
            const char *data = chunk.constData();
            qint64 i = n - 1;
            while (i >= 0) {
                const qint64 end = lastLineEnd(data, i);
                if (end < 0)
                    break;
                const bool lfFollows = end == n - 1 ? nextIsLf : data[end + 1] == '\n';
                const qint64 lineStart = pos - n + end + 1;
                // The CR of a CR LF pair: the LF after it was the line end.
                if (!(data[end] == '\r' && lfFollows) && lineStart < size) {
                    starts.push_back(lineStart);
                    if (static_cast<int>(starts.size()) == lineCount) {
                        start = lineStart;
                        found = true;
                        break;
                    }
                }
                i = end - 1;
            }
            nextIsLf = data[0] == '\n';
            pos -= n;
        }
        if (!found)
            start = 0;
    }

    // Forward over the shown lines. Short tails are read in one go; of a
    // long line only the part shown is read.
    std::vector<qint64> lineStarts(starts.rbegin(), starts.rend());
    if (lineStarts.empty() || lineStarts.front() != start)
        lineStarts.insert(lineStarts.begin(), start);
    const qint64 prefixMax = qint64(lineChars) * 4;
    constexpr qint64 oneReadMax = 1024 * 1024;
    QByteArray span;
    if (size - start <= oneReadMax) {
        span.resize(static_cast<int>(size - start));
        if (!readAt(start, span.data(), span.size()))
            return failed();
    }
    QByteArray buf;
    // The bytes [from, from + count) of the file.
    auto bytesAt = [&](qint64 from, qint64 count) -> const char * {
        if (!span.isNull())
            return span.constData() + (from - start);
        buf.resize(static_cast<int>(count));
        return readAt(from, buf.data(), count) ? buf.constData() : nullptr;
    };
    QString text;
    if (startCut)
        text += earlierPartMarker();
    for (size_t k = 0; k < lineStarts.size(); ++k) {
        const qint64 from = lineStarts[k];
        const qint64 to = k + 1 < lineStarts.size() ? lineStarts[k + 1] : size;
        // The line end: the last one or two bytes.
        const qint64 endBytes = qMin<qint64>(2, to - from);
        const char *end = bytesAt(to - endBytes, endBytes);
        if (!end)
            return failed();
        qint64 body = to - from;
        if (endBytes > 0 && (end[endBytes - 1] == '\n' || end[endBytes - 1] == '\r')) {
            --body;
            if (endBytes == 2 && end[1] == '\n' && end[0] == '\r')
                --body;
        }
        const qint64 shown = qMin(body, prefixMax);
        const char *line = bytesAt(from, shown);
        if (!line)
            return failed();
        text += shownLine(line, shown, body, lineChars);
        if (body < to - from)
            text += QLatin1Char('\n');
    }
    result.ok = true;
    result.text = text;
    return result;
}

QString tailOfBytes(const QByteArray &bytes, int lineCount, int lineChars)
{
    // The whole file decoded, split at line ends, the last lines taken, and
    // each cut as the view cuts it.
    QList<QByteArray> lines;
    QList<bool> ended;
    int from = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines << bytes.mid(from, i - from);
        ended << true;
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        from = i + 1;
    }
    if (from < bytes.size()) {
        lines << bytes.mid(from);
        ended << false;
    }
    const int first = qMax(0, int(lines.size()) - lineCount);
    QString text;
    for (int k = first; k < lines.size(); ++k) {
        text += shownLine(lines[k].constData(), lines[k].size(), lines[k].size(), lineChars);
        if (ended[k])
            text += QLatin1Char('\n');
    }
    return text;
}

} // namespace TailReader
