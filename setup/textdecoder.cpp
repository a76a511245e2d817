/*
 * Implements TextEncoding and TextDecoder twice, on Qt 6's QStringConverter or on Qt 5's
 * QTextCodec, and the preprocessor picks one, so the readers see one interface either way.
 * TextEncoding only names an encoding. TextDecoder hides a stateful decoder behind a pointer, so
 * successive decode() calls continue one stream, and hasFailure() and needsMoreData() report on
 * every byte fed so far.
 */
#include "setup/textdecoder.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

TextEncoding TextEncoding::utf8()
{
    return TextEncoding(QStringConverter::Utf8);
}

TextEncoding TextEncoding::latin1()
{
    return TextEncoding(QStringConverter::Latin1);
}

TextEncoding TextEncoding::locale()
{
    // QStringConverter::System is UTF-8 on Unix, but names itself "Locale".
    return TextEncoding(QStringConverter::Utf8);
}

QString TextEncoding::name() const
{
    return QString::fromLatin1(QStringConverter::nameForEncoding(m_encoding));
}

bool TextEncoding::isAsciiCompatible() const
{
    return m_encoding == QStringConverter::Utf8 || m_encoding == QStringConverter::Latin1;
}

// The decoder's state is protected; a subclass reads whether it waits for
// the rest of a sequence.
class TextDecoder::Private : public QStringDecoder
{
public:
    using QStringDecoder::QStringDecoder;
    // A nonzero remainingChars means the decoder holds the start of a sequence whose remaining
    // bytes have not arrived yet.
    bool needsMoreData() const { return state.remainingChars != 0; }
};

// Keep maps to ConvertInitialBom, which turns a leading byte-order mark into a character instead
// of dropping it; Drop uses the default flags, which drop it.
TextDecoder::TextDecoder(const TextEncoding &encoding, ByteOrderMark mark)
    : d(std::make_unique<Private>(encoding.encoding(), mark == ByteOrderMark::Keep
                                                           ? QStringConverter::Flag::ConvertInitialBom
                                                           : QStringConverter::Flag::Default))
{
}

TextDecoder::~TextDecoder() = default;

// The decoder keeps its state between calls, so a sequence split across two calls still decodes as
// one character.
QString TextDecoder::decode(const char *bytes, qsizetype size)
{
    return d->decode(QByteArrayView(bytes, size));
}

bool TextDecoder::hasFailure() const
{
    return d->hasError();
}

bool TextDecoder::needsMoreData() const
{
    return d->needsMoreData();
}

#else

#include <QTextCodec>

TextEncoding TextEncoding::utf8()
{
    return TextEncoding(QTextCodec::codecForMib(106));
}

TextEncoding TextEncoding::latin1()
{
    return TextEncoding(QTextCodec::codecForMib(4));
}

TextEncoding TextEncoding::locale()
{
    return TextEncoding(QTextCodec::codecForLocale());
}

QString TextEncoding::name() const
{
    return QString::fromLatin1(m_codec->name());
}

bool TextEncoding::isAsciiCompatible() const
{
    // The same two MIB numbers that utf8() and latin1() request, so the answer agrees with the Qt
    // 6 branch.
    return m_codec->mibEnum() == 106 || m_codec->mibEnum() == 4;
}

class TextDecoder::Private
{
public:
    std::unique_ptr<QTextDecoder> decoder;
};

TextDecoder::TextDecoder(const TextEncoding &encoding, ByteOrderMark mark)
    : d(std::make_unique<Private>())
{
    // IgnoreHeader makes the decoder leave a leading byte-order mark in the text, which matches
    // Keep; DefaultConversion strips it.
    d->decoder.reset(encoding.codec()->makeDecoder(mark == ByteOrderMark::Keep ? QTextCodec::IgnoreHeader
                                                                               : QTextCodec::DefaultConversion));
}

TextDecoder::~TextDecoder() = default;

QString TextDecoder::decode(const char *bytes, qsizetype size)
{
    return d->decoder->toUnicode(bytes, int(size));
}

bool TextDecoder::hasFailure() const
{
    return d->decoder->hasFailure();
}

bool TextDecoder::needsMoreData() const
{
    return d->decoder->needsMoreData();
}

#endif
