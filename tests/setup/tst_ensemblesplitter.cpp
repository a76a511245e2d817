/*
 * Tests EnsembleSplitter on multi-structure XYZ files written into temporary folders. scan counts
 * frames and reports malformed or trailing text. split writes each frame to its own numbered file
 * in a folder beside the input, named after the file's stem plus _structures. The helpers build
 * water frames whose comment lines differ by index, so joining the split files in order and
 * comparing the result with the input checks both order and content. Broken inputs must give the
 * same error from scan and split and leave no folder behind, and an existing target folder must
 * stop split before it writes anything.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "setup/ensemblesplitter.h"

#include <sys/stat.h>

namespace {

// Each frame is a complete three-atom block ending in a newline. The index is appended to the
// energy digits, so frame 12 reads -5.0712 and no two frames of one ensemble are byte-identical.
QByteArray waterFrame(int i)
{
    return "3\n energy: -5.07" + QByteArray::number(i) +
           " gnorm: 0.001\nO 0.0 0.0 0.0\nH 0.0 0.757 0.587\nH 0.0 -0.757 0.587\n";
}

// Frames are numbered from 1, and a frame count of zero or less gives an empty array.
QByteArray ensemble(int frames)
{
    QByteArray text;
    for (int i = 1; i <= frames; ++i)
        text += waterFrame(i);
    return text;
}

QString written(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write is handled like a failed open. The whole run aborts through qFatal instead of
    // testing against a truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

class TestEnsembleSplitter : public QObject
{
    Q_OBJECT
private slots:
    void splits_data();
    void splits();
    void linesAfterOneStructure_data();
    void linesAfterOneStructure();
    void brokenFramesLeaveNothing_data();
    void brokenFramesLeaveNothing();
    void existingFolderIsLeftAlone();
};

void TestEnsembleSplitter::splits_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QByteArray>("joined"); // the frames' files one after another
    QTest::newRow("one structure") << waterFrame(1) << 1 << waterFrame(1);
    QTest::newRow("three") << ensemble(3) << 3 << ensemble(3);
    // chopped(1) removes frame 3's final newline, yet the expected result is ensemble(3). So blank
    // separators are dropped, and the last frame file still ends in a newline.
    QTest::newRow("blank lines between and after, no last newline")
        << QByteArray(waterFrame(1) + "\n" + waterFrame(2) + "\n\n" + waterFrame(3)).chopped(1) << 3 << ensemble(3);
    // An empty comment line and a fourth column after the coordinates are copied as they stand.
    QTest::newRow("empty comment, extra columns") << QByteArray("1\n\nC 0 0 0 0.1\n1\n\nN 1 1 1 0.2\n") << 2
                                                  << QByteArray("1\n\nC 0 0 0 0.1\n1\n\nN 1 1 1 0.2\n");
    // With 1000 frames the index widens to four digits, so the first file is conf_0001.xyz; below
    // 1000 it is conf_001.xyz.
    QTest::newRow("1000 frames get four digits") << ensemble(1000) << 1000 << ensemble(1000);
}

void TestEnsembleSplitter::splits()
{
    QFETCH(QByteArray, content);
    QFETCH(int, frames);
    QFETCH(QByteArray, joined);
    // The folder is made as any other the user makes: under the umask.
    const mode_t umaskBefore = ::umask(022);
    // The umask is set to 022 before the temporary folder exists, so the mode checked at the end
    // comes from it: 0777 & ~022 = 0755.
    QTemporaryDir dir;
    const QString path = written(dir, QStringLiteral("conf.xyz"), content);

    // scan only counts; its frame count must equal the number of files that split creates for the
    // same path.
    const EnsembleSplitter::Scan scan = EnsembleSplitter::scan(path);
    QCOMPARE(scan.error, QString());
    QCOMPARE(scan.frames, frames);
    const EnsembleSplitter::Split split = EnsembleSplitter::split(path);
    QCOMPARE(split.error, QString());
    QCOMPARE(split.files.size(), frames);
    const QString width = frames >= 1000 ? QStringLiteral("0001") : QStringLiteral("001");
    // The folder takes the input's stem plus _structures, and each file repeats the stem with an
    // underscore and a zero-padded index.
    QCOMPARE(split.files.front(), dir.filePath(QStringLiteral("conf_structures/conf_") + width + ".xyz"));
    // Every frame as it stood, the comment line with its energy included.
    QByteArray parts;
    // split.files is expected in frame order, so reading the files one after another must give the
    // joined column exactly.
    for (const QString &name : split.files) {
        QFile part(name);
        QVERIFY(part.open(QIODevice::ReadOnly));
        parts += part.readAll();
    }
    QCOMPARE(parts, joined);
    // Nothing but the frames beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"conf.xyz", "conf_structures"}));
    struct stat made;
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("conf_structures")).constData(), &made), 0);
    ::umask(umaskBefore);
    // The umask was restored before this check, so the comparison depends only on the mode
    // recorded by stat.
    QCOMPARE(made.st_mode & 0777, mode_t(0755));
}

// xtb reads one structure and what follows it not at all: such a file is
// that structure, and the lines after it are named. A second atom count
// begins a structure that must be whole.
void TestEnsembleSplitter::linesAfterOneStructure_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("trailing");
    QTest::addColumn<QString>("error");
    QTest::newRow("END") << QByteArray(waterFrame(1) + "END\n") << 1
                         << "line 6 (\"END\") and what follows begin no second structure" << QString();
    QTest::newRow("blank, then a stray word")
        << QByteArray(waterFrame(1) + "\n  \nend of file") << 1
        << "line 8 (\"end of file\") and what follows begin no second structure" << QString();
    // With only one atom count read, surplus atom lines count as trailing text, not as a count
    // mismatch.
    QTest::newRow("more atom lines than its count")
        << QByteArray(waterFrame(1) + "H 1.0 1.0 1.0\nH 2.0 2.0 2.0\n") << 1
        << "line 6 (\"H 1.0 1.0 1.0\") and what follows begin no second structure" << QString();
    // Once a second count appears the file is an ensemble, and the short structure becomes an
    // error. trailing is then empty, while frames still reports the one whole structure.
    QTest::newRow("a second count, too few atoms") << QByteArray(waterFrame(1) + "3\nc\nO 0 0 0\n") << 1 << QString()
                                                   << "Structure 2 says it has 3 atoms but has 1";
    // After two whole structures, a stray line is an error for structure 3, so trailing text is
    // accepted only after exactly one structure.
    QTest::newRow("two whole, then a stray line") << QByteArray(ensemble(2) + "END\n") << 2 << QString()
                                                  << "Structure 3 does not begin with an atom count (\"END\")";
}

void TestEnsembleSplitter::linesAfterOneStructure()
{
    QFETCH(QByteArray, content);
    QFETCH(int, frames);
    QFETCH(QString, trailing);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = written(dir, QStringLiteral("water.xyz"), content);
    const EnsembleSplitter::Scan scan = EnsembleSplitter::scan(path);
    QCOMPARE(scan.frames, frames);
    QCOMPARE(scan.trailing, trailing);
    QCOMPARE(scan.error, error);
}

void TestEnsembleSplitter::brokenFramesLeaveNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    // Structures are numbered from 1 across the whole file: two whole ones come first, so the
    // short one is structure 3.
    QTest::newRow("too few atoms in the middle")
        << QByteArray(ensemble(2) + "3\ncomment\nO 0 0 0\nH 0 0 1\n" + ensemble(2))
        << "Structure 3 says it has 3 atoms but has 2";
    QTest::newRow("too few atoms at the end")
        << QByteArray(ensemble(4) + "3\nc\nO 0 0 0\n") << "Structure 5 says it has 3 atoms but has 1";
    // When there are more atom lines than the count, the message says "has more" instead of giving
    // a number.
    QTest::newRow("too many atoms") << QByteArray(ensemble(1) + "2\nc\nO 0 0 0\nH 0 0 1\nH 1 1 1\n" + ensemble(1))
                                    << "Structure 2 says it has 2 atoms but has more";
    QTest::newRow("no count") << QByteArray("water\n" + ensemble(1))
                              << "Structure 1 does not begin with an atom count (\"water\")";
    // A count with nothing after it, not even a comment line, has its own message.
    QTest::newRow("count only") << QByteArray(ensemble(1) + "3\n") << "Structure 2 ends after its atom count";
}

void TestEnsembleSplitter::brokenFramesLeaveNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = written(dir, QStringLiteral("conf.xyz"), content);
    QCOMPARE(EnsembleSplitter::scan(path).error, error);
    QCOMPARE(EnsembleSplitter::split(path).error, error);
    // The listing shows that split created no folder, not even a partly filled one, when the input
    // is broken.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"conf.xyz"});
}

void TestEnsembleSplitter::existingFolderIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = written(dir, QStringLiteral("conf.xyz"), ensemble(2));
    // The target folder is made empty beforehand. split must refuse with a message containing
    // "exists already" and put no frame into it.
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("conf_structures"))));
    QVERIFY(EnsembleSplitter::split(path).error.contains("exists already"));
    QVERIFY(QDir(dir.filePath(QStringLiteral("conf_structures"))).isEmpty());
}

QTEST_APPLESS_MAIN(TestEnsembleSplitter)
#include "tst_ensemblesplitter.moc"
