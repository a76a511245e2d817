#include "jobs/tailreader.h"

#include <QFile>

#include "setup/textdecoder.h"

namespace TailReader {

namespace {

// Decodes a slice that starts at a line start and turns every line end into LF.
QString decodeLines(const QByteArray &bytes)
{
    // A byte-order mark is kept as U+FEFF: a slice that starts mid-file must
    // decode exactly as the same bytes do inside the whole file.
    TextDecoder decoder(TextEncoding::utf8(), TextDecoder::ByteOrderMark::Keep);
    QString text = decoder.decode(bytes.constData(), bytes.size());
    // A sequence cut off by the end of the file (a job still writing) shows
    // as U+FFFD instead of silently vanishing.
    if (decoder.needsMoreData())
        text += QChar(QChar::ReplacementCharacter);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Index in `buf` at which the last `lineCount` lines begin, or -1 when the
// buffer does not yet reach far enough back (more bytes are needed).
// `atFileStart` says whether buf[0] is the file's first byte.
qint64 tailStart(const QByteArray &buf, int lineCount, bool atFileStart)
{
    const char *data = buf.constData();
    qint64 i = buf.size() - 1;
    // A line end at the very end of the file closes the last line; it does not
    // begin another one.
    int endsWanted = lineCount;
    if (i >= 0 && (data[i] == '\n' || data[i] == '\r')) {
        if (data[i] == '\n' && i > 0 && data[i - 1] == '\r')
            --i;
        else if (data[i] == '\n' && i == 0 && !atFileStart)
            return -1;
        --i;
    }
    for (; i >= 0; --i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\n') {
            if (i == 0 && !atFileStart)
                return -1; // the CR of a CR LF may lie in the unread part
            if (i > 0 && data[i - 1] == '\r') {
                if (--endsWanted == 0)
                    return i + 1;
                --i;
                continue;
            }
        }
        if (--endsWanted == 0)
            return i + 1;
    }
    return atFileStart ? 0 : -1;
}

} // namespace

Result readTail(const QString &path, int lineCount, qint64 maxBytes, qint64 chunkSize)
{
    Result result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const qint64 size = file.size();
    QByteArray buf;
    qint64 pos = size;
    qint64 start = -1;
    while (start < 0) {
        const qint64 want = qMin(chunkSize, pos);
        const qint64 wantTotal = qMin(size - pos + want, maxBytes);
        const qint64 readNow = wantTotal - buf.size();
        if (readNow <= 0) {
            start = 0; // the guard: show what has been read
            break;
        }
        pos -= readNow;
        if (!file.seek(pos)) {
            result.error = file.errorString();
            return result;
        }
        QByteArray chunk = file.read(readNow);
        if (chunk.size() != readNow) {
            result.error = file.error() != QFileDevice::NoError ? file.errorString()
                                                                : QStringLiteral("the file changed while it was read");
            return result;
        }
        buf.prepend(chunk);
        start = tailStart(buf, lineCount, pos == 0);
    }
    result.ok = true;
    result.text = decodeLines(buf.mid(start));
    return result;
}

QString tailOfBytes(const QByteArray &bytes, int lineCount)
{
    QString text = decodeLines(bytes);
    // Count line starts from the end: the last lineCount lines.
    int pos = text.size();
    if (pos > 0 && text.at(pos - 1) == QLatin1Char('\n'))
        --pos;
    int seen = 0;
    while (pos > 0) {
        const int nl = text.lastIndexOf(QLatin1Char('\n'), pos - 1);
        if (nl < 0) {
            pos = 0;
            break;
        }
        if (++seen == lineCount) {
            pos = nl + 1;
            break;
        }
        pos = nl;
    }
    return text.mid(pos);
}

} // namespace TailReader
