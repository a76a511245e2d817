/*
 * Checks ToolkitOptions::without against a table of argument lists and the lists expected back.
 * Each row in without_data is compared by without, element by element and in order, with no
 * application object.
 */
#include <QtTest>

#include "tools/toolkitoptions.h"

// Qt's own options and their values are set aside before the program's own
// options are checked; everything else stays, in order.
class TestToolkitOptions : public QObject
{
    Q_OBJECT
private slots:
    void without_data();
    void without();
};

void TestToolkitOptions::without_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("none") << QStringList{"tessora"} << QStringList{"tessora"};
    QTest::newRow("ours only") << QStringList{"tessora", "--results", "--json", "a", "b"}
                               << QStringList{"tessora", "--results", "--json", "a", "b"};
    QTest::newRow("platform with its value")
        << QStringList{"tessora", "-platform", "offscreen", "--version"} << QStringList{"tessora", "--version"};
    QTest::newRow("two dashes, as Qt reads them too")
        << QStringList{"tessora", "--platform", "offscreen", "--style", "fusion", "--version"}
        << QStringList{"tessora", "--version"};
    // Each Qt option that takes a value is followed by that value here. If only the option were
    // dropped, "/p", "gtk3" and the rest would remain, so only "--results x" may survive.
    QTest::newRow("every option with a value")
        << QStringList{"tessora", "-platformpluginpath", "/p", "-platformtheme", "gtk3", "-plugin", "evdev",
                       "-qwindowgeometry", "1x1", "-geometry", "640x480+0+0", "-qwindowtitle", "T", "-title", "T",
                       "-qwindowicon", "i", "-icon", "i", "-session", "s_1", "-style", "fusion", "-stylesheet",
                       "a.qss", "-display", ":0", "-name", "n", "-visual", "0x21", "-qmljsdebugger", "port:1",
                       "--results", "x"}
        << QStringList{"tessora", "--results", "x"};
    // These options take no value, so the "x" after "-qdebug" must stay as the program's own
    // argument.
    QTest::newRow("options without a value")
        << QStringList{"tessora", "-reverse", "-testability", "-widgetcount", "-nograb", "-dograb", "-qdevel",
                       "-qdebug", "x"}
        << QStringList{"tessora", "x"};
    QTest::newRow("values after '='")
        << QStringList{"tessora", "-style=fusion", "-stylesheet=a.qss", "-qmljsdebugger=port:1", "x"}
        << QStringList{"tessora", "x"};
    // The misspelt "--josn" must reach the program's own option checking so that it can be
    // reported there.
    QTest::newRow("a mistyped option stays to be named")
        << QStringList{"tessora", "-platform", "offscreen", "--results", "--josn", "x"}
        << QStringList{"tessora", "--results", "--josn", "x"};
    // The word after "-title" is taken as its value even though it starts with dashes, so
    // "--results" goes with it.
    QTest::newRow("a value that looks like an option") << QStringList{"tessora", "-title", "--results", "--version"}
                                                       << QStringList{"tessora", "--version"};
    // A trailing Qt option with nothing after it is still dropped rather than kept.
    QTest::newRow("a Qt option last, without its value") << QStringList{"tessora", "--version", "-platform"}
                                                         << QStringList{"tessora", "--version"};
    // Nothing after "--" is removed, so "-platform" there stays as ordinary text.
    QTest::newRow("nothing after --")
        << QStringList{"tessora", "--results", "--", "-platform", "x"}
        << QStringList{"tessora", "--results", "--", "-platform", "x"};
    // The first element counts as the program's name and is never removed, even when it spells a
    // Qt option.
    QTest::newRow("the program's name is never an option") << QStringList{"-platform", "x"}
                                                           << QStringList{"-platform", "x"};
    // Options are matched by their whole name up to any "=", so names that extend or shorten Qt's
    // own stay.
    QTest::newRow("a near name is not Qt's") << QStringList{"tessora", "-platforms", "-styles=x", "-p"}
                                             << QStringList{"tessora", "-platforms", "-styles=x", "-p"};
}

void TestToolkitOptions::without()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, kept);
    QCOMPARE(ToolkitOptions::without(given), kept);
}

// No application object is built, so the function is tested on plain lists alone.
QTEST_APPLESS_MAIN(TestToolkitOptions)
#include "tst_toolkitoptions.moc"
