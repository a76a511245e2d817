#include "setup/structurereader.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <QtAlgorithms>

#include <array>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace StructureReader {

namespace {

// Sc, Ti and V count 2 and Nh counts 1 although their groups say otherwise:
// only the parity of the sum is ever used, so the values stay as they are.
constexpr ValenceEntry kValenceEntries[] = {
    {"H", 1},  {"He", 2}, {"Li", 1}, {"Be", 2}, {"B", 3},  {"C", 4},   {"N", 5},   {"O", 6},   {"F", 7},   {"Ne", 8},
    {"Na", 1}, {"Mg", 2}, {"Al", 3}, {"Si", 4}, {"P", 5},  {"S", 6},   {"Cl", 7},  {"Ar", 8},  {"K", 1},   {"Ca", 2},
    {"Sc", 2}, {"Ti", 2}, {"V", 2},  {"Cr", 6}, {"Mn", 7}, {"Fe", 8},  {"Co", 9},  {"Ni", 10}, {"Cu", 1},  {"Zn", 2},
    {"Ga", 3}, {"Ge", 4}, {"As", 5}, {"Se", 6}, {"Br", 7}, {"Kr", 8},  {"Rb", 1},  {"Sr", 2},  {"Y", 2},   {"Zr", 2},
    {"Nb", 5}, {"Mo", 6}, {"Tc", 7}, {"Ru", 8}, {"Rh", 9}, {"Pd", 10}, {"Ag", 1},  {"Cd", 2},  {"In", 3},  {"Sn", 4},
    {"Sb", 5}, {"Te", 6}, {"I", 7},  {"Xe", 8}, {"Cs", 1}, {"Ba", 2},  {"La", 3},  {"Ce", 4},  {"Pr", 3},  {"Nd", 4},
    {"Pm", 5}, {"Sm", 2}, {"Eu", 2}, {"Gd", 3}, {"Tb", 4}, {"Dy", 4},  {"Ho", 4},  {"Er", 4},  {"Tm", 2},  {"Yb", 2},
    {"Lu", 3}, {"Hf", 4}, {"Ta", 5}, {"W", 6},  {"Re", 7}, {"Os", 8},  {"Ir", 9},  {"Pt", 10}, {"Au", 1},  {"Hg", 2},
    {"Tl", 3}, {"Pb", 4}, {"Bi", 5}, {"Po", 6}, {"At", 7}, {"Rn", 8},  {"Th", 4},  {"Pa", 5},  {"U", 6},   {"Np", 7},
    {"Pu", 6}, {"Am", 5}, {"Cm", 4}, {"Bk", 4}, {"Cf", 4}, {"Es", 3},  {"Fm", 3},  {"Md", 3},  {"No", 3},  {"Lr", 3},
    {"Rf", 4}, {"Db", 5}, {"Sg", 6}, {"Bh", 7}, {"Hs", 8}, {"Mt", 9},  {"Ds", 10}, {"Rg", 11}, {"Cn", 12}, {"Nh", 1},
    {"Fl", 2}, {"Mc", 3}, {"Lv", 4}, {"Ts", 5}, {"Og", 6},
};

const QVector<ValenceEntry> kValenceTable(std::begin(kValenceEntries), std::end(kValenceEntries));

// Every symbol is an upper-case letter, optionally followed by a lower-case
// one, so a flat 26 x 27 array answers a lookup without hashing: this runs
// once per atom of files with a million atoms.
constexpr int kSlots = 26 * 27;

constexpr int slotOf(ushort first, ushort second)
{
    return (first - 'A') * 27 + (second ? second - 'a' + 1 : 0);
}

constexpr std::array<quint8, kSlots> makeCounts()
{
    std::array<quint8, kSlots> counts{};
    for (const ValenceEntry &entry : kValenceEntries) {
        const ushort second = entry.symbol[1] ? ushort(entry.symbol[1]) : 0;
        counts[size_t(slotOf(ushort(entry.symbol[0]), second))] = quint8(entry.electrons);
    }
    return counts;
}

constexpr std::array<quint8, kSlots> kCounts = makeCounts();

int lookupLetters(ushort first, ushort second)
{
    if (first < 'A' || first > 'Z')
        return 0;
    if (second && (second < 'a' || second > 'z'))
        return 0;
    return kCounts[size_t(slotOf(first, second))];
}

ushort toAsciiUpper(ushort c)
{
    return (c >= 'a' && c <= 'z') ? ushort(c - 'a' + 'A') : c;
}

ushort toAsciiLower(ushort c)
{
    return (c >= 'A' && c <= 'Z') ? ushort(c - 'A' + 'a') : c;
}

// White space as QChar::isSpace() sees it within ASCII.
bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The table lookup of a symbol given as ASCII bytes, white space around it
// already removed; the same answers as valenceElectrons() and
// valenceElectronsAnyCase() on the decoded text.
int symbolBytesValence(const char *symbol, qint64 length, bool anyCase)
{
    if (length < 1 || length > 2)
        return 0;
    const ushort first = static_cast<uchar>(symbol[0]);
    const ushort second = length == 2 ? static_cast<uchar>(symbol[1]) : 0;
    if (anyCase)
        return lookupLetters(toAsciiUpper(first), toAsciiLower(second));
    return lookupLetters(first, second);
}

// The valence of the bytes [begin, end) with surrounding white space removed.
int trimmedBytesValence(const char *begin, const char *end, bool anyCase)
{
    while (begin != end && isAsciiSpace(*begin))
        ++begin;
    while (end != begin && isAsciiSpace(end[-1]))
        --end;
    return symbolBytesValence(begin, end - begin, anyCase);
}

// Surrounding white space removed; inline, as it runs once per atom.
QStringView trimmedSymbol(const QChar *symbol, qint64 length)
{
    qint64 begin = 0;
    while (begin < length && symbol[begin].isSpace())
        ++begin;
    while (length > begin && symbol[length - 1].isSpace())
        --length;
    return QStringView(symbol + begin, length - begin);
}

// Text reaches the rules either decoded or, for chunks of plain ASCII, as
// the bytes themselves.
QChar toQChar(QChar c)
{
    return c;
}

QChar toQChar(char c)
{
    return QLatin1Char(c);
}

// Characters of one line are handed to the rules in one or more segments
// (a long line may span reading chunks); endLine() closes the line and
// returns false to stop reading.

class XyzRules
{
public:
    template <class Ch> void segment(const Ch *p, const Ch *end)
    {
        if (m_lines < 2 || m_word == Word::Done)
            return;
        for (; p != end; ++p) {
            if (toQChar(*p).isSpace()) {
                if (m_word == Word::Inside) {
                    m_word = Word::Done;
                    return;
                }
                continue;
            }
            m_word = Word::Inside;
            // Three characters suffice: no symbol in the table is longer than two.
            if (m_length < 3)
                m_symbol[m_length++] = toQChar(*p);
        }
    }

    // A whole line that began and ended in one chunk. ASCII bytes take a
    // direct way, with the same outcome as segment() and endLine().
    template <class Ch> bool line(const Ch *p, const Ch *end)
    {
        if constexpr (std::is_same_v<Ch, char>) {
            // Past the header and before any blank line: each line is an atom
            // or the first blank one.
            if (m_lines >= 2 && !m_firstBlankLine) {
                while (p != end && isAsciiSpace(*p))
                    ++p;
                if (p == end)
                    return endLine();
                const char *word = p;
                while (p != end && !isAsciiSpace(*p))
                    ++p;
                ++m_lines;
                m_result.electrons += symbolBytesValence(word, p - word, false);
                ++m_result.atoms;
                return true;
            }
        }
        if (p != end)
            segment(p, end);
        return endLine();
    }

    bool endLine()
    {
        ++m_lines;
        const bool blank = m_word == Word::None;
        const int length = m_length;
        m_word = Word::None;
        m_length = 0;
        if (m_lines <= 2)
            return true;
        if (blank) {
            if (!m_firstBlankLine)
                m_firstBlankLine = m_lines;
            return true;
        }
        // Blank lines may only close the file; text after one is an error.
        if (m_firstBlankLine) {
            m_error = QStringLiteral("Line %1 is blank, but line %2 after it is not: an XYZ file may end with blank "
                                     "lines only.")
                          .arg(m_firstBlankLine)
                          .arg(m_lines);
            return false;
        }
        m_result.electrons += valenceElectrons(QStringView(m_symbol, length));
        ++m_result.atoms;
        return true;
    }

    ElectronCount finish()
    {
        if (m_error.isEmpty() && m_lines < 2)
            m_error = QStringLiteral("The file has fewer than two lines: an XYZ file starts with the atom count and "
                                     "a comment line.");
        m_result.error = m_error;
        m_result.ok = m_error.isEmpty();
        return m_result;
    }

private:
    enum class Word { None, Inside, Done };
    Word m_word = Word::None;
    QChar m_symbol[3];
    int m_length = 0;
    qint64 m_lines = 0;
    qint64 m_firstBlankLine = 0;
    QString m_error;
    ElectronCount m_result;
};

// Characters 32 to 34 (counted from 1) of the lines after the header, up to
// the line "M  END".
class MolRules
{
public:
    template <class Ch> void segment(const Ch *p, const Ch *end)
    {
        if (m_lines < 4)
            return;
        // The end mark needs every character while it may still match;
        // atom and bond lines rule it out with their first character.
        for (; p != end && m_end != End::Broken; ++p)
            take(toQChar(*p));
        if constexpr (std::is_same_v<Ch, char>) {
            // ASCII: a column per byte, so the symbol columns are offsets.
            const qint64 length = end - p;
            for (qint64 column = qMax<qint64>(m_column, kSymbolStart); column < qMin(m_column + length, kSymbolEnd);
                 ++column)
                m_symbol[column - kSymbolStart] = toQChar(p[column - m_column]);
            m_column += length;
        } else {
            for (; p != end && m_column < kSymbolEnd; ++p)
                take(*p);
        }
    }

    template <class Ch> bool line(const Ch *p, const Ch *end)
    {
        if constexpr (std::is_same_v<Ch, char>) {
            if (m_lines >= 4) {
                ++m_lines;
                if (isEndMark(p, end))
                    return false;
                if (end - p > kSymbolStart)
                    m_result.electrons +=
                        trimmedBytesValence(p + kSymbolStart, p + qMin<qint64>(end - p, kSymbolEnd), false);
                ++m_result.atoms;
                return true;
            }
        }
        if (p != end)
            segment(p, end);
        return endLine();
    }

    bool endLine()
    {
        ++m_lines;
        const bool endMark = m_end == End::Trailing;
        const int length = int(qBound<qint64>(0, m_column - kSymbolStart, kSymbolEnd - kSymbolStart));
        const QStringView symbol = trimmedSymbol(m_symbol, length);
        m_column = 0;
        m_end = End::Leading;
        m_endPos = 0;
        if (m_lines <= 4)
            return true;
        if (endMark)
            return false;
        m_result.electrons += valenceElectrons(symbol);
        ++m_result.atoms;
        return true;
    }

    ElectronCount finish()
    {
        if (m_lines < 4)
            m_result.error = QStringLiteral("The file has fewer than four lines: a MOL file starts with three header "
                                            "lines and a counts line.");
        m_result.ok = m_result.error.isEmpty();
        return m_result;
    }

private:
    static constexpr qint64 kSymbolStart = 31;
    static constexpr qint64 kSymbolEnd = 34;

    void take(QChar c)
    {
        if (m_column >= kSymbolStart && m_column < kSymbolEnd)
            m_symbol[m_column - kSymbolStart] = c;
        matchEnd(c);
        // Columns count characters, so the high half of a surrogate pair
        // shares its column with the low half.
        if (!c.isHighSurrogate())
            ++m_column;
    }

    static bool isEndMark(const char *p, const char *end)
    {
        // From the back: atom and bond lines end in a digit and fail at once.
        while (end != p && isAsciiSpace(end[-1]))
            --end;
        if (end - p < 6 || std::memcmp(end - 6, "M  END", 6) != 0)
            return false;
        for (end -= 6; p != end; ++p) {
            if (!isAsciiSpace(*p))
                return false;
        }
        return true;
    }

    // Whether the line, stripped of surrounding white space, is "M  END".
    void matchEnd(QChar c)
    {
        static const char kEndMark[] = "M  END";
        switch (m_end) {
        case End::Leading:
            if (c.isSpace())
                return;
            m_end = End::Matching;
            Q_FALLTHROUGH();
        case End::Matching:
            if (c.unicode() == ushort(kEndMark[m_endPos])) {
                if (++m_endPos == int(sizeof(kEndMark)) - 1)
                    m_end = End::Trailing;
            } else {
                m_end = End::Broken;
            }
            return;
        case End::Trailing:
            if (!c.isSpace())
                m_end = End::Broken;
            return;
        case End::Broken:
            return;
        }
    }

    enum class End { Leading, Matching, Trailing, Broken };
    End m_end = End::Leading;
    int m_endPos = 0;
    qint64 m_column = 0;
    QChar m_symbol[kSymbolEnd - kSymbolStart];
    qint64 m_lines = 0;
    ElectronCount m_result;
};

// Characters 77 and 78 of every ATOM and HETATM line.
class PdbRules
{
public:
    template <class Ch> void segment(const Ch *p, const Ch *end)
    {
        if constexpr (std::is_same_v<Ch, char>) {
            // ASCII: a column per byte, so the wanted columns are offsets.
            const qint64 length = end - p;
            for (qint64 column = m_column; column < qMin<qint64>(m_column + length, kRecordLength); ++column)
                m_record[column] = toQChar(p[column - m_column]);
            for (qint64 column = qMax<qint64>(m_column, kSymbolStart); column < qMin(m_column + length, kSymbolEnd);
                 ++column)
                m_symbol[column - kSymbolStart] = toQChar(p[column - m_column]);
            m_column = qMin(m_column + length, kSymbolEnd);
        } else {
            for (; p != end && m_column < kSymbolEnd; ++p) {
                const QChar c = *p;
                if (m_column < kRecordLength)
                    m_record[m_column] = c;
                else if (m_column >= kSymbolStart)
                    m_symbol[m_column - kSymbolStart] = c;
                if (!c.isHighSurrogate())
                    ++m_column;
            }
        }
    }

    template <class Ch> bool line(const Ch *p, const Ch *end)
    {
        if constexpr (std::is_same_v<Ch, char>) {
            const qint64 length = end - p;
            if ((length >= 4 && std::memcmp(p, "ATOM", 4) == 0) || (length >= 6 && std::memcmp(p, "HETATM", 6) == 0)) {
                if (length > kSymbolStart)
                    m_result.electrons +=
                        trimmedBytesValence(p + kSymbolStart, p + qMin<qint64>(length, kSymbolEnd), true);
                ++m_result.atoms;
            }
            return true;
        } else {
            if (p != end)
                segment(p, end);
            return endLine();
        }
    }

    bool endLine()
    {
        const qint64 column = m_column;
        m_column = 0;
        const QStringView record(m_record, qMin(column, kRecordLength));
        if (!record.startsWith(QLatin1String("ATOM")) && !record.startsWith(QLatin1String("HETATM")))
            return true;
        const qint64 symbolLength = qBound<qint64>(0, column - kSymbolStart, kSymbolEnd - kSymbolStart);
        m_result.electrons += valenceElectronsAnyCase(trimmedSymbol(m_symbol, symbolLength));
        ++m_result.atoms;
        return true;
    }

    ElectronCount finish()
    {
        m_result.ok = true;
        return m_result;
    }

private:
    static constexpr qint64 kRecordLength = 6;
    static constexpr qint64 kSymbolStart = 76;
    static constexpr qint64 kSymbolEnd = 78;
    QChar m_record[kRecordLength];
    QChar m_symbol[kSymbolEnd - kSymbolStart];
    qint64 m_column = 0;
    ElectronCount m_result;
};

// Finds the line breaks (LF or CR) of decoded text, front to back.
class TextBreaks
{
public:
    TextBreaks(const QChar *begin, const QChar *end)
        : m_end(end)
        , m_carriageReturn(find(begin, '\r'))
    {
    }

    static constexpr bool mayStop = false;
    bool asciiBefore(const QChar *) const { return true; }

    // The first break at or after `from`, or the end.
    const QChar *next(const QChar *from)
    {
        // The next CR is looked up again only once the reading has passed
        // it, so text without CR pays for one search per chunk.
        if (m_carriageReturn < from)
            m_carriageReturn = find(from, '\r');
        return qMin(find(from, '\n'), m_carriageReturn);
    }

private:
    const QChar *find(const QChar *from, char c) const
    {
        // Qt's vectorised search
        const qsizetype at = QStringView(from, m_end).indexOf(QLatin1Char(c));
        return at < 0 ? m_end : from + at;
    }

    const QChar *m_end;
    const QChar *m_carriageReturn;
};

// The same for bytes that may be taken as text without decoding while they
// are ASCII. A structure file has a line every 50 to 80 bytes, so rather than
// one search call per line, the breaks of 64 bytes at a time are gathered
// into a bit mask; the same pass notes the first byte that is not ASCII.
class ByteBreaks
{
public:
    ByteBreaks(const char *begin, const char *end)
        : m_end(end)
        , m_firstNonAscii(end)
    {
        load(begin);
    }

    // Whether the bytes from the start up to `to` are all ASCII; known for
    // every byte up to the last break that next() returned, or up to the
    // end once next() returned the end.
    bool asciiBefore(const char *to) const { return m_firstNonAscii >= to; }

    static constexpr bool mayStop = true;

    const char *next(const char *from)
    {
        if (from - m_block >= kBlock) {
            if (from >= m_end)
                return m_end;
            load(from);
        }
        for (;;) {
            const quint64 ahead = m_mask & (~quint64(0) << (from - m_block));
            if (ahead)
                return m_block + qCountTrailingZeroBits(ahead);
            if (m_end - m_block <= kBlock)
                return m_end;
            load(m_block + kBlock);
            from = m_block;
        }
    }

private:
    static constexpr qint64 kBlock = 64;

    void load(const char *block)
    {
        m_block = block;
        m_mask = 0;
        quint64 high = 0;
#ifdef __SSE2__
        if (m_end - block >= kBlock) {
            const __m128i lf = _mm_set1_epi8('\n');
            const __m128i cr = _mm_set1_epi8('\r');
            __m128i bytes[4];
            for (int i = 0; i < 4; ++i) {
                bytes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * i));
                const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes[i], lf), _mm_cmpeq_epi8(bytes[i], cr));
                m_mask |= quint64(quint16(_mm_movemask_epi8(breaks))) << (16 * i);
            }
            // Text that is not ASCII is rare: one test for the whole block.
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(bytes[0], bytes[1]), _mm_or_si128(bytes[2], bytes[3])))) {
                for (int i = 0; i < 4; ++i)
                    high |= quint64(quint16(_mm_movemask_epi8(bytes[i]))) << (16 * i);
                noteNonAscii(high);
            }
            return;
        }
#endif
        const qint64 size = qMin<qint64>(kBlock, m_end - block);
        for (qint64 i = 0; i < size; ++i) {
            if (block[i] == '\n' || block[i] == '\r')
                m_mask |= quint64(1) << i;
            if (static_cast<uchar>(block[i]) & 0x80)
                high |= quint64(1) << i;
        }
        noteNonAscii(high);
    }

    void noteNonAscii(quint64 high)
    {
        // Blocks are loaded front to back, so the first one noted stays.
        if (high && m_firstNonAscii == m_end)
            m_firstNonAscii = m_block + qCountTrailingZeroBits(high);
    }

    const char *m_end;
    const char *m_block = nullptr;
    quint64 m_mask = 0;
    const char *m_firstNonAscii;
};

template <class Ch> struct BreaksOf;
template <> struct BreaksOf<QChar>
{
    using Type = TextBreaks;
};
template <> struct BreaksOf<char>
{
    using Type = ByteBreaks;
};

// Splits text into lines (LF, CR LF and CR each end one) across chunks and
// hands them to the rules.
template <class Rules> class LineSplitter
{
public:
    explicit LineSplitter(Rules &rules)
        : m_rules(rules)
    {
    }

    // Returns false once the rules want no more lines. Bytes are taken as
    // text only while they are ASCII: from the line that holds the first
    // other byte on, nothing is fed, and *rest tells where that line (or
    // the rest of a line begun earlier) starts, for the caller to decode.
    template <class Ch> bool feed(const Ch *p, const Ch *const end, const Ch **rest = nullptr)
    {
        using Breaks = typename BreaksOf<Ch>::Type;
        if (rest)
            *rest = end;
        if (m_afterCarriageReturn && p != end) {
            if (*p == Ch('\n'))
                ++p;
            m_afterCarriageReturn = false;
        }
        Breaks breaks(p, end);
        while (p != end) {
            const Ch *lineEnd = breaks.next(p);
            if constexpr (Breaks::mayStop) {
                if (!breaks.asciiBefore(lineEnd)) {
                    *rest = p;
                    return true;
                }
            }
            if (lineEnd == end) {
                if (lineEnd != p) {
                    m_rules.segment(p, lineEnd);
                    m_lineOpen = true;
                }
                break;
            }
            bool more;
            if (m_lineOpen) {
                // The line began in an earlier chunk.
                if (lineEnd != p)
                    m_rules.segment(p, lineEnd);
                m_lineOpen = false;
                more = m_rules.endLine();
            } else {
                more = m_rules.line(p, lineEnd);
            }
            if (!more)
                return false;
            p = lineEnd + 1;
            if (*lineEnd == Ch('\r')) {
                if (p == end)
                    m_afterCarriageReturn = true;
                else if (*p == Ch('\n'))
                    ++p;
            }
        }
        return true;
    }

    void finish()
    {
        if (m_lineOpen)
            m_rules.endLine();
    }

private:
    Rules &m_rules;
    bool m_afterCarriageReturn = false;
    bool m_lineOpen = false;
};

// Reads in fixed chunks and splits lines itself: QTextStream does not end a
// line at a lone CR and would hold a line of any length whole, while a
// structure file may be huge or not a structure at all.
template <class Rules> ElectronCount scanLines(QIODevice &device, const TextEncoding &encoding, Rules &rules)
{
    constexpr qint64 kChunkBytes = 256 * 1024;
    TextDecoder decoder(encoding);
    // In UTF-8 and Latin-1 ASCII bytes are their own text and cannot fail to
    // decode, which spares decoding the bulk of a structure file: a chunk's
    // lines are read as bytes up to the first line with another byte, and
    // only the rest of the chunk is decoded. The first chunk is always
    // decoded, so that a byte-order mark is dropped at the start of the file
    // only.
    const bool asciiCompatible = encoding.isAsciiCompatible();
    bool firstChunk = true;
    QByteArray raw(int(kChunkBytes), Qt::Uninitialized);
    QString text;
    LineSplitter<Rules> lines(rules);
    const auto notText = [&encoding] {
        ElectronCount failed;
        failed.error = QStringLiteral("The file is not %1 text.").arg(encoding.name());
        return failed;
    };

    for (;;) {
        const qint64 got = device.read(raw.data(), kChunkBytes);
        if (got < 0) {
            ElectronCount failed;
            failed.error = QStringLiteral("The file cannot be read: %1").arg(device.errorString());
            return failed;
        }
        if (got == 0)
            break;
        const char *undecoded = raw.constData();
        const char *const chunkEnd = raw.constData() + got;
        bool more = true;
        if (asciiCompatible && !firstChunk && !decoder.needsMoreData()) {
            more = lines.feed(undecoded, chunkEnd, &undecoded);
            // Stopped within the chunk: it must still be text as a whole, as
            // when it is decoded at once. Its ASCII start leaves the decoder
            // where it was, so decoding from the first other byte is enough.
            if (!more) {
                const char *other = raw.constData();
                while (other != chunkEnd && !(static_cast<uchar>(*other) & 0x80))
                    ++other;
                if (other != chunkEnd) {
                    decoder.decode(other, chunkEnd - other);
                    if (decoder.hasFailure())
                        return notText();
                }
                return rules.finish();
            }
        }
        if (more && undecoded != chunkEnd) {
            // Within the chunk, decoding starts on the ASCII byte before the
            // rest, whose character is then dropped: the decoder drops a
            // byte-order mark only at the start of what it is handed, so one
            // there is kept, as when the chunk is decoded whole.
            const int lead = undecoded != raw.constData() ? 1 : 0;
            text = decoder.decode(undecoded - lead, chunkEnd - undecoded + lead);
            if (decoder.hasFailure())
                return notText();
            more = lines.feed(text.constData() + lead, text.constData() + text.size());
        }
        firstChunk = false;
        if (!more)
            return rules.finish();
    }
    if (decoder.needsMoreData())
        return notText();
    lines.finish();
    return rules.finish();
}

} // namespace

const QVector<ValenceEntry> &valenceTable()
{
    return kValenceTable;
}

int valenceElectrons(QStringView symbol)
{
    if (symbol.isEmpty() || symbol.size() > 2)
        return 0;
    return lookupLetters(symbol[0].unicode(), symbol.size() == 2 ? symbol[1].unicode() : 0);
}

int valenceElectronsAnyCase(QStringView symbol)
{
    if (symbol.isEmpty() || symbol.size() > 2)
        return 0;
    const ushort second = symbol.size() == 2 ? toAsciiLower(symbol[1].unicode()) : 0;
    return lookupLetters(toAsciiUpper(symbol[0].unicode()), second);
}

QString extensionOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    int start = 0;
    while (start < name.size() && name[start] == QLatin1Char('.'))
        ++start;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < start)
        return QString();
    return name.mid(dot).toLower();
}

ElectronCount countElectrons(QIODevice &device, Format format, const TextEncoding &encoding)
{
    switch (format) {
    case Format::Xyz: {
        XyzRules rules;
        return scanLines(device, encoding, rules);
    }
    case Format::Mol: {
        MolRules rules;
        return scanLines(device, encoding, rules);
    }
    case Format::Pdb: {
        PdbRules rules;
        return scanLines(device, encoding, rules);
    }
    }
    return {};
}

ElectronCount countElectronsInFile(const QString &path, const TextEncoding &encoding)
{
    // A named pipe blocks the opening until a writer comes, and a device such
    // as /dev/zero never ends: either would hang the window. Folders are left
    // to the opening, which refuses them with its own reason.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        ElectronCount failed;
        failed.error = QStringLiteral("The file cannot be opened: it is not a regular file.");
        return failed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ElectronCount failed;
        failed.error = QStringLiteral("The file cannot be opened: %1").arg(file.errorString());
        return failed;
    }
    const QString extension = extensionOf(path);
    Format format;
    if (extension == QLatin1String(".xyz")) {
        format = Format::Xyz;
    } else if (extension == QLatin1String(".mol")) {
        format = Format::Mol;
    } else if (extension == QLatin1String(".pdb")) {
        format = Format::Pdb;
    } else {
        ElectronCount failed;
        failed.error = QStringLiteral("Unsupported file format: %1").arg(extension);
        return failed;
    }
    return countElectrons(file, format, encoding);
}

Multiplicity multiplicityOfFile(const QString &path, const TextEncoding &encoding)
{
    const ElectronCount count = countElectronsInFile(path, encoding);
    Multiplicity result;
    if (!count.ok) {
        result.error = count.error;
        return result;
    }
    result.value = count.electrons % 2 == 0 ? 1 : 2;
    return result;
}

} // namespace StructureReader
