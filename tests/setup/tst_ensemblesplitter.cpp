#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "setup/ensemblesplitter.h"

namespace {

QByteArray waterFrame(int i)
{
    return "3\n energy: -5.07" + QByteArray::number(i) +
           " gnorm: 0.001\nO 0.0 0.0 0.0\nH 0.0 0.757 0.587\nH 0.0 -0.757 0.587\n";
}

QByteArray ensemble(int frames)
{
    QByteArray text;
    for (int i = 1; i <= frames; ++i)
        text += waterFrame(i);
    return text;
}

} // namespace

class TestEnsembleSplitter : public QObject
{
    Q_OBJECT
private slots:
    void splits_data();
    void splits();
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
    QTest::newRow("blank lines between and after, no last newline")
        << QByteArray(waterFrame(1) + "\n" + waterFrame(2) + "\n\n" + waterFrame(3)).chopped(1) << 3 << ensemble(3);
    QTest::newRow("empty comment, extra columns") << QByteArray("1\n\nC 0 0 0 0.1\n1\n\nN 1 1 1 0.2\n") << 2
                                                  << QByteArray("1\n\nC 0 0 0 0.1\n1\n\nN 1 1 1 0.2\n");
    QTest::newRow("1000 frames get four digits") << ensemble(1000) << 1000 << ensemble(1000);
}

void TestEnsembleSplitter::splits()
{
    QFETCH(QByteArray, content);
    QFETCH(int, frames);
    QFETCH(QByteArray, joined);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conf.xyz"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const EnsembleSplitter::Scan scan = EnsembleSplitter::scan(path);
    QCOMPARE(scan.error, QString());
    QCOMPARE(scan.frames, frames);
    const EnsembleSplitter::Split split = EnsembleSplitter::split(path);
    QCOMPARE(split.error, QString());
    QCOMPARE(split.files.size(), frames);
    const QString width = frames >= 1000 ? QStringLiteral("0001") : QStringLiteral("001");
    QCOMPARE(split.files.front(), dir.filePath(QStringLiteral("conf_structures/conf_") + width + ".xyz"));
    // Every frame as it stood, the comment line with its energy included.
    QByteArray parts;
    for (const QString &name : split.files) {
        QFile part(name);
        QVERIFY(part.open(QIODevice::ReadOnly));
        parts += part.readAll();
    }
    QCOMPARE(parts, joined);
    // Nothing but the frames beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"conf.xyz", "conf_structures"}));
}

void TestEnsembleSplitter::brokenFramesLeaveNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("too few atoms in the middle")
        << QByteArray(ensemble(2) + "3\ncomment\nO 0 0 0\nH 0 0 1\n" + ensemble(2))
        << "Structure 3 says it has 3 atoms but has 2";
    QTest::newRow("too few atoms at the end")
        << QByteArray(ensemble(4) + "3\nc\nO 0 0 0\n") << "Structure 5 says it has 3 atoms but has 1";
    QTest::newRow("too many atoms") << QByteArray(ensemble(1) + "2\nc\nO 0 0 0\nH 0 0 1\nH 1 1 1\n" + ensemble(1))
                                    << "Structure 2 says it has 2 atoms but has more";
    QTest::newRow("no count") << QByteArray("water\n" + ensemble(1))
                              << "Structure 1 does not begin with an atom count (\"water\")";
    QTest::newRow("count only") << QByteArray(ensemble(1) + "3\n") << "Structure 2 ends after its atom count";
}

void TestEnsembleSplitter::brokenFramesLeaveNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conf.xyz"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(EnsembleSplitter::scan(path).error, error);
    QCOMPARE(EnsembleSplitter::split(path).error, error);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"conf.xyz"});
}

void TestEnsembleSplitter::existingFolderIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conf.xyz"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ensemble(2));
    file.close();
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("conf_structures"))));
    QVERIFY(EnsembleSplitter::split(path).error.contains("exists already"));
    QVERIFY(QDir(dir.filePath(QStringLiteral("conf_structures"))).isEmpty());
}

QTEST_APPLESS_MAIN(TestEnsembleSplitter)
#include "tst_ensemblesplitter.moc"
