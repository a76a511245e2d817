/*
 * Checks what ConformerOptions::read makes of the option strings of a conformer search. The
 * data-driven settings test fills a Given from name/value pairs and reads it. It then compares the
 * xtb model arguments the resulting form builds, the sampling method, the Hessian flag and the
 * scheduler name, and confirms that the plan and sorting stay as they were. The numbers test gives
 * the plan and sorting values as text and checks that they arrive parsed. Every case must read
 * without an error.
 */
#include <QtTest>

#include "jobs/service/conformeroptions.h"
#include "setup/commandbuilder.h"

// What the options of `tessora --conformers` make of a search: the form its
// optimisations run with (as xtb's arguments), the sampling, the plan, the
// sorting and where its jobs go. The refusals are run through the program in
// tst_commandline.
class TestConformerOptions : public QObject
{
    Q_OBJECT

private slots:
    void settings_data();
    void settings();
    void numbers();
};

namespace {

// The method, charge, spin and solvent arguments the form gives xtb.
QString modelArguments(const CommandForm &form)
{
    const QString command = CommandBuilder::build(form).finalCommand;
    // Keeps only the text before the first "> ", trimmed; if the command holds no "> ", indexOf
    // gives -1 and left(-1) returns the whole command.
    return command.left(command.indexOf(QLatin1String("> "))).trimmed();
}

} // namespace

void TestConformerOptions::settings_data()
{
    QTest::addColumn<QStringList>("options"); // name, value, name, value, ...; "no-hessian" alone
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<bool>("gfnffSampling");
    QTest::addColumn<bool>("hessian");
    QTest::addColumn<QString>("scheduler");

    // An empty scheduler column means read leaves the backend empty, so the backend of
    // settings.ini is used.
    QTest::newRow("defaults: GFN2 throughout, Hessians, settings.ini's backend")
        << QStringList{} << "--gfn 2" << false << true << "";
    // The mixed spellings "gfnff" and "GFNFF" expect the method and sampling names to be matched
    // without regard to case.
    QTest::newRow("GFN-FF optimisations, GFN-FF sampling, no Hessians")
        << QStringList{"method", "gfnff", "sampling", "GFNFF", "no-hessian"} << "--gfnff" << true << false << "";
    QTest::newRow("GFN1, a charged radical") << QStringList{"method", "GFN1", "chrg", "-1", "uhf", "1"}
                                             << "--gfn 1 --chrg -1 --uhf 1" << false << true << "";
    QTest::newRow("GFN0 in water (ALPB)")
        << QStringList{"method", "gfn0", "alpb", "water"} << "--gfn 0 --alpb Water" << false << true << "";
    QTest::newRow("a solvent by xtb's name (GBSA)")
        << QStringList{"gbsa", "ch2cl2"} << "--gfn 2 --gbsa ch2cl2" << false << true << "";
    // The form's solvent name "octanol (wet)" is expected to reach xtb as "woctanol".
    QTest::newRow("a solvent by the form's name")
        << QStringList{"alpb", "octanol (wet)"} << "--gfn 2 --alpb woctanol" << false << true << "";
    QTest::newRow("Grid Engine") << QStringList{"backend", "sge"} << "--gfn 2" << false << true << "sge";
    // "Local" is expected to come back lower-cased as the scheduler "local".
    QTest::newRow("this computer") << QStringList{"backend", "Local"} << "--gfn 2" << false << true << "local";
}

void TestConformerOptions::settings()
{
    QFETCH(QStringList, options);
    QFETCH(QString, arguments);
    QFETCH(bool, gfnffSampling);
    QFETCH(bool, hessian);
    QFETCH(QString, scheduler);

    ConformerOptions::Given given;
    given.structure = QStringLiteral("butane.xyz");
    given.folder = QStringLiteral("search");
    // Maps each option name to the Given field it fills; a name missing from the map makes
    // fields.at throw std::out_of_range, which fails the row.
    const std::map<QString, QString *> fields{
        {"method", &given.method}, {"sampling", &given.sampling}, {"chrg", &given.charge},    {"uhf", &given.unpaired},
        {"alpb", &given.alpb},     {"gbsa", &given.gbsa},         {"backend", &given.backend}};
    // "no-hessian" stands alone, and every other entry takes the next one as its value.
    for (int i = 0; i < options.size(); ++i) {
        if (options[i] == QLatin1String("no-hessian"))
            given.noHessian = true;
        else {
            // The ++i on the next line consumes the value, and options.value returns an empty
            // string if the name is the last entry.
            QString *field = fields.at(options[i]);
            *field = options.value(++i);
        }
    }
    QString error;
    const std::optional<ConformerOptions::Request> request = ConformerOptions::read(given, &error);
    QVERIFY2(request, qPrintable(error));
    const ConformerSearch::Settings &settings = request->settings;
    QCOMPARE(settings.structurePath, QStringLiteral("butane.xyz"));
    QCOMPARE(settings.folder, QStringLiteral("search"));
    QCOMPARE(modelArguments(settings.form.form), arguments);
    // Only whether the sampling is GFN-FF is compared, so GFN2 and any other method both count as
    // false.
    QCOMPARE(settings.sampling == MetadynInput::Method::GfnFf, gfnffSampling);
    QCOMPARE(settings.hessian, hessian);
    QCOMPARE(request->scheduler, scheduler);
    // Untouched: the molecule's size chooses the plan, the sorting keeps its thresholds.
    QCOMPARE(settings.plan.runs, 0);
    QCOMPARE(settings.plan.timePs, 0.0);
    // A default-constructed Settings supplies the snapshot count read must leave alone.
    QCOMPARE(settings.snapshotsPerRun, ConformerSearch::Settings().snapshotsPerRun);
    QCOMPARE(settings.sort.windowKcal, 6.0);
    QCOMPARE(settings.sort.temperature, 298.15);
}

// The plan and the sorting as given, blanks around the numbers passed over.
void TestConformerOptions::numbers()
{
    ConformerOptions::Given given;
    given.structure = QStringLiteral("butane.xyz");
    given.folder = QStringLiteral("search");
    given.window = QStringLiteral("4.5");
    // The spaces around 350 check that the number is trimmed before it is parsed.
    given.temperature = QStringLiteral(" 350 ");
    given.runs = QStringLiteral("2");
    given.length = QStringLiteral("7.5");
    given.snapshots = QStringLiteral("10");
    QString error;
    const std::optional<ConformerOptions::Request> request = ConformerOptions::read(given, &error);
    QVERIFY2(request, qPrintable(error));
    QCOMPARE(request->settings.sort.windowKcal, 4.5);
    QCOMPARE(request->settings.sort.temperature, 350.0);
    QCOMPARE(request->settings.plan.runs, 2);
    QCOMPARE(request->settings.plan.timePs, 7.5);
    QCOMPARE(request->settings.snapshotsPerRun, 10);
}

// No application object is created, because reading options needs no event loop.
QTEST_APPLESS_MAIN(TestConformerOptions)
#include "tst_conformeroptions.moc"
