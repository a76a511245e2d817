/*
 * Tests FormStateIo, which turns a FormState (the command form plus the generated command, input
 * text and structure path) into JSON text and into a QSettings group, and reads it back. A JSON
 * round trip is checked by comparing toJson of both sides and by rebuilding the command from the
 * restored form with CommandBuilder. Settings groups are expected to drop the per-job fields. It
 * also covers renaming a job, choosing an unused job name through a caller-supplied predicate, and
 * LaunchRules::argumentsOf, which strips the program from a shell command line.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "jobs/model/launchrules.h"
#include "setup/formstate.h"

namespace {

// Every kind of field away from its start value, with text that JSON and INI
// files must carry unchanged.
FormState busyState()
{
    FormState s;
    CommandForm &f = s.form;
    f.task = QStringLiteral("MD simulation");
    f.method = QStringLiteral("GFN1-xTB");
    f.spinPolarized = true;
    f.charge = QStringLiteral("-1");
    f.unpairedElectrons = QStringLiteral("1");
    f.useSolvent = true;
    f.solvent = QStringLiteral("Acetonitrile");
    f.cpuCount = QStringLiteral("2");
    f.densityCube = true;
    f.cubeStep = QStringLiteral("0.1");
    f.constrain = true;
    f.fukui = true;
    f.mdTime = QStringLiteral("0.05");
    f.step = QStringLiteral("0.5");
    f.shake = QStringLiteral("Only X-H");
    f.confine = true;
    f.confinement = QStringLiteral("ellipsoid");
    f.structureName = QStringLiteral("my water.xyz");
    f.jobName = QStringLiteral("md, \"busy\"");
    s.sccAndFiles = true;
    s.properties = true;
    // The accented path, the comma and quotes in jobName, and the spaces in structureName are the
    // kind of text both encodings must carry.
    s.structurePath = QStringLiteral("/data/é/my water.xyz");
    s.finalCommand = QStringLiteral(" --gfn 1 'my water.xyz' --md > 'md, \"busy\".out' --parallel 2");
    // Hand-edited input text containing a semicolon and an equals sign, both of which have a
    // meaning in INI syntax.
    s.inputText = QStringLiteral("$md\n   time=0.05\n$end\n; hand = edited\n");
    return s;
}

} // namespace

class TestFormState : public QObject
{
    Q_OBJECT
private slots:
    void jsonKeepsEveryField();
    void olderOrBrokenRecords();
    void presetGroupKeepsTheSettingsOnly();
    void renamedFollowsTheOutputOnly();
    void freshJobName_data();
    void freshJobName();
    void argumentsOfACommandLine_data();
    void argumentsOfACommandLine();
};

void TestFormState::jsonKeepsEveryField()
{
    const FormState busy = busyState();
    // fromText gives a result that tests false on failure and is dereferenced on success.
    // Comparing toJson output compares every stored field at once.
    const auto back = FormStateIo::fromText(FormStateIo::toText(busy));
    QVERIFY(back);
    QCOMPARE(FormStateIo::toJson(*back), FormStateIo::toJson(busy));
    // The command builder sees the same form.
    QCOMPARE(CommandBuilder::build(back->form).finalCommand, CommandBuilder::build(busy.form).finalCommand);
    QCOMPARE(back->inputText, busy.inputText);
    QCOMPARE(back->structurePath, busy.structurePath);
}

void TestFormState::olderOrBrokenRecords()
{
    // An empty string, a JSON array instead of an object, and truncated JSON each give no state at
    // all rather than a default one.
    QVERIFY(!FormStateIo::fromText(QString()));
    QVERIFY(!FormStateIo::fromText(QStringLiteral("[1,2]")));
    QVERIFY(!FormStateIo::fromText(QStringLiteral("{\"task\":")));
    // Keys a record lacks keep the form's start values.
    const auto partial = FormStateIo::fromText(QStringLiteral("{\"method\":\"GFN0-xTB\",\"job_name\":\"w\"}"));
    QVERIFY(partial);
    FormState expected;
    expected.form.method = QStringLiteral("GFN0-xTB");
    expected.form.jobName = QStringLiteral("w");
    QCOMPARE(FormStateIo::toJson(*partial), FormStateIo::toJson(expected));
}

void TestFormState::presetGroupKeepsTheSettingsOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("presets.ini"));
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("busy md"));
        // The writer lives in its own scope, so its QSettings is destroyed and its data flushed to
        // disk before the second object reads the file.
        FormStateIo::writeSettings(ini, busyState());
        ini.endGroup();
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("busy md"));
    const FormState back = FormStateIo::readSettings(ini);
    // A preset keeps the switches and the input text, but not the per-job fields. jobName returns
    // to a fresh form's start value, and the structure name, structure path and final command are
    // emptied.
    FormState expected = busyState();
    expected.form.jobName = FormState().form.jobName;
    expected.form.structureName.clear();
    expected.structurePath.clear();
    expected.finalCommand.clear();
    QCOMPARE(FormStateIo::toJson(back), FormStateIo::toJson(expected));
    // Readable by a person: the task by its text, a switch as a word.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("task=MD simulation"));
    QVERIFY(text.contains("use_solvent=true"));
}

void TestFormState::renamedFollowsTheOutputOnly()
{
    FormState s;
    s.form.jobName = QStringLiteral("water");
    s.finalCommand = QStringLiteral(" --gfn 2 water.xyz --alpb water --opt normal > water.out --parallel 2");
    // Only the job name and the output redirect change. "water" also appears as the --alpb
    // argument and as the structure file's stem, and both must stay.
    const FormState r = FormStateIo::renamed(s, QStringLiteral("water_2"));
    QCOMPARE(r.form.jobName, QStringLiteral("water_2"));
    QCOMPARE(r.finalCommand, QStringLiteral(" --gfn 2 water.xyz --alpb water --opt normal > water_2.out --parallel 2"));
    s.form.jobName = QStringLiteral("my job");
    // A quoted redirect target stays quoted, with the new name placed inside the same single
    // quotes.
    s.finalCommand = QStringLiteral(" --gfn 2 x.xyz > 'my job.out'");
    QCOMPARE(FormStateIo::renamed(s, QStringLiteral("my job_2")).finalCommand,
             QStringLiteral(" --gfn 2 x.xyz > 'my job_2.out'"));
}

void TestFormState::freshJobName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("fresh");
    // With nothing taken, _2 is appended; each name the predicate reports as taken moves the
    // suffix up by one.
    QTest::newRow("first") << "water_opt" << QStringList() << "water_opt_2";
    QTest::newRow("skips taken") << "water_opt" << QStringList{"water_opt_2", "water_opt_3"} << "water_opt_4";
    // A trailing _N is read as a counter and incremented, rather than getting another suffix.
    QTest::newRow("counts on") << "water_opt_2" << QStringList() << "water_opt_3";
    // A zero-padded number after the underscore is not taken as a counter, so conf_001 becomes
    // conf_001_2.
    QTest::newRow("zero-padded is a name") << "conf_001" << QStringList() << "conf_001_2";
}

void TestFormState::freshJobName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(QString, fresh);
    // The predicate is freshJobName's only view of which names exist; here it searches the taken
    // list.
    QCOMPARE(FormStateIo::freshJobName(name, [&](const QString &n) { return taken.contains(n); }), fresh);
}

void TestFormState::argumentsOfACommandLine_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("arguments");
    // argumentsOf drops the first shell word, the program, and keeps the rest verbatim with its
    // leading space.
    QTest::newRow("plain") << "/usr/bin/xtb --gfn 2 water.xyz > job_1.out"
                           << " --gfn 2 water.xyz > job_1.out";
    QTest::newRow("quoted path") << "'/opt/my xtb/xtb' --gfn 2 'a b.xyz' > x.out"
                                 << " --gfn 2 'a b.xyz' > x.out";
    // The shell idiom '\'' puts a single quote inside single quotes. The quoted pieces together
    // still form the single program word that is removed.
    QTest::newRow("quote in path") << "'/it'\\''s/xtb' --md > x.out"
                                   << " --md > x.out";
}

void TestFormState::argumentsOfACommandLine()
{
    QFETCH(QString, commandLine);
    QFETCH(QString, arguments);
    QCOMPARE(LaunchRules::argumentsOf(commandLine), arguments);
}

QTEST_GUILESS_MAIN(TestFormState)
#include "tst_formstate.moc"
