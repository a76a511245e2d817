/*
 * Tests the three information dialogs opened from the main window's Help and About menus. Each
 * dialog's text lives in one QLabel. opensFromItsMenuEntry triggers the menu action and catches
 * the modal dialog through TestSupport::onNextModal. The callback records what it sees into a
 * shared Seen record and rejects the dialog, and the test checks the record once trigger()
 * returns. It opens each dialog twice to prove every opening builds a new dialog. paragraphFormats
 * builds the dialogs directly and checks the font size and weight of chosen runs of their HTML,
 * and imagesLoadFromTheResources reads the dialogs' pictures from the Qt resource system.
 */
#include <QtTest>

#include <QAction>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>

#include "app/appinfo.h"
#include "app/infodialogs.h"
#include "app/mainwindow.h"
#include "testsupport.h"

namespace {

// Snapshot taken inside the modal callback, while the dialog is still open, and read after
// trigger() returns. It is shared through a shared_ptr so the lambda and the test see the same
// object. Every field starts false or empty, so a callback that never runs leaves opened false and
// the first check fails.
struct Seen
{
    bool opened = false;
    QString className;
    QString title;
    QRect geometry;
    bool modal = false;
    // True only if the dialog has a QScrollArea and that area resizes its widget, so the text
    // reflows when the dialog is resized.
    bool resizableScrollArea = false;
    // One flag for three label properties: word wrap on, external links opened by the label
    // itself, and the text format forced to rich text.
    bool wrapsAndOpensLinks = false;
    // The label's HTML turned into plain text, so expected phrases match without tags or entities
    // getting in the way.
    QString plainText;
};

// Returns the label only when the dialog has exactly one QLabel anywhere below it; findChildren
// searches recursively. With no label or several labels it returns nullptr, so an extra label
// makes the checks fail instead of silently reading the wrong one.
QLabel *textLabel(QWidget *dialog)
{
    const auto labels = dialog->findChildren<QLabel *>();
    return labels.size() == 1 ? labels.first() : nullptr;
}

// The label's raw rich text, or an empty string when textLabel finds no single label. An empty
// source later makes document.find fail, so that case is reported as a missing phrase.
QString html(QDialog &dialog)
{
    QLabel *label = textLabel(&dialog);
    return label ? label->text() : QString();
}

} // namespace

class TestInfoDialogs : public QObject
{
    Q_OBJECT
private slots:
    void opensFromItsMenuEntry_data();
    void opensFromItsMenuEntry();
    void paragraphFormats_data();
    void paragraphFormats();
    void imagesLoadFromTheResources_data();
    void imagesLoadFromTheResources();
};

// Columns: the menu action's object name, the dialog's class name, its window title, its geometry
// on opening, and phrases its plain text must contain.
void TestInfoDialogs::opensFromItsMenuEntry_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QStringList>("texts");

    // Expected strings are built from the AppInfo constants, so the tests follow those values
    // rather than copies of them.
    const QString web = QString::fromLatin1(AppInfo::makersWebAddress);
    // The closing block shared by all three dialogs: the patron link, an invitation line, and one
    // entry of makersSites.
    const QStringList patronAndSites = {
        QString::fromLatin1(AppInfo::patronUrl),
        "Feel free to visit the following websites as well:", QString::fromLatin1(AppInfo::makersSites[3])};
    QTest::newRow("Help > Instructions")
        << "actionInstructions"
        << "InstructionsDialog"
        << "Instructions for using Tessora" << QRect(100, 100, 1000, 800)
        << (QStringList{"GUI for the xTB Program by " + web,
                        "Short Instructions for Using Tessora",
                        "In general, there are three simple steps to follow to perform calculations:",
                        "Somewhat More Detailed Instructions",
                        "Step 0: Define the xtb's and Jmol's paths, and copy “param_gfn0-xtb.txt” file",
                        "Important notice regarding visualization",
                        "Download Jmol",
                        "Jmol's official website",
                        "this link",
                        "Configure Jmol in Tessora",
                        "Path Considerations for Molecular Structures",
                        "Important notice regarding GFN0-xTB calculations",
                        "\"share\\xtb\\\"",
                        "\"D:\\xtb661\\share\\xtb\\\" to \"D:\\xtb661\\bin\\\"",
                        "Step 1: Load Your Molecule(s)",
                        "Step 2: Setting Up Your Calculation",
                        "Step 3: Naming the Job",
                        "Step 4: Loading the Settings and Running the Calculation",
                        "Step 5: Manual Setup of the Input File",
                        "Step 6: Monitor the Progress of the Calculation",
                        QString::fromLatin1(AppInfo::paperTitle),
                        QString::fromLatin1(AppInfo::paperDoiUrl)} +
            patronAndSites);
    // The About row expects version details assembled from separate AppInfo fields, with the two
    // author emails joined by " | ".
    QTest::newRow("About > makers' address")
        << "actionnorvessa_online"
        << "NorvessaOnlineDialog"
        << "About Norvessa Tessora" << QRect(100, 100, 1400, 800)
        << (QStringList{"GUI by " + web + " for the xTB program", "Welcome to the Tessora program.",
                        "This application allows you to easily set up, run, and monitor calculations with the xTB "
                        "program.",
                        "Important:", "By using this program, you agree to the following rules:", "following page",
                        "Version info:", "Version: " + QString::fromLatin1(AppInfo::version),
                        "Version date: " + QString::fromLatin1(AppInfo::versionDate),
                        "Version notice: " + QString::fromLatin1(AppInfo::versionNotice),
                        "Authors: " + QString::fromLatin1(AppInfo::authorNames),
                        "Emails: " + QString::fromLatin1(AppInfo::authorEmails[0]) + " | " +
                            QString::fromLatin1(AppInfo::authorEmails[1]),
                        QString::fromLatin1(AppInfo::contactEmail), QString::fromLatin1(AppInfo::paperDoiUrl)} +
            patronAndSites);
    QTest::newRow("About > How to cite")
        << "actionHow_to_cite"
        << "CitationsDialog"
        << "Instructions for citations" << QRect(100, 100, 1200, 500)
        << (QStringList{"GUI for the xTB program by " + web, "Instructions for Citations",
                        "If you are visualizing molecular structures with this GUI, be sure to consult the following "
                        "page to learn how to properly cite Jmol.",
                        QString::fromLatin1(AppInfo::xtbCitingUrl), QString::fromLatin1(AppInfo::paperTitle),
                        QString::fromLatin1(AppInfo::paperDoiUrl)} +
            patronAndSites);
}

void TestInfoDialogs::opensFromItsMenuEntry()
{
    QFETCH(QString, action);
    QFETCH(QString, className);
    QFETCH(QString, title);
    QFETCH(QRect, geometry);
    QFETCH(QStringList, texts);

    // A fresh window for each row, destroyed when the function returns.
    TestSupport::Window w;
    auto *menuAction = w.mainWindow->findChild<QAction *>(action);
    // QVERIFY returns from the test on failure, so trigger() below is never called on a null
    // action.
    QVERIFY(menuAction);

    // Two openings: the second must be fresh, not the first one re-shown.
    for (int opening = 0; opening < 2; ++opening) {
        // A new record for each opening, so the second pass cannot pass on values left from the
        // first.
        auto seen = std::make_shared<Seen>();
        // Registered before trigger(), because the checks below read its results right after
        // trigger() returns and the dialog is gone by then.
        TestSupport::onNextModal([seen](QWidget *modal) {
            seen->opened = true;
            seen->className = QString::fromLatin1(modal->metaObject()->className());
            seen->title = modal->windowTitle();
            seen->geometry = modal->geometry();
            // Counts as modal only if the dialog is both the application's active modal widget and
            // marked modal itself.
            seen->modal = QApplication::activeModalWidget() == modal && modal->isModal();
            auto *scrollArea = modal->findChild<QScrollArea *>();
            seen->resizableScrollArea = scrollArea && scrollArea->widgetResizable();
            if (QLabel *label = textLabel(modal)) {
                seen->wrapsAndOpensLinks =
                    label->wordWrap() && label->openExternalLinks() && label->textFormat() == Qt::RichText;
                // A throwaway QTextDocument strips the markup. For example, the label's "&amp;"
                // becomes "&" in plainText.
                QTextDocument document;
                document.setHtml(label->text());
                seen->plainText = document.toPlainText();
            }
            modal->resize(400, 300); // must not carry over to the next opening
            // Rejecting closes the dialog, which lets trigger() return. The cast assumes the
            // caught widget is a QDialog.
            qobject_cast<QDialog *>(modal)->reject();
        });
        menuAction->trigger();

        QVERIFY(seen->opened);
        QCOMPARE(seen->className, className);
        QCOMPARE(seen->title, title);
        // The geometry is read at the moment of opening. Since the callback resized the first
        // dialog to 400x300, a match here on the second pass shows that size was not kept.
        QCOMPARE(seen->geometry, geometry);
        QVERIFY(seen->modal);
        QVERIFY(seen->resizableScrollArea);
        QVERIFY(seen->wrapsAndOpensLinks);
        // Each phrase is checked on its own, and QVERIFY2 prints the phrase that is missing.
        for (const QString &text : texts)
            QVERIFY2(seen->plainText.contains(text), qPrintable(text));
        // Discarded once closed.
        for (QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QDialog *>(widget));
    }
}

// Columns: which dialog, the start of a phrase to find, its expected point size after rounding,
// and whether it is bold. Only a prefix is needed; for example, "In general, there are three" is
// enough to find its paragraph.
void TestInfoDialogs::paragraphFormats_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");

    QTest::newRow("instructions: title") << "instructions"
                                         << "GUI for the xTB Program by " << 12 << true;
    QTest::newRow("instructions: short heading") << "instructions"
                                                 << "Short Instructions for Using Tessora" << 12 << true;
    QTest::newRow("instructions: three steps") << "instructions"
                                               << "In general, there are three" << 10 << false;
    QTest::newRow("instructions: detailed heading") << "instructions"
                                                    << "Somewhat More Detailed Instructions" << 12 << true;
    QTest::newRow("instructions: section heading") << "instructions"
                                                   << "Step 3: Naming the Job" << 10 << true;
    QTest::newRow("instructions: section body") << "instructions"
                                                << "Every job needs its own name" << 10 << false;
    QTest::newRow("instructions: citation") << "instructions" << AppInfo::paperAuthors << 11 << false;
    QTest::newRow("instructions: further papers") << "instructions"
                                                  << "Two further papers" << 10 << true;
    QTest::newRow("instructions: patron") << "instructions" << AppInfo::patronUrl << 12 << true;
    QTest::newRow("instructions: web sites") << "instructions"
                                             << "Feel free to visit the following websites as well:" << 10 << false;

    QTest::newRow("citations: title") << "citations"
                                      << "GUI for the xTB program by " << 10 << true;
    QTest::newRow("citations: heading") << "citations"
                                        << "Instructions for Citations" << 10 << true;
    QTest::newRow("citations: jmol") << "citations"
                                     << "be sure to consult" << 10 << false;
    QTest::newRow("citations: citation") << "citations" << AppInfo::paperAuthors << 11 << false;
    QTest::newRow("citations: further papers") << "citations"
                                               << "Two further papers" << 10 << true;
    QTest::newRow("citations: patron") << "citations" << AppInfo::patronUrl << 12 << true;

    QTest::newRow("about: title") << "about"
                                  << "GUI by " << 11 << true;
    QTest::newRow("about: welcome") << "about"
                                    << "Welcome to the Tessora program." << 10 << false;
    QTest::newRow("about: important") << "about"
                                      << "Important:" << 10 << true;
    // document.find returns the first case-sensitive occurrence, so the first "free" in the About
    // text is the run that gets checked.
    QTest::newRow("about: free") << "about"
                                 << "free" << 10 << true;
    QTest::newRow("about: non-commercial") << "about"
                                           << "non-commercial" << 10 << true;
    QTest::newRow("about: version info") << "about"
                                         << "Version info:" << 10 << true;
    QTest::newRow("about: version") << "about"
                                    << "Version: " << 10 << false;
    QTest::newRow("about: patron") << "about" << AppInfo::patronUrl << 10 << true;
}

// The dialogs are built directly, without a window or menu. Each dialog is destroyed at the end of
// its branch; only the copied HTML is kept.
void TestInfoDialogs::paragraphFormats()
{
    QFETCH(QString, dialog);
    QFETCH(QString, text);
    QFETCH(int, points);
    QFETCH(bool, bold);

    QString source;
    // Any key other than "instructions" or "citations" falls through to the About dialog.
    if (dialog == QLatin1String("instructions")) {
        InstructionsDialog d;
        source = html(d);
    } else if (dialog == QLatin1String("citations")) {
        CitationsDialog d;
        source = html(d);
    } else {
        NorvessaOnlineDialog d;
        source = html(d);
    }
    QTextDocument document;
    document.setHtml(source);
    // The search starts at position 0 and is case-sensitive. A null cursor means the phrase is
    // absent.
    const QTextCursor found = document.find(text, 0, QTextDocument::FindCaseSensitively);
    QVERIFY2(!found.isNull(), qPrintable(text));
    // The format of the found run's last character.
    const QTextCharFormat format = found.charFormat();
    // fontPointSize is a qreal and is rounded before comparing. For example, 9.75 becomes 10 and
    // 11.5 becomes 12.
    QCOMPARE(qRound(format.fontPointSize()), points);
    // Bold here means any weight above Normal, so DemiBold would also count as bold.
    QCOMPARE(format.fontWeight() > QFont::Normal, bold);
}

void TestInfoDialogs::imagesLoadFromTheResources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Resource paths may contain spaces. Sizes are in pixels.
    QTest::newRow("program badge") << ":/newPrefix/TESSORA for APP.png" << QSize(65, 67);
    QTest::newRow("makers' emblem") << ":/newPrefix/Figure 1 - Norvessa logo for Tessora22.png" << QSize(91, 67);
}

void TestInfoDialogs::imagesLoadFromTheResources()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // Registers the resources before the reader opens a ":/" path.
    TestSupport::initResources();
    QImageReader reader(path);
    // The reader must detect PNG data before reading.
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // The pictures must keep transparency and load as 32-bit images.
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);
}

// QTEST_MAIN creates the application object and runs each private slot. The .moc include supplies
// the meta-object code for the Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestInfoDialogs)
#include "tst_infodialogs.moc"
