/*
 * Checks PresetStore against a file in a temporary folder. It covers save, load, rename and
 * remove, refusal to touch files it cannot read, names that QSettings would alter, and names
 * differing only in case. It also covers files without stored names and a leading byte order mark.
 * Most checks reopen the path with a new PresetStore, so that what was written, not what the first
 * store holds, is compared. Expected name lists follow the order names() returns:
 * case-insensitive, with ties such as GENERAL and General put upper case first.
 */
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "testfixtures.h"
#include "tools/presetstore.h"

namespace {

// QVERIFY inside this void helper ends only the helper; a failed open is recorded and the calling
// test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Empty bytes when the file cannot be opened.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets a job name, so the tests can see that loading gives back the default job name instead.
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
    void namesThatNameNothing_data();
    void namesThatNameNothing();
    void namesComeBackAsTheyWere();
    void namesDifferingInCaseAreTwoPresets();
    void filesOfEarlierVersionsLoadTheSame();
    void byteOrderMarkChangesNothing();
};

void TestPresetStore::saveRenameDelete()
{
    QTemporaryDir dir;
    PresetStore store(dir.filePath(QStringLiteral("presets.ini")));
    QCOMPARE(store.problem(), QString());
    QCOMPARE(store.names(), QStringList());
    QCOMPARE(store.save(QStringLiteral("opt in methanol"), solventOpt()), QString());
    QCOMPARE(store.save(QStringLiteral("Single point"), FormState()), QString());
    // Both names are listed. A load returns the saved fields and input text, but not the job name.
    QCOMPARE(store.names(), (QStringList{"opt in methanol", "Single point"}));
    const auto loaded = store.load(QStringLiteral("opt in methanol"));
    QVERIFY(loaded);
    QCOMPARE(loaded->form.solvent, QStringLiteral("Methanol"));
    QCOMPARE(loaded->inputText, solventOpt().inputText);
    QCOMPARE(loaded->form.jobName, FormState().form.jobName);

    // A rename onto a taken name is refused with a message, and the source preset stays loadable
    // under its old name.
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
    // The explicit length 6 is needed because the bytes start with a NUL, where the one-argument
    // constructor would stop.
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
    // Each problem text is matched as a part of the store's message.
    QVERIFY2(store.problem().contains(problem), qPrintable(store.problem()));
    QCOMPARE(store.names(), QStringList());
    // While the file is unusable, save and remove refuse, and the bytes on disk stay as written.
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

void TestPresetStore::namesThatNameNothing_data()
{
    QTest::addColumn<QString>("name");
    // Empty and blank names are refused, and no file is created.
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  ";
    QTest::newRow("tab") << "\t";
}

void TestPresetStore::namesThatNameNothing()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    PresetStore store(dir.filePath(QStringLiteral("presets.ini")));
    QVERIFY(!store.save(name, FormState()).isEmpty());
    QVERIFY(!QFile::exists(store.path()));
}

namespace {

// Names that QSettings would merge, nest, trim or change as group names.
const QStringList awkwardNames{
    "General", "general", "GENERAL", "%General", "a/b", "/", "a\\b", "\\", "a=b", "[x]", "]", "semi;colon", ";",
    "#hash", "with spaces", " padded ", "  two leading", "trailing ", "M\u00e9thanol \u00fc \u65e5\u672c \U0001F9EA",
    "@Variant(x)", "@", "a,b", "\"quoted\"", "'single'", "percent %20 sign", "tab\there", "line\nbreak", "x_2",
    "General_2", "opt in methanol", "&shortcut",
};

// Charge and input text both carry n, so a load shows which save it came from.
FormState numbered(int n)
{
    FormState s;
    s.form.charge = QString::number(n);
    s.inputText = QStringLiteral("$chrg %1\n").arg(n);
    return s;
}

} // namespace

void TestPresetStore::namesComeBackAsTheyWere()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("presets.ini"));
    {
        // This store is gone before the second one opens the path, so the second has nothing in
        // memory to help it.
        PresetStore store(path);
        for (int i = 0; i < awkwardNames.size(); ++i)
            QCOMPARE(store.save(awkwardNames[i], numbered(i)), QString());
    }
    // A store of its own, as at the next start.
    PresetStore store(path);
    QCOMPARE(store.problem(), QString());
    QStringList names = store.names();
    QCOMPARE(names.size(), awkwardNames.size());
    QStringList expected = awkwardNames;
    names.sort();
    expected.sort();
    // Sorted on both sides, since names() has its own order.
    QCOMPARE(names, expected);
    for (int i = 0; i < awkwardNames.size(); ++i) {
        const auto loaded = store.load(awkwardNames[i]);
        QVERIFY2(loaded, qPrintable(awkwardNames[i]));
        QCOMPARE(loaded->form.charge, QString::number(i));
        QCOMPARE(loaded->inputText, numbered(i).inputText);
    }
    // Saved again under the same name: replaced, nothing added.
    QCOMPARE(store.save(QStringLiteral(" padded "), numbered(100)), QString());
    QCOMPARE(store.names().size(), awkwardNames.size());
    QCOMPARE(store.load(QStringLiteral(" padded "))->form.charge, QStringLiteral("100"));
    // Names are not trimmed: "padded" without blanks names nothing.
    QCOMPARE(store.load(QStringLiteral("padded")), std::nullopt);
    // Renamed and removed by their exact names.
    QCOMPARE(store.rename(QStringLiteral("a/b"), QStringLiteral("a\\b/c")), QString());
    // The renamed preset keeps its data: its charge is the index that "a/b" had in awkwardNames.
    QCOMPARE(store.load(QStringLiteral("a\\b/c"))->form.charge, QString::number(awkwardNames.indexOf("a/b")));
    // This removes the separate preset a\b, not the renamed one. With one rename and one removal,
    // the count drops by one.
    QCOMPARE(store.remove(QStringLiteral("a\\b")), QString());
    QVERIFY(!store.names().contains(QStringLiteral("a\\b")));
    QVERIFY(!store.names().contains(QStringLiteral("a/b")));
    QCOMPARE(store.names().size(), awkwardNames.size() - 1);
    // The lone slash still loads after its neighbours changed.
    QCOMPARE(store.load(QStringLiteral("/"))->form.charge, QString::number(awkwardNames.indexOf("/")));
}

void TestPresetStore::namesDifferingInCaseAreTwoPresets()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("presets.ini"));
    PresetStore store(path);
    QCOMPARE(store.save(QStringLiteral("General"), numbered(1)), QString());
    QCOMPARE(store.save(QStringLiteral("general"), numbered(2)), QString());
    QCOMPARE(store.names(), (QStringList{"General", "general"}));
    // Fresh stores read the file, so this shows that both case variants were written apart.
    QCOMPARE(PresetStore(path).load(QStringLiteral("General"))->form.charge, QStringLiteral("1"));
    QCOMPARE(PresetStore(path).load(QStringLiteral("general"))->form.charge, QStringLiteral("2"));
    // Either name replaces its own preset only.
    QCOMPARE(store.save(QStringLiteral("General"), numbered(3)), QString());
    QCOMPARE(PresetStore(path).load(QStringLiteral("General"))->form.charge, QStringLiteral("3"));
    QCOMPARE(PresetStore(path).load(QStringLiteral("general"))->form.charge, QStringLiteral("2"));
    // A change of case is a rename like any other.
    QCOMPARE(store.rename(QStringLiteral("general"), QStringLiteral("GENERAL")), QString());
    // Listed as GENERAL, then General.
    QCOMPARE(store.names(), (QStringList{"GENERAL", "General"}));
    QCOMPARE(store.rename(QStringLiteral("GENERAL"), QStringLiteral("General")),
             QStringLiteral("A preset \"General\" exists already."));
    QCOMPARE(store.remove(QStringLiteral("General")), QString());
    QCOMPARE(store.names(), QStringList{"GENERAL"});
    QCOMPARE(PresetStore(path).load(QStringLiteral("GENERAL"))->form.charge, QStringLiteral("2"));
    // The group names in the file stay apart in any case, so no reader merges them.
    QCOMPARE(store.save(QStringLiteral("general"), numbered(4)), QString());
    // The file now holds GENERAL and general; their group names, case-folded, must still give two
    // distinct values.
    QSettings ini(path, QSettings::IniFormat);
    QStringList folded;
    for (const QString &group : ini.childGroups())
        folded << group.toCaseFolded();
    folded.removeDuplicates();
    QCOMPARE(folded.size(), 2);
}

namespace {

// What tests/fixtures/presets-before-names.ini holds: written by the
// version before names were kept in the groups, through its PresetStore.
std::vector<std::pair<QString, FormState>> presetsBeforeNames()
{
    FormState opt;
    opt.form.task = QStringLiteral("Geometrical optimization");
    opt.form.useSolvent = true;
    opt.form.solvent = QStringLiteral("Methanol");
    opt.optimizationDetails = true;
    opt.inputText = QStringLiteral("$opt\n   engine=lbfgs\n$end\n");
    FormState sp;
    sp.inputText = QStringLiteral("$scc\n   temp=350\n$end\n");
    FormState hess;
    hess.form.task = QStringLiteral("Frequency calculation");
    hess.form.charge = QStringLiteral("1");
    hess.inputText = QString::fromUtf8("# Kommentar: L\u00f6sungsmittel\n");
    FormState general;
    general.form.method = QStringLiteral("GFN1-xTB");
    // Listed in the order names() gives, which comparePresets checks exactly.
    return {{QStringLiteral("50% = half"), sp},
            {QStringLiteral("General"), general},
            {QString::fromUtf8("Hess, Kation (\u00fc)"), hess},
            {QStringLiteral("opt in methanol"), opt},
            {QStringLiteral("Single point; tight=no [old] #1"), sp}};
}

// Stops at the first mismatch. Forms are compared through FormStateIo::toText, and the input text
// is compared separately.
void comparePresets(const PresetStore &store, const std::vector<std::pair<QString, FormState>> &expected)
{
    QCOMPARE(store.problem(), QString());
    QStringList names;
    for (const auto &preset : expected)
        names << preset.first;
    QCOMPARE(store.names(), names);
    for (const auto &preset : expected) {
        const auto loaded = store.load(preset.first);
        QVERIFY2(loaded, qPrintable(preset.first));
        QCOMPARE(FormStateIo::toText(*loaded), FormStateIo::toText(preset.second));
        QCOMPARE(loaded->inputText, preset.second.inputText);
    }
}

} // namespace

void TestPresetStore::filesOfEarlierVersionsLoadTheSame()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("presets.ini"));
    const QByteArray before = readFile(TestSupport::fixture(QStringLiteral("presets-before-names.ini")));
    QVERIFY(!before.isEmpty());
    // The fixture holds no preset_name key, so the store must read the names from the file as it
    // is.
    QVERIFY(!before.contains("preset_name"));
    writeFile(path, before);
    PresetStore store(path);
    comparePresets(store, presetsBeforeNames());
    // Opening and reading leave the file byte for byte as it was.
    QCOMPARE(readFile(path), before);

    // Saved again, renamed and joined by a new one: the others stay as they were.
    auto expected = presetsBeforeNames();
    // expected[1] is General; the new general preset goes right after it, at index 2.
    FormState changed = expected[1].second;
    changed.form.charge = QStringLiteral("-1");
    QCOMPARE(store.save(QStringLiteral("General"), changed), QString());
    expected[1].second = changed;
    QCOMPARE(store.save(QStringLiteral("general"), numbered(5)), QString());
    expected.insert(expected.begin() + 2, {QStringLiteral("general"), numbered(5)});
    QCOMPARE(store.rename(QStringLiteral("opt in methanol"), QStringLiteral("opt/methanol")), QString());
    // After that insert, index 4 holds opt in methanol. It is replaced in place by its new name,
    // which keeps the same spot in the order.
    const auto opt = expected[4].second;
    expected.erase(expected.begin() + 4);
    expected.insert(expected.begin() + 4, {QStringLiteral("opt/methanol"), opt});
    comparePresets(PresetStore(path), expected);
}

void TestPresetStore::byteOrderMarkChangesNothing()
{
    QTemporaryDir dir;
    // The UTF-8 byte order mark.
    const QByteArray mark("\xEF\xBB\xBF");
    const QByteArray before = readFile(TestSupport::fixture(QStringLiteral("presets-before-names.ini")));
    const QString marked = dir.filePath(QStringLiteral("marked.ini"));
    writeFile(marked, mark + before);
    comparePresets(PresetStore(marked), presetsBeforeNames());

    // A file an editor saved, with the mark and without it: the same
    // presets and texts (whatever the Qt version makes of bytes beyond
    // ASCII), before and after a preset is saved into it, after which the
    // mark is gone.
    const QByteArray edited = "[Methanol]\ntask=Geometrical optimization\nsolvent=Methanol\n"
                              "input_text=# M\xC3\xA9thanol \xE6\x97\xA5 & co\n\n[Water]\ntask=Frequency calculation\n";
    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    const QString bom = dir.filePath(QStringLiteral("bom.ini"));
    writeFile(plain, edited);
    writeFile(bom, mark + edited);
    // The expected presets come from the file without the mark, so the check does not depend on
    // how bytes beyond ASCII are read.
    const std::vector<std::pair<QString, FormState>> expected{
        {QStringLiteral("Methanol"), *PresetStore(plain).load(QStringLiteral("Methanol"))},
        {QStringLiteral("Water"), *PresetStore(plain).load(QStringLiteral("Water"))}};
    QCOMPARE(expected[0].second.form.solvent, QStringLiteral("Methanol"));
    QCOMPARE(expected[1].second.form.task, QStringLiteral("Frequency calculation"));
    comparePresets(PresetStore(bom), expected);
    for (const QString &path : {plain, bom}) {
        PresetStore store(path);
        QCOMPARE(store.save(QStringLiteral("M\u00e9thanol \U0001F9EA"), numbered(2)), QString());
        // A save rewrites the file without the mark.
        QVERIFY(!readFile(path).startsWith(mark));
        auto withNew = expected;
        withNew.insert(withNew.begin() + 1, {QStringLiteral("M\u00e9thanol \U0001F9EA"), numbered(2)});
        comparePresets(PresetStore(path), withNew);
    }
    // After the same save, the marked file and the plain file hold the same bytes.
    QCOMPARE(readFile(bom), readFile(plain));
}

QTEST_GUILESS_MAIN(TestPresetStore)
#include "tst_presetstore.moc"
