/*
 * Tests the reading functions of StructureReader with no window: valence lookups in its table,
 * extension detection, electron and atom counts, and multiplicities. The counts come from XYZ, MOL
 * and PDB bytes held in a QBuffer, and the multiplicities from files written to a temporary
 * folder. countElectrons takes a device, a format and a text encoding. It returns a result with
 * ok, an error message, electrons and atoms. multiplicityOfFile takes a path and returns a value
 * that is 0 on failure, together with an error, and the rows hold only part of each expected
 * message.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "setup/structurereader.h"
#include "testfixtures.h"

using StructureReader::Format;

// Registers Format with the meta-type system so it can serve as a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(StructureReader::Format)

class TestStructureReader : public QObject
{
    Q_OBJECT
private slots:
    void valenceTable();
    void valenceLookup_data();
    void valenceLookup();
    void extension_data();
    void extension();
    void content_data();
    void content();
    void chunkBoundaries_data();
    void chunkBoundaries();
    void files_data();
    void files();
    void fixtures_data();
    void fixtures();
};

void TestStructureReader::valenceTable()
{
    // The table has 115 entries and 115 distinct symbols, so no symbol appears twice, and Fr, Ra
    // and Ac are not among them.
    const QVector<StructureReader::ValenceEntry> &table = StructureReader::valenceTable();
    QCOMPARE(table.size(), 115);
    QSet<QString> symbols;
    for (const StructureReader::ValenceEntry &entry : table)
        symbols.insert(QString::fromLatin1(entry.symbol));
    QCOMPARE(symbols.size(), 115);
    for (const char *absent : {"Fr", "Ra", "Ac"})
        QVERIFY2(!symbols.contains(QLatin1String(absent)), absent);
}

void TestStructureReader::valenceLookup_data()
{
    // exact is the result of valenceElectrons, which matches the symbol's case as written; anyCase
    // is the result of valenceElectronsAnyCase. A symbol that is absent from the table, empty,
    // numeric, three letters long or non-ASCII gives 0 in both.
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<int>("exact");
    QTest::addColumn<int>("anyCase");

    QTest::newRow("H") << "H" << 1 << 1;
    QTest::newRow("O") << "O" << 6 << 6;
    QTest::newRow("Fe") << "Fe" << 8 << 8;
    // FE and fe find Fe only in the case-free lookup; the exact lookup gives 0 for them.
    QTest::newRow("FE only without regard to case") << "FE" << 0 << 8;
    QTest::newRow("fe only without regard to case") << "fe" << 0 << 8;
    QTest::newRow("cl") << "cl" << 0 << 7;
    QTest::newRow("Sc counts 2") << "Sc" << 2 << 2;
    QTest::newRow("Ti counts 2") << "Ti" << 2 << 2;
    QTest::newRow("V counts 2") << "V" << 2 << 2;
    QTest::newRow("Nh counts 1") << "Nh" << 1 << 1;
    QTest::newRow("Pr counts 3") << "Pr" << 3 << 3;
    QTest::newRow("Og last entry") << "Og" << 6 << 6;
    QTest::newRow("Fr has no entry") << "Fr" << 0 << 0;
    QTest::newRow("Ra has no entry") << "Ra" << 0 << 0;
    QTest::newRow("Ac has no entry") << "Ac" << 0 << 0;
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("atomic number") << "8" << 0 << 0;
    QTest::newRow("three letters") << "Hee" << 0 << 0;
    QTest::newRow("non-ASCII") << QStringLiteral("\u00c9") << 0 << 0;
}

void TestStructureReader::valenceLookup()
{
    QFETCH(QString, symbol);
    QFETCH(int, exact);
    QFETCH(int, anyCase);
    QCOMPARE(StructureReader::valenceElectrons(symbol), exact);
    QCOMPARE(StructureReader::valenceElectronsAnyCase(symbol), anyCase);
}

void TestStructureReader::extension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");

    // extensionOf returns the part of the file name from its last dot, lowered and including the
    // dot. A dot at the start of the name, as in .xyz or ..mol, starts no extension, a dot only in
    // a folder name does not count, and a trailing dot gives "." alone.
    QTest::newRow("lower") << "/data/water.xyz"
                           << ".xyz";
    QTest::newRow("upper is lowered") << "/data/x.XYZ"
                                      << ".xyz";
    QTest::newRow("last dot counts") << "/data/a.b.Pdb"
                                     << ".pdb";
    QTest::newRow("leading dot starts none") << "/data/.xyz"
                                             << "";
    QTest::newRow("leading dots start none") << "/data/..mol"
                                             << "";
    QTest::newRow("no dot") << "/data/water"
                            << "";
    QTest::newRow("dot in folder only") << "/da.ta/water"
                                        << "";
    QTest::newRow("trailing dot") << "/data/water."
                                  << ".";
}

void TestStructureReader::extension()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QCOMPARE(StructureReader::extensionOf(path), extension);
}

void TestStructureReader::content_data()
{
    QTest::addColumn<Format>("format");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("electrons"); // -1: the reading fails
    QTest::addColumn<qint64>("atoms");
    QTest::addColumn<QString>("error");

    // Water counts 6 for O and 1 for each H, so 8 in all with 3 atoms. Methyl counts 7 for 4
    // atoms, so C adds 4.
    const QByteArray water = "3\nwater\nO 0 0 0\nH 0 0 1\nH 0 1 0\n";
    QTest::newRow("xyz water") << Format::Xyz << water << 8LL << 3LL << "";
    QTest::newRow("xyz methyl") << Format::Xyz << QByteArray("4\n\nC 0 0 0\nH 1 0 0\nH 0 1 0\nH 0 0 1\n") << 7LL << 4LL
                                << "";
    // Atomic numbers and a lower-case symbol are atoms with 0 electrons, which matches the
    // exact-case results of valenceLookup.
    QTest::newRow("xyz atomic numbers count 0")
        << Format::Xyz << QByteArray("3\n\n8 0 0 0\n1 0 0 1\n1 0 1 0\n") << 0LL << 3LL << "";
    QTest::newRow("xyz lower-case fe counts 0") << Format::Xyz << QByteArray("1\n\nfe 0 0 0\n") << 0LL << 1LL << "";
    QTest::newRow("xyz leading blanks and tabs")
        << Format::Xyz << QByteArray("2\n\n \t Cl\t0 0 0\n   H 0 0 1\n") << 8LL << 2LL << "";
    QTest::newRow("xyz symbol alone on its line") << Format::Xyz << QByteArray("1\n\nN\n") << 5LL << 1LL << "";
    QTest::newRow("xyz count line not used, second frame counts")
        << Format::Xyz << QByteArray("1\n\nH 0 0 0\n1\nframe 2\nH 0 0 0\n") << 2LL << 4LL << "";
    // CR LF, a bare CR and a missing final break all end lines the same way.
    QTest::newRow("xyz CR LF") << Format::Xyz << QByteArray("3\r\nwater\r\nO 0 0 0\r\nH 0 0 1\r\nH 0 1 0\r\n") << 8LL
                               << 3LL << "";
    QTest::newRow("xyz CR only") << Format::Xyz << QByteArray("3\rwater\rO 0 0 0\rH 0 0 1\rH 0 1 0\r") << 8LL << 3LL
                                 << "";
    QTest::newRow("xyz no final line break")
        << Format::Xyz << QByteArray("3\nwater\nO 0 0 0\nH 0 0 1\nH 0 1 0") << 8LL << 3LL << "";
    // A file with just the two header lines is valid and counts nothing.
    QTest::newRow("xyz header only") << Format::Xyz << QByteArray("0\ncomment") << 0LL << 0LL << "";
    QTest::newRow("xyz blank line at the end") << Format::Xyz << water + "\n" << 8LL << 3LL << "";
    QTest::newRow("xyz several blank lines at the end")
        << Format::Xyz << water + "\n  \n\t\r\n\n   " << 8LL << 3LL << "";
    QTest::newRow("xyz blank line before more atoms")
        << Format::Xyz << QByteArray("3\nwater\nO 0 0 0\n\nH 0 0 1\nH 0 1 0\n") << -1LL << 0LL
        << "Line 4 is blank, but line 5";
    QTest::newRow("xyz blank lines then text") << Format::Xyz << water + "\n\nX\n"
                                               << -1LL << 0LL << "Line 6 is blank, but line 8";
    // Fewer than two lines fails, and an empty array counts as fewer.
    QTest::newRow("xyz one line only") << Format::Xyz << QByteArray("3\n") << -1LL << 0LL << "fewer than two lines";
    QTest::newRow("xyz empty") << Format::Xyz << QByteArray() << -1LL << 0LL << "fewer than two lines";

    // The first four lines are the MOL header. Each later line is an atom whose symbol is read
    // from a fixed position, until a line whose trimmed text is exactly "M  END" with two blanks.
    const QByteArray molHeader = "water\n  program\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n";
    const QByteArray molAtoms = "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0\n"
                                "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0\n"
                                "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0\n";
    const QByteArray molBonds = "  1  2  1  0  0  0  0\n  1  3  1  0  0  0  0\n";
    // Water reads 8 electrons, but the atom count is 5 because the two bond lines also count as
    // atoms; they are too short to reach the symbol position, so they add nothing.
    QTest::newRow("mol water") << Format::Mol << molHeader + molAtoms + molBonds + "M  END\n" << 8LL << 5LL << "";
    QTest::newRow("mol without M  END reads to the end, bonds add nothing")
        << Format::Mol << molHeader + molAtoms + molBonds << 8LL << 5LL << "";
    QTest::newRow("mol M  END with surrounding blanks ends the reading")
        << Format::Mol << molHeader + molAtoms + " \tM  END  \n" + molAtoms << 8LL << 3LL << "";
    QTest::newRow("mol M END with one blank does not end it")
        << Format::Mol << molHeader + "M END\n" + molAtoms << 8LL << 4LL << "";
    // A line that ends before the symbol position, including a blank one, is an atom with an empty
    // symbol. C gives 4 and the other two lines give 0.
    QTest::newRow("mol short lines give empty symbols")
        << Format::Mol << molHeader + "    0.0000    0.0000    0.0000 C\n  short\n\n"
        << 4LL << 3LL << "";
    QTest::newRow("mol two-letter symbol") << Format::Mol << molHeader + "    0.0000    0.0000    0.0000 Cl  0\n"
                                           << 7LL << 1LL << "";
    // The four header lines are skipped before any check for the end, so M  END among them does
    // not stop the reading.
    QTest::newRow("mol header lines are never the end")
        << Format::Mol << QByteArray("M  END\nM  END\nM  END\nM  END\n") + molAtoms << 8LL << 3LL << "";
    QTest::newRow("mol three lines only")
        << Format::Mol << QByteArray("a\nb\nc\n") << -1LL << 0LL << "fewer than four lines";

    // Builds a fixed-width PDB line: the record name padded to six characters, the rest padded to
    // 76, then the two-character element, which therefore sits at characters 77 and 78.
    const auto pdbAtom = [](const char *record, const char *element) {
        QByteArray line = QByteArray(record).leftJustified(6, ' ');
        line += QByteArray("    1  X   MOL A   1       0.000   0.000   0.000  1.00  0.00          ");
        line = line.leftJustified(76, ' ');
        return line + QByteArray(element) + "\n";
    };
    QTest::newRow("pdb water") << Format::Pdb
                               << QByteArray("REMARK water\n") + pdbAtom("HETATM", " O") + pdbAtom("HETATM", " H") +
                                      pdbAtom("HETATM", " H") + "END\n"
                               << 8LL << 3LL << "";
    // PDB elements are trimmed and looked up without regard to case, so FE counts as Fe and a
    // left-aligned "N " as N.
    QTest::newRow("pdb FE counts as Fe") << Format::Pdb << pdbAtom("HETATM", "FE") << 8LL << 1LL << "";
    QTest::newRow("pdb left-aligned symbol") << Format::Pdb << pdbAtom("ATOM", "N ") << 5LL << 1LL << "";
    // Every line that begins with ATOM or HETATM is an atom, even one too short to hold an
    // element; such atoms add 0.
    QTest::newRow("pdb lines ending before character 77 count 0")
        << Format::Pdb << QByteArray("ATOM      1  N   ALA A   1       0.000   0.000   0.000\nHETATM\nATOM\n") << 0LL
        << 3LL << "";
    // A line that ends right after the element, with no line break, still counts its element.
    QTest::newRow("pdb line ending at character 77")
        << Format::Pdb << pdbAtom("ATOM", "N").trimmed() << 5LL << 1LL << "";
    // Records must begin the line, in upper case: "atom" and " ATOM" count as nothing.
    QTest::newRow("pdb lower-case records are passed over")
        << Format::Pdb << pdbAtom("atom", " N") + pdbAtom(" ATOM", " N") << 0LL << 0LL << "";
    QTest::newRow("pdb every model counts")
        << Format::Pdb << "MODEL 1\n" + pdbAtom("ATOM", " N") + "ENDMDL\nMODEL 2\n" + pdbAtom("ATOM", " N") + "ENDMDL\n"
        << 10LL << 2LL << "";
    // A UTF-8 byte-order mark before the first record does not hide that record.
    QTest::newRow("pdb byte-order mark before the first record")
        << Format::Pdb << "\xef\xbb\xbf" + pdbAtom("ATOM", " N") << 5LL << 1LL << "";
    // An empty PDB file is valid with no atoms, unlike an empty XYZ file.
    QTest::newRow("pdb empty file") << Format::Pdb << QByteArray() << 0LL << 0LL << "";

    QTest::newRow("UTF-8 comment is text")
        << Format::Xyz << QByteArray("1\nwasser \xc3\xa9\nH 0 0 0\n") << 1LL << 1LL << "";
    // Invalid bytes, whether in a comment line or as a sequence cut off at the end of the file,
    // fail with "not UTF-8 text".
    QTest::newRow("invalid UTF-8") << Format::Xyz << QByteArray("1\ncomment \xff\xfe\nH 0 0 0\n") << -1LL << 0LL
                                   << "not UTF-8 text";
    QTest::newRow("UTF-8 cut off at the end")
        << Format::Pdb << QByteArray("REMARK \xc3") << -1LL << 0LL << "not UTF-8 text";
    // Zero bytes are valid UTF-8 but contain no line break, so the XYZ reading fails for having
    // fewer than two lines.
    QTest::newRow("binary zeros") << Format::Xyz << QByteArray(1000, '\0') << -1LL << 0LL << "fewer than two lines";
}

void TestStructureReader::content()
{
    QFETCH(Format, format);
    QFETCH(QByteArray, content);
    QFETCH(qint64, electrons);
    QFETCH(qint64, atoms);
    QFETCH(QString, error);

    // The bytes are read from a QBuffer, so the counting runs on an in-memory device without any
    // file, with UTF-8 given as the encoding.
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const StructureReader::ElectronCount count = StructureReader::countElectrons(buffer, format, TextEncoding::utf8());
    // A negative electron count marks a row that must fail, and for those rows only the error text
    // is checked.
    if (electrons < 0) {
        QVERIFY(!count.ok);
        QVERIFY2(count.error.contains(error), qPrintable(count.error));
        return;
    }
    QVERIFY2(count.ok, qPrintable(count.error));
    QCOMPARE(count.electrons, electrons);
    QCOMPARE(count.atoms, atoms);
}

// The reader works in chunks of 256 KiB; a line break or a character split
// between two chunks must read like any other.
void TestStructureReader::chunkBoundaries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("electrons");
    QTest::addColumn<qint64>("atoms");

    // padTo(n) gives n bytes: the count line "2" followed by a comment of x characters. With
    // kChunk - 1 bytes in front, the next byte is the last of the first chunk. A CR placed there
    // leaves its LF, or the second byte of é, to the next chunk.
    constexpr int kChunk = 256 * 1024;
    const QByteArray head = "2\n";
    const auto padTo = [&](int length) { return head + QByteArray(length - head.size(), 'x'); };

    QTest::newRow("CR LF split") << padTo(kChunk - 1) + "\r\nO 0 0 0\r\nH 0 0 0\r\n" << 7LL << 2LL;
    QTest::newRow("CR at the end of a chunk, next line after it")
        << padTo(kChunk - 1) + "\rO 0 0 0\rH 0 0 0\r" << 7LL << 2LL;
    QTest::newRow("two-byte character split") << padTo(kChunk - 1) + "\xc3\xa9\nN 0 0 0\n" << 5LL << 1LL;
    // Here the line break is the second-last byte of the first chunk and C the last, so the symbol
    // Cl, worth 7, has its two letters in different chunks.
    QTest::newRow("symbol split") << padTo(kChunk - 2) + "\nC" + "l 0 0 0\n" << 7LL << 1LL;
    // 100000 H lines of 8 bytes each make 800000 bytes, more than three chunks. With one N line
    // added, the expected totals are 100000 + 5 electrons and 100001 atoms.
    QByteArray many = "100001\n\n";
    for (int i = 0; i < 100000; ++i)
        many += "H 0 0 0\n";
    QTest::newRow("many chunks") << many + "N 0 0 0\n" << 100005LL << 100001LL;
}

void TestStructureReader::chunkBoundaries()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, electrons);
    QFETCH(qint64, atoms);
    QBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const StructureReader::ElectronCount count =
        StructureReader::countElectrons(buffer, Format::Xyz, TextEncoding::utf8());
    QVERIFY2(count.ok, qPrintable(count.error));
    QCOMPARE(count.electrons, electrons);
    QCOMPARE(count.atoms, atoms);
}

void TestStructureReader::files_data()
{
    // multiplicity 0 marks a row that must fail with the given part of the error message.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("multiplicity");
    QTest::addColumn<QString>("error");

    const QByteArray methyl = "4\n\nC 0 0 0\nH 1 0 0\nH 0 1 0\nH 0 0 1\n";
    // The extension is taken from the last dot after lowering, so x.XYZ and methyl.radical.xyz
    // both read as XYZ. Methyl has 7 electrons, and the expected multiplicity is 2.
    QTest::newRow("upper-case extension") << "x.XYZ" << methyl << 2 << "";
    QTest::newRow("two dots") << "methyl.radical.xyz" << methyl << 2 << "";
    QTest::newRow("unsupported extension") << "water.txt" << methyl << 0 << "Unsupported file format: .txt";
    QTest::newRow("unsupported upper-case extension") << "water.SDF" << methyl << 0 << "Unsupported file format: .sdf";
    // A leading dot alone or no dot at all gives an empty extension, so the message ends right
    // after "format: ".
    QTest::newRow("leading dot only") << ".xyz" << methyl << 0 << "Unsupported file format: ";
    QTest::newRow("no extension") << "water" << methyl << 0 << "Unsupported file format: ";
    // A path that cannot be opened, whether a missing file or a folder, is reported as such even
    // when its extension is unsupported.
    QTest::newRow("missing file") << "missing.xyz" << QByteArray() << 0 << "cannot be opened";
    QTest::newRow("missing file, unsupported extension") << "missing.txt" << QByteArray() << 0 << "cannot be opened";
    QTest::newRow("a folder") << "folder.xyz" << QByteArray() << 0 << "cannot be opened";
}

void TestStructureReader::files()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, multiplicity);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The name selects the setup: a folder of that name, no file at all, or a file holding the
    // row's bytes.
    if (name.startsWith(QLatin1String("folder"))) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else if (!name.startsWith(QLatin1String("missing"))) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const StructureReader::Multiplicity result = StructureReader::multiplicityOfFile(path);
    QCOMPARE(result.value, multiplicity);
    if (multiplicity == 0)
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
}

void TestStructureReader::fixtures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("multiplicity");

    // The fixture files the window tests use read as multiplicity 1 for the three water formats
    // and 2 for methyl.
    QTest::newRow("water.xyz") << "water.xyz" << 1;
    QTest::newRow("methyl.xyz") << "methyl.xyz" << 2;
    QTest::newRow("water.mol") << "water.mol" << 1;
    QTest::newRow("water.pdb") << "water.pdb" << 1;
}

void TestStructureReader::fixtures()
{
    QFETCH(QString, name);
    QFETCH(int, multiplicity);
    const StructureReader::Multiplicity result = StructureReader::multiplicityOfFile(TestSupport::fixture(name));
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.value, multiplicity);
}

// QTEST_APPLESS_MAIN creates no application object; these tests call only reading functions and
// open no widgets.
QTEST_APPLESS_MAIN(TestStructureReader)
#include "tst_structurereader.moc"
