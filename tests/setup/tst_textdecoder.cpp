/*
 * Runs a table of byte pieces through one TextDecoder per row and checks two things: the joined
 * text, and the failure and needs-more-data flags after each decode() call. pieces_data() builds
 * the rows from hex, together with the encoding and whether a leading byte order mark is kept.
 * pieces() feeds the pieces in order to the same decoder, so a sequence or mark cut between pieces
 * must be carried over by the decoder's own state.
 */
#include <QtTest>

#include "setup/textdecoder.h"

// The structure and tail readers decode through TextDecoder, over QTextCodec
// on Qt 5 and QStringDecoder on Qt 6. The rows pin what the readers depend
// on, as Qt 5 does it, so a build on either version decodes alike.
class TestTextDecoder : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
};

void TestTextDecoder::pieces_data()
{
    QTest::addColumn<bool>("latin1");
    QTest::addColumn<bool>("keepMark");
    QTest::addColumn<QByteArrayList>("input"); // hex, one entry per decode() call
    QTest::addColumn<QString>("text");         // all pieces' text joined; unchecked when null
    QTest::addColumn<QString>("flags");        // failure and needs-more-data after each piece

    // Turns each hex literal into raw bytes and keeps one list entry per piece, so each row
    // decides where the input is cut.
    const auto hex = [](std::initializer_list<const char *> pieces) {
        QByteArrayList list;
        for (const char *piece : pieces)
            list << QByteArray::fromHex(piece);
        return list;
    };
    const QString bom(QChar(0xfeff));
    // U+FFFD, the character that each rejected byte of the invalid rows becomes.
    const QString bad(QChar(QChar::ReplacementCharacter));

    QTest::newRow("mark at the start dropped") << false << false << hex({"efbbbf616263"}) << "abc"
                                               << "--";
    QTest::newRow("mark alone dropped") << false << false << hex({"efbbbf"}) << ""
                                        << "--";
    QTest::newRow("mark at the start kept") << false << true << hex({"efbbbf61"}) << bom + "a"
                                            << "--";
    QTest::newRow("only the first mark dropped") << false << false << hex({"efbbbfefbbbf41"}) << bom + "A"
                                                 << "--";
    QTest::newRow("mark in a later piece stays") << false << false << hex({"616263", "efbbbf64"}) << "abc" + bom + "d"
                                                 << "-- --";
    QTest::newRow("mark alone, then another") << false << false << hex({"efbbbf", "efbbbf41"}) << bom + "A"
                                              << "-- --";
    // The first piece ends inside the mark, so its flags read "-m". The second piece completes the
    // mark, which is still dropped because no text came before it.
    QTest::newRow("mark split over two pieces") << false << false << hex({"efbb", "bf616263"}) << "abc"
                                                << "-m --";
    QTest::newRow("mark inside the text") << false << false << hex({"61efbbbf62"}) << "a" + bom + "b"
                                          << "--";
    QTest::newRow("bad byte") << false << false << hex({"ff41"}) << bad + "A"
                              << "f-";
    // Each invalid form yields one replacement character per byte, not per sequence: two bytes
    // give two, three give three, four give four.
    QTest::newRow("overlong form, one mark per byte") << false << false << hex({"c080"}) << bad + bad << "f-";
    QTest::newRow("surrogate") << false << false << hex({"eda080"}) << bad + bad + bad << "f-";
    QTest::newRow("above U+10FFFF") << false << false << hex({"f4908080"}) << bad + bad + bad + bad << "f-";
    QTest::newRow("lone continuation byte") << false << false << hex({"80"}) << bad << "f-";
    QTest::newRow("noncharacters are text")
        << false << false << hex({"efbfbeefbfbf"}) << QString(QChar(0xfffe)) + QChar(0xffff) << "--";
    // Code points above U+FFFF come back as a UTF-16 surrogate pair, here the highest high half
    // and the highest low half.
    QTest::newRow("last code point") << false << false << hex({"f48fbfbf"}) << QString(QChar(0xdbff)) + QChar(0xdfff)
                                     << "--";
    QTest::newRow("sequence completed by the next piece")
        << false << false << hex({"e282", "ac41"}) << QString(QChar(0x20ac)) + "A"
        << "-m --";
    QTest::newRow("sequence in three pieces")
        << false << false << hex({"f0", "9f98", "80"}) << QString(QChar(0xd83d)) + QChar(0xde00) << "-m -m --";
    QTest::newRow("sequence cut at the end") << false << false << hex({"41e282"}) << "A"
                                             << "-m";
    // Qt 6.4 drops text here that Qt 5 keeps; only the failure counts.
    QTest::newRow("cut sequence not completed") << false << false << hex({"e282", "41"}) << QString() << "-m f-";
    // A pending sequence followed by a byte that cannot continue it sets the failure flag on the
    // second call and clears needs-more-data. The text is left unchecked through a null QString.
    QTest::newRow("cut sequence, bad byte next") << false << false << hex({"e2", "ff"}) << QString() << "-m f-";
    // Failure is sticky: the second piece is valid on its own, yet the flag from the first piece
    // still shows as "f-".
    QTest::newRow("failure stays") << false << false << hex({"ff", "41"}) << bad + "A"
                                   << "f- f-";
    // With Latin-1 each byte maps to the code point of the same value, so the mark bytes are text,
    // nothing is pending and nothing fails.
    QTest::newRow("Latin-1 takes every byte")
        << true << false << hex({"efbbbfff", "e2"}) << QString::fromLatin1("\xef\xbb\xbf\xff\xe2") << "-- --";
}

void TestTextDecoder::pieces()
{
    QFETCH(bool, latin1);
    QFETCH(bool, keepMark);
    QFETCH(QByteArrayList, input);
    QFETCH(QString, text);
    QFETCH(QString, flags);

    // One decoder serves all pieces of a row, so state left by a piece reaches the next call: a
    // half sequence, or whether the start was already checked for a mark.
    TextDecoder decoder(latin1 ? TextEncoding::latin1() : TextEncoding::utf8(),
                        keepMark ? TextDecoder::ByteOrderMark::Keep : TextDecoder::ByteOrderMark::Drop);
    QString decoded;
    QStringList seen;
    for (const QByteArray &piece : input) {
        decoded += decoder.decode(piece.constData(), piece.size());
        // Two characters per call: f or -, then m or -. Joined with blanks they give strings such
        // as "-m f-" for two pieces.
        seen << QString(decoder.hasFailure() ? "f" : "-") + (decoder.needsMoreData() ? "m" : "-");
    }
    QCOMPARE(seen.join(' '), flags);
    // A null text skips the check. "" in a row is empty but not null, so the "mark alone dropped"
    // row still demands empty output.
    if (!text.isNull())
        QCOMPARE(decoded, text);
}

QTEST_APPLESS_MAIN(TestTextDecoder)
#include "tst_textdecoder.moc"
