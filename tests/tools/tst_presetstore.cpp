#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "tools/presetstore.h"

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

FormState solventOpt()
{
    FormState s;
    s.form.task = QStringLiteral("Geometrical optimization");
    s.form.useSolvent = true;
    s.form.solvent = QStringLiteral("Methanol");
    s.optimizationDetails = true;
    s.form.jobName = QStringLiteral("not kept");
    s.inputText = QStringLiteral("$opt\n   engine=lbfgs\n$end\n");
    return s;
}

} // namespace

class TestPresetStore : public QObject
{
    Q_OBJECT
private slots:
    void saveRenameDelete();
    void unusableFilesAreLeftAlone_data();
    void unusableFilesAreLeftAlone();
    void namesThatCannotBeGroups_data();
    void namesThatCannotBeGroups();
};

void TestPresetStore::saveRenameDelete()
{
    QTemporaryDir dir;
    PresetStore store(dir.filePath(QStringLiteral("presets.ini")));
    QCOMPARE(store.problem(), QString());
    QCOMPARE(store.names(), QStringList());
    QCOMPARE(store.save(QStringLiteral("opt in methanol"), solventOpt()), QString());
    QCOMPARE(store.save(QStringLiteral("Single point"), FormState()), QString());
    QCOMPARE(store.names(), (QStringList{"opt in methanol", "Single point"}));
    const auto loaded = store.load(QStringLiteral("opt in methanol"));
    QVERIFY(loaded);
    QCOMPARE(loaded->form.solvent, QStringLiteral("Methanol"));
    QCOMPARE(loaded->inputText, solventOpt().inputText);
    QCOMPARE(loaded->form.jobName, FormState().form.jobName);

    QCOMPARE(store.rename(QStringLiteral("opt in methanol"), QStringLiteral("Single point")),
             QStringLiteral("A preset \"Single point\" exists already."));
    QCOMPARE(store.rename(QStringLiteral("opt in methanol"), QStringLiteral("methanol opt")), QString());
    QCOMPARE(store.load(QStringLiteral("methanol opt"))->form.solvent, QStringLiteral("Methanol"));
    QCOMPARE(store.remove(QStringLiteral("Single point")), QString());
    QCOMPARE(store.names(), QStringList{"methanol opt"});
}

void TestPresetStore::unusableFilesAreLeftAlone_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");
    QTest::newRow("text, no presets") << QByteArray("my notes\nabout solvents\n")
                                      << "line 1 is no setting";
    QTest::newRow("settings outside presets") << QByteArray("task=x\n") << "holds settings outside any preset";
    QTest::newRow("group without task") << QByteArray("[a]\nmethod=GFN2-xTB\n") << "the preset \"a\" has no task";
    QTest::newRow("binary") << QByteArray("\x00\xff[\x01=\x02\n", 6) << "damaged";
}

void TestPresetStore::unusableFilesAreLeftAlone()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("presets.ini"));
    writeFile(path, content);
    PresetStore store(path);
    QVERIFY2(store.problem().contains(problem), qPrintable(store.problem()));
    QCOMPARE(store.names(), QStringList());
    QVERIFY(!store.save(QStringLiteral("x"), FormState()).isEmpty());
    QVERIFY(!store.remove(QStringLiteral("a")).isEmpty());
    QCOMPARE(readFile(path), content);
    // Once the user agrees, the old file is kept under another name.
    const QString aside = store.putAside();
    QVERIFY(!aside.isEmpty());
    QCOMPARE(readFile(aside), content);
    QCOMPARE(store.save(QStringLiteral("x"), FormState()), QString());
    QCOMPARE(store.names(), QStringList{"x"});
}

void TestPresetStore::namesThatCannotBeGroups_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  ";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("padded") << " a";
}

void TestPresetStore::namesThatCannotBeGroups()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    PresetStore store(dir.filePath(QStringLiteral("presets.ini")));
    QVERIFY(!store.save(name, FormState()).isEmpty());
    QVERIFY(!QFile::exists(store.path()));
}

QTEST_GUILESS_MAIN(TestPresetStore)
#include "tst_presetstore.moc"
