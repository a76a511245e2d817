// Structure readers: any bytes under every kind of file name, read through
// the call the window's shell-type detection makes. Besides not crashing,
// hanging or growing without bound, the chunked reader must agree with a
// naive reading of the whole text, also when the device hands it the bytes
// in small pieces (chunk boundaries inside CR LF pairs, UTF-8 sequences and
// the symbol columns). Text that does not decode fails the reading, except
// after the "M  END" that ends a MOL reading.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "setup/structurereader.h"

using StructureReader::ElectronCount;
using StructureReader::Format;

namespace {

// Hands out at most `chunk` bytes per read, as a pipe or a slow disk may.
class ChunkedDevice : public QIODevice
{
public:
    ChunkedDevice(const QByteArray &bytes, qint64 chunk)
        : m_bytes(bytes)
        , m_chunk(chunk)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(qMin(maxSize, m_chunk), qint64(m_bytes.size()) - m_pos);
        if (n <= 0)
            return 0;
        memcpy(data, m_bytes.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_chunk;
    qint64 m_pos = 0;
};

[[noreturn]] void fail(const char *what, const ElectronCount &got, const ElectronCount &want)
{
    std::fprintf(stderr, "%s: got ok=%d electrons=%lld atoms=%lld (%s), want ok=%d electrons=%lld atoms=%lld (%s)\n",
                 what, got.ok, static_cast<long long>(got.electrons), static_cast<long long>(got.atoms),
                 qPrintable(got.error), want.ok, static_cast<long long>(want.electrons),
                 static_cast<long long>(want.atoms), qPrintable(want.error));
    std::abort();
}

// LF, CR LF and a lone CR each end a line; a last line without an end counts.
QStringList naiveLines(const QString &text)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines << line;
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Characters counted as code points, from `from` (0-based), at most `count`.
QString columns(const QString &line, int from, int count)
{
    const QVector<uint> part = line.toUcs4().mid(from, count);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(part.constData()), part.size()).trimmed();
}

// How many leading bytes form whole lines that decode: the line ends before
// the first byte sequence that does not.
int decodableLines(const QByteArray &bytes, const TextEncoding &encoding)
{
    TextDecoder decoder(encoding);
    int lineEnd = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        decoder.decode(bytes.constData() + i, 1);
        // A line end inside a sequence is itself the failure, so every line
        // end seen before it closes a line of good text.
        if (decoder.hasFailure())
            break;
        if (bytes.at(i) == '\n' || bytes.at(i) == '\r')
            lineEnd = i + 1;
    }
    return lineEnd;
}

// The whole text decoded at once, then the rules of each format line by line.
// *mayFail: the reader may also refuse the text, see below.
ElectronCount naiveCount(const QByteArray &bytes, Format format, const TextEncoding &encoding, bool *mayFail)
{
    ElectronCount result;
    TextDecoder decoder(encoding);
    QString text = decoder.decode(bytes.constData(), bytes.size());
    bool needsEndMark = false;
    *mayFail = false;
    if (decoder.hasFailure() || decoder.needsMoreData()) {
        // Left open in the reader: bad bytes after "M  END" that share a
        // reading chunk with the lines before it fail the reading, later ones
        // (or a sequence cut off by the end of the file) do not.
        *mayFail = format == Format::Mol;
        // A MOL reading ends at "M  END" and never looks at what follows:
        // the good lines before the first bad byte decide, if they hold it.
        if (format != Format::Mol)
            return result;
        const int good = decodableLines(bytes, encoding);
        text = TextDecoder(encoding).decode(bytes.constData(), good);
        needsEndMark = true;
    }
    const QStringList lines = naiveLines(text);

    switch (format) {
    case Format::Xyz: {
        if (lines.size() < 2)
            return result;
        bool blankSeen = false;
        for (int i = 2; i < lines.size(); ++i) {
            const QString line = lines.at(i);
            int begin = 0;
            while (begin < line.size() && line.at(begin).isSpace())
                ++begin;
            int end = begin;
            while (end < line.size() && !line.at(end).isSpace())
                ++end;
            if (begin == end) {
                blankSeen = true;
                continue;
            }
            // Only trailing blank lines are accepted.
            if (blankSeen)
                return result;
            result.electrons += StructureReader::valenceElectrons(QStringView(line).mid(begin, end - begin));
            ++result.atoms;
        }
        break;
    }
    case Format::Mol:
        if (lines.size() < 4)
            return result;
        for (int i = 4; i < lines.size(); ++i) {
            if (lines.at(i).trimmed() == QLatin1String("M  END")) {
                needsEndMark = false;
                break;
            }
            result.electrons += StructureReader::valenceElectrons(columns(lines.at(i), 31, 3));
            ++result.atoms;
        }
        if (needsEndMark)
            return ElectronCount();
        break;
    case Format::Pdb:
        for (const QString &line : lines) {
            if (!line.startsWith(QLatin1String("ATOM")) && !line.startsWith(QLatin1String("HETATM")))
                continue;
            result.electrons += StructureReader::valenceElectronsAnyCase(columns(line, 76, 2));
            ++result.atoms;
        }
        break;
    }
    result.ok = true;
    return result;
}

bool same(const ElectronCount &a, const ElectronCount &b)
{
    return a.ok == b.ok && (!a.ok || (a.electrons == b.electrons && a.atoms == b.atoms));
}

struct Name
{
    const char *file;
    const char *extension; // lower-cased, as the reader reports it
    int format;            // a Format, or -1 when the extension is not supported
};

// Every file is the same bytes under another name (links to one file).
const Name kNames[] = {
    {"s.xyz", ".xyz", int(Format::Xyz)},
    {"s.mol", ".mol", int(Format::Mol)},
    {"s.pdb", ".pdb", int(Format::Pdb)},
    {"S.XYZ", ".xyz", int(Format::Xyz)},
    {"a.b.MoL", ".mol", int(Format::Mol)},
    {".xyz", "", -1},
    {"s", "", -1},
    {"s.txt", ".txt", -1},
    {"s.xyz.bak", ".bak", -1},
    {"s.", ".", -1},
};

QString folder()
{
    static const QString dir = [] {
        const QString path = QStringLiteral("/tmp/fuzz_structurereader.%1").arg(getpid());
        QDir().mkpath(path);
        std::atexit([] { QDir(QStringLiteral("/tmp/fuzz_structurereader.%1").arg(getpid())).removeRecursively(); });
        for (const Name &name : kNames)
            QFile::link(QStringLiteral("data"), path + QLatin1Char('/') + QLatin1String(name.file));
        return path;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QString dir = folder();
    QFile file(dir + QStringLiteral("/data"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
    file.close();

    // The shell-type detection reads in the locale's encoding. Only parity
    // and success come back from that call; the exact counts are compared
    // below. (Each reading allocates a large buffer, which the address
    // sanitizer makes slow, so the names are few.)
    const TextEncoding locale = TextEncoding::locale();
    ElectronCount wanted[3];
    bool haveWanted[3] = {false, false, false};
    bool mayFailWanted[3] = {false, false, false};
    for (const Name &name : kNames) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(name.file);
        const StructureReader::Multiplicity multiplicity = StructureReader::multiplicityOfFile(path);
        if (name.format < 0) {
            if (multiplicity.ok() ||
                multiplicity.error != QStringLiteral("Unsupported file format: %1").arg(QLatin1String(name.extension)))
                std::abort();
            continue;
        }
        ElectronCount &want = wanted[name.format];
        bool &mayFail = mayFailWanted[name.format];
        if (!haveWanted[name.format]) {
            want = naiveCount(bytes, Format(name.format), locale, &mayFail);
            haveWanted[name.format] = true;
        }
        if (mayFail && !multiplicity.ok())
            continue;
        // Inputs stay below the reader's chunk size: the file is read in one
        // piece here, and in small ones below.
        if (multiplicity.ok() != want.ok || (want.ok && multiplicity.value != (want.electrons % 2 ? 2 : 1)))
            fail(name.file, ElectronCount{multiplicity.ok(), multiplicity.value, 0, multiplicity.error}, want);
    }

    // The same bytes in small pieces, in UTF-8 and Latin-1: the chunk size
    // comes from the bytes, so the fuzzer moves the boundaries around.
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    const qint64 chunk = 1 + hash % 97;
    const TextEncoding encoding = (hash >> 8) % 4 ? TextEncoding::utf8() : TextEncoding::latin1();
    for (Format format : {Format::Xyz, Format::Mol, Format::Pdb}) {
        bool mayFail = false;
        const ElectronCount want = naiveCount(bytes, format, encoding, &mayFail);
        ChunkedDevice device(bytes, chunk);
        const ElectronCount got = StructureReader::countElectrons(device, format, encoding);
        if (!same(got, want) && !(mayFail && !got.ok))
            fail("chunked", got, want);
    }
    return 0;
}
