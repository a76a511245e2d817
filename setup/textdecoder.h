#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringConverter>
#else
class QTextCodec;
#endif

// The encoding a file's bytes are read in. Qt 6 has no QTextCodec (outside
// its compatibility module) and takes every Unix locale as UTF-8; Qt 5 keeps
// the codec the locale names.
class TextEncoding
{
public:
    static TextEncoding utf8();
    static TextEncoding latin1();
    static TextEncoding locale();

    // As the error messages name it, e.g. "UTF-8".
    QString name() const;
    // ASCII bytes are their own characters and never fail to decode (UTF-8
    // and Latin-1), which lets a reader skip decoding ASCII runs.
    bool isAsciiCompatible() const;

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    explicit TextEncoding(QStringConverter::Encoding encoding)
        : m_encoding(encoding)
    {
    }
    QStringConverter::Encoding encoding() const
    {
        return m_encoding;
    }

private:
    QStringConverter::Encoding m_encoding;
#else
    explicit TextEncoding(QTextCodec *codec)
        : m_codec(codec)
    {
    }
    QTextCodec *codec() const
    {
        return m_codec;
    }

private:
    QTextCodec *m_codec;
#endif
};

// Decodes a byte stream handed over in pieces. Qt 5's QTextDecoder and
// Qt 6's QStringDecoder agree on what the readers rely on: a byte-order mark
// is dropped (or kept) at the start of the stream only, every bad byte
// becomes U+FFFD and counts as a failure, and a sequence cut at the end of a
// piece is carried into the next. (They differ only in the text after a cut
// sequence that the next piece does not complete: Qt 6.4 may drop characters
// there, so a reader must not use text once hasFailure() is true.)
class TextDecoder
{
public:
    enum class ByteOrderMark { Drop, Keep };

    explicit TextDecoder(const TextEncoding &encoding, ByteOrderMark mark = ByteOrderMark::Drop);
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    QString decode(const char *bytes, qsizetype size);
    // Some byte so far was not text in the encoding.
    bool hasFailure() const;
    // The bytes so far end inside a sequence.
    bool needsMoreData() const;

private:
    class Private;
    std::unique_ptr<Private> d;
};
