/*
 * Tests the main window's built form against fixed expectations: where named controls sit and what
 * their parents are, frame styles, captions, menus, combo items, start-up values, and which
 * checkboxes enable which frames. init builds a new TestSupport::Window before every test slot and
 * cleanup destroys it, so no slot sees another's changes. Most data rows are keyed by object name
 * through the data tag. The helpers in the anonymous namespace measure the shown window.
 * cutCaptions compares each caption's font metrics with the room the control's style gives it.
 * cutOffControls walks each visible control's parent chain and reports the first container that
 * clips it.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTextEdit>

#include "app/appfont.h"
#include "app/mainwindow.h"
#include "setup/commandbuilder.h"
#include "testsupport.h"

namespace {

// Item texts in index order, so comparisons check both content and order.
QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Tries label, then button, then line edit. Any other kind returns a fixed marker text, so a
// control of the wrong kind fails the comparison with a visible value.
QString textOf(const QWidget *widget)
{
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QStringLiteral("<no text>");
}

// Where a control draws its caption: a label its contents rectangle, a button
// or box the contents area its style gives it beside the frame or indicator.
QRect captionRoom(const QWidget *w)
{
    // contentsRect already excludes the frame; the label's margin is then removed from all four
    // sides.
    if (auto *label = qobject_cast<const QLabel *>(w))
        return label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    // Push buttons use the default element. Check and radio boxes use their own contents element,
    // which leaves out the indicator, so the caption's room excludes the box or circle.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox *>(w))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(w))
        element = QStyle::SE_RadioButtonContents;
    // subElementRect needs the widget's state and its caption, so the option is filled from both.
    QStyleOptionButton option;
    option.initFrom(w);
    // Safe only because callers pass labels or QAbstractButtons; anything else not a label is
    // treated as a button here.
    option.text = static_cast<const QAbstractButton *>(w)->text();
    return w->style()->subElementRect(element, &option, w);
}

// Every caption of the window that its control cannot show whole, measured
// in the font the control draws with.
QStringList cutCaptions(const QMainWindow &window, const QTabWidget &tabs)
{
    QStringList cut;
    // A caption is cut if it is too wide or too tall for its room. A report reads, for example,
    // label_9 "Monitor output" needs 95x16, has 90x16.
    auto check = [&cut](const QString &name, const QFontMetrics &metrics, const QString &text, const QRect &room) {
        const int width = metrics.horizontalAdvance(text);
        if (width > room.width() || metrics.height() > room.height())
            cut << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                       .arg(name, text)
                       .arg(width)
                       .arg(metrics.height())
                       .arg(room.width())
                       .arg(room.height());
    };
    for (QWidget *w : window.findChildren<QWidget *>()) {
        QString text;
        // Rich-text labels are skipped: either rich text is set explicitly, or the text format is
        // automatic and the text looks like rich text.
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // The images and the link are rich text; their room is the images' own size.
            if (label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                continue;
            text = label->text();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
        }
        // Controls with empty text, such as image holders, are not measured.
        if (!text.isEmpty())
            check(w->objectName(), w->fontMetrics(), text, captionRoom(w));
    }
    // Tab captions belong to the tab bar, not to child widgets, so each tab is measured
    // separately.
    const QTabBar *bar = tabs.tabBar();
    // The style's horizontal tab padding is taken off the room, since the text cannot use it.
    const int padding = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        // Only the part of a tab inside the bar counts. For a tab at x=500 and 120 wide in a bar
        // 560 wide, 60 pixels are visible; with a padding of 12, the room is 48.
        const int visible = qMin(tab.width(), bar->width() - tab.x());
        check(QStringLiteral("tab %1").arg(i), bar->fontMetrics(), bar->tabText(i),
              QRect(0, 0, visible - padding, tab.height()));
    }
    return cut;
}

// Every control that its page, the panel or a frame around it cuts off, at
// the window's size: a control there cannot be seen or used whole, and no
// scroll bar brings it back. A frame may hide a control's outer pixel (the
// fix-type combo box reaches one pixel past its frame), nothing more.
QStringList cutOffControls(QWidget *top)
{
    // Tolerance in pixels for frames and pages; the window's own rectangle gets none.
    const int edge = 1;
    QStringList cut;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        // Only these control kinds are checked. Frames and plain widgets serve only as containers.
        if (!qobject_cast<QLabel *>(w) && !qobject_cast<QAbstractButton *>(w) && !qobject_cast<QComboBox *>(w) &&
            !qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractScrollArea *>(w))
            continue;
        bool hidden = false;
        // A control is skipped if it, or any container between it and top, was explicitly hidden;
        // top itself is not looked at.
        for (QWidget *a = w; a != top; a = a->parentWidget())
            hidden = hidden || a->isHidden();
        if (hidden)
            continue;
        // The control's rectangle in top's coordinates, so it can be compared with every ancestor.
        const QRect area(w->mapTo(top, QPoint()), w->size());
        // Walks outward from the direct parent and reports only the first container that does not
        // hold the control, then stops. The loop needs top to be an ancestor of w.
        for (QWidget *a = w->parentWidget();; a = a->parentWidget()) {
            // Containers grow by the edge on each side. A control at x=-1 in a frame at x=0
            // therefore passes, but x=-2 is reported.
            const QRect room = a == top ? top->rect()
                                        : QRect(a->mapTo(top, QPoint()), a->size()).adjusted(-edge, -edge, edge, edge);
            if (!room.contains(area)) {
                cut << QStringLiteral("%1 (cut by %2)").arg(w->objectName(), a->objectName());
                break;
            }
            if (a == top)
                break;
        }
    }
    return cut;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // A fresh window for every test slot.
    void init() { m_window = std::make_unique<TestSupport::Window>(); }
    void cleanup() { m_window.reset(); }

    void controlGeometry_data();
    void controlGeometry();
    void controlTexts_data();
    void controlTexts();
    void captionsFit_data();
    void captionsFit();
    void controlsWithinReach();
    void mainAreaCreationOrder();
    void windowFrameAndMenus();
    void comboItemsAndInitialSelections();
    void startState();
    void enabledStatesAtStart();
    void enablingLinks_data();
    void enablingLinks();
    void nestedFramesNeedBothBoxes();
    void toolTips();
    void panelScrollsAndKeepsPositions();

private:
    // Recursive lookup by object name under the main window; null when no widget has that name.
    QWidget *widget(const char *name) const
    {
        return m_window->mainWindow->findChild<QWidget *>(QString::fromLatin1(name));
    }
    std::unique_ptr<TestSupport::Window> m_window;
};

// Each row's tag is an object name. Columns: the exact class, the direct parent's object name, and
// the geometry in that parent's coordinates.
void TestMainWindow::controlGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("textEdit_3") << "QTextEdit" << "frame_new" << QRect(996, 64, 511, 631);
    QTest::newRow("label") << "QLabel" << "frame_new" << QRect(6, 44, 111, 16);
    QTest::newRow("pushButton_4") << "QPushButton" << "frame_new" << QRect(130, 0, 111, 28);
    QTest::newRow("label_9") << "QLabel" << "frame_new" << QRect(996, 44, 101, 16);
    QTest::newRow("pushButton") << "QPushButton" << "frame_new" << QRect(7, 0, 93, 28);
    QTest::newRow("tabWidget") << "QTabWidget" << "frame_new" << QRect(426, 44, 561, 321);
    QTest::newRow("label_4") << "QLabel" << "frame_new" << QRect(546, 4, 331, 31);
    QTest::newRow("listWidget") << "QListWidget" << "frame_new" << QRect(6, 64, 411, 291);
    QTest::newRow("label_15") << "QLabel" << "frame_new" << QRect(446, 417, 181, 20);
    QTest::newRow("pushButton_3") << "QPushButton" << "frame_new" << QRect(549, 745, 93, 28);
    QTest::newRow("pushButton_5") << "QPushButton" << "frame_new" << QRect(745, 745, 93, 28);
    QTest::newRow("label_2") << "QLabel" << "frame_new" << QRect(6, 367, 81, 16);
    QTest::newRow("lineEdit_2") << "QLineEdit" << "frame_new" << QRect(326, 782, 701, 22);
    QTest::newRow("pushButton_2") << "QPushButton" << "frame_new" << QRect(646, 708, 93, 28);
    QTest::newRow("listWidget_2") << "QListWidget" << "frame_new" << QRect(6, 387, 411, 311);
    QTest::newRow("textEdit_5") << "QTextEdit" << "frame_new" << QRect(446, 437, 521, 261);
    QTest::newRow("frame_17") << "QFrame" << "frame_new" << QRect(6, 720, 181, 81);
    QTest::newRow("label_44") << "QLabel" << "frame_17" << QRect(40, 4, 111, 16);
    QTest::newRow("label_45") << "QLabel" << "frame_17" << QRect(40, 25, 41, 16);
    QTest::newRow("label_46") << "QLabel" << "frame_17" << QRect(40, 45, 41, 16);
    QTest::newRow("label_47") << "QLabel" << "frame_17" << QRect(40, 65, 41, 16);
    QTest::newRow("label_48") << "QLabel" << "frame_17" << QRect(80, 26, 47, 13);
    QTest::newRow("label_49") << "QLabel" << "frame_17" << QRect(80, 46, 47, 13);
    QTest::newRow("label_50") << "QLabel" << "frame_17" << QRect(80, 66, 47, 13);
    QTest::newRow("frame_9") << "QFrame" << "frame_new" << QRect(1066, 708, 441, 101);
    QTest::newRow("lineEdit_16") << "QLineEdit" << "frame_9" << QRect(170, 2, 271, 22);
    QTest::newRow("label_37") << "QLabel" << "frame_9" << QRect(40, 81, 121, 16);
    QTest::newRow("label_35") << "QLabel" << "frame_9" << QRect(40, 9, 71, 16);
    QTest::newRow("label_34") << "QLabel" << "frame_9" << QRect(40, 31, 121, 16);
    QTest::newRow("lineEdit_17") << "QLineEdit" << "frame_9" << QRect(170, 53, 271, 22);
    QTest::newRow("lineEdit_18") << "QLineEdit" << "frame_9" << QRect(170, 78, 271, 22);
    QTest::newRow("lineEdit_15") << "QLineEdit" << "frame_9" << QRect(170, 28, 271, 22);
    QTest::newRow("label_36") << "QLabel" << "frame_9" << QRect(40, 56, 121, 16);
    QTest::newRow("label_7") << "QLabel" << "frame_new" << QRect(446, 399, 91, 16);
    QTest::newRow("lineEdit") << "QLineEdit" << "frame_new" << QRect(526, 397, 441, 22);
    QTest::newRow("label_13") << "QLabel" << "frame_new" << QRect(226, 785, 91, 16);
    QTest::newRow("label_14") << "QLabel" << "frame_new" << QRect(526, 364, 331, 31);
    QTest::newRow("label_51") << "QLabel" << "frame_new" << QRect(450, 700, 71, 70);
    QTest::newRow("label_52") << "QLabel" << "frame_new" << QRect(330, 700, 101, 71);
    QTest::newRow("label_53") << "QLabel" << "frame_new" << QRect(554, 807, 271, 31);
    QTest::newRow("pushButton_6") << "QPushButton" << "frame_new" << QRect(270, 0, 141, 28);
    QTest::newRow("pushButton_7") << "QPushButton" << "frame_new" << QRect(647, 745, 93, 28);
    QTest::newRow("label_3") << "QLabel" << "frame_8" << QRect(10, 7, 91, 16);
    QTest::newRow("comboBox") << "QComboBox" << "frame_8" << QRect(110, 5, 331, 22);
    QTest::newRow("label_6") << "QLabel" << "frame_8" << QRect(10, 37, 91, 16);
    QTest::newRow("comboBox_2") << "QComboBox" << "frame_8" << QRect(110, 35, 331, 22);
    QTest::newRow("label_54") << "QLabel" << "frame_8" << QRect(10, 67, 121, 16);
    QTest::newRow("label_55") << "QLabel" << "frame_8" << QRect(140, 67, 85, 16);
    QTest::newRow("label_12") << "QLabel" << "frame_8" << QRect(10, 92, 191, 16);
    QTest::newRow("comboBox_6") << "QComboBox" << "frame_8" << QRect(210, 92, 81, 22);
    QTest::newRow("label_56") << "QLabel" << "frame_8" << QRect(300, 92, 71, 16);
    QTest::newRow("label_57") << "QLabel" << "frame_8" << QRect(380, 92, 71, 16);
    QTest::newRow("label_11") << "QLabel" << "frame_8" << QRect(10, 121, 91, 16);
    QTest::newRow("comboBox_5") << "QComboBox" << "frame_8" << QRect(110, 118, 81, 22);
    QTest::newRow("checkBox_10") << "QCheckBox" << "frame_8" << QRect(10, 145, 221, 21);
    QTest::newRow("checkBox") << "QCheckBox" << "frame_8" << QRect(10, 170, 121, 20);
    QTest::newRow("frame") << "QFrame" << "frame_8" << QRect(10, 190, 441, 61);
    QTest::newRow("label_21") << "QLabel" << "frame" << QRect(0, 8, 118, 22);
    QTest::newRow("comboBox_12") << "QComboBox" << "frame" << QRect(126, 8, 304, 22);
    QTest::newRow("label_20") << "QLabel" << "frame" << QRect(0, 34, 121, 22);
    QTest::newRow("comboBox_11") << "QComboBox" << "frame" << QRect(127, 36, 304, 22);
    QTest::newRow("label_31") << "QLabel" << "frame_8" << QRect(10, 259, 111, 16);
    QTest::newRow("lineEdit_6") << "QLineEdit" << "frame_8" << QRect(137, 255, 71, 22);
    QTest::newRow("checkBox_4") << "QCheckBox" << "frame_6" << QRect(5, 13, 171, 20);
    QTest::newRow("frame_4") << "QFrame" << "frame_6" << QRect(10, 42, 151, 221);
    QTest::newRow("checkBox_8") << "QCheckBox" << "frame_4" << QRect(6, 1, 141, 17);
    QTest::newRow("label_32") << "QLabel" << "frame_4" << QRect(5, 28, 81, 16);
    QTest::newRow("lineEdit_7") << "QLineEdit" << "frame_4" << QRect(80, 25, 61, 22);
    QTest::newRow("label_39") << "QLabel" << "frame_4" << QRect(5, 55, 81, 16);
    QTest::newRow("lineEdit_11") << "QLineEdit" << "frame_4" << QRect(80, 52, 61, 22);
    QTest::newRow("label_43") << "QLabel" << "frame_4" << QRect(5, 83, 81, 16);
    QTest::newRow("lineEdit_12") << "QLineEdit" << "frame_4" << QRect(80, 80, 61, 22);
    QTest::newRow("checkBox_20") << "QCheckBox" << "frame_4" << QRect(0, 100, 131, 20);
    QTest::newRow("frame_14") << "QFrame" << "frame_4" << QRect(0, 123, 131, 25);
    QTest::newRow("label_22") << "QLabel" << "frame_14" << QRect(0, 3, 61, 16);
    QTest::newRow("lineEdit_14") << "QLineEdit" << "frame_14" << QRect(60, 0, 61, 22);
    QTest::newRow("checkBox_18") << "QCheckBox" << "frame_4" << QRect(0, 149, 81, 20);
    QTest::newRow("checkBox_19") << "QCheckBox" << "frame_4" << QRect(0, 169, 141, 20);
    QTest::newRow("checkBox_28") << "QCheckBox" << "frame_4" << QRect(0, 190, 141, 20);
    QTest::newRow("checkBox_2") << "QCheckBox" << "frame_6" << QRect(179, 13, 141, 20);
    QTest::newRow("frame_2") << "QFrame" << "frame_6" << QRect(176, 50, 201, 221);
    QTest::newRow("label_18") << "QLabel" << "frame_2" << QRect(0, 4, 131, 16);
    QTest::newRow("comboBox_10") << "QComboBox" << "frame_2" << QRect(117, 4, 81, 22);
    QTest::newRow("label_17") << "QLabel" << "frame_2" << QRect(0, 34, 111, 16);
    QTest::newRow("comboBox_9") << "QComboBox" << "frame_2" << QRect(117, 32, 81, 22);
    QTest::newRow("label_19") << "QLabel" << "frame_2" << QRect(0, 62, 111, 16);
    QTest::newRow("lineEdit_4") << "QLineEdit" << "frame_2" << QRect(117, 60, 81, 22);
    QTest::newRow("label_41") << "QLabel" << "frame_2" << QRect(4, 90, 161, 16);
    QTest::newRow("frame_7") << "QFrame" << "frame_2" << QRect(0, 110, 201, 101);
    QTest::newRow("checkBox_7") << "QCheckBox" << "frame_7" << QRect(5, 0, 81, 20);
    QTest::newRow("frame_15") << "QFrame" << "frame_7" << QRect(5, 19, 191, 26);
    QTest::newRow("label_8") << "QLabel" << "frame_15" << QRect(0, 5, 55, 16);
    QTest::newRow("comboBox_15") << "QComboBox" << "frame_15" << QRect(51, 3, 141, 22);
    QTest::newRow("checkBox_9") << "QCheckBox" << "frame_7" << QRect(5, 49, 81, 20);
    QTest::newRow("frame_16") << "QFrame" << "frame_7" << QRect(0, 75, 211, 26);
    QTest::newRow("label_40") << "QLabel" << "frame_16" << QRect(5, 3, 55, 16);
    QTest::newRow("comboBox_18") << "QComboBox" << "frame_16" << QRect(55, 0, 141, 22);
    QTest::newRow("checkBox_3") << "QCheckBox" << "frame_6" << QRect(386, 13, 91, 20);
    QTest::newRow("frame_3") << "QFrame" << "frame_6" << QRect(388, 42, 161, 241);
    QTest::newRow("checkBox_15") << "QCheckBox" << "frame_3" << QRect(0, 0, 141, 20);
    QTest::newRow("checkBox_16") << "QCheckBox" << "frame_3" << QRect(0, 20, 141, 20);
    QTest::newRow("checkBox_13") << "QCheckBox" << "frame_3" << QRect(0, 40, 141, 20);
    QTest::newRow("checkBox_17") << "QCheckBox" << "frame_3" << QRect(0, 60, 141, 20);
    QTest::newRow("checkBox_14") << "QCheckBox" << "frame_3" << QRect(0, 80, 141, 20);
    QTest::newRow("checkBox_21") << "QCheckBox" << "frame_3" << QRect(0, 100, 141, 16);
    QTest::newRow("checkBox_22") << "QCheckBox" << "frame_3" << QRect(0, 120, 141, 16);
    QTest::newRow("checkBox_23") << "QCheckBox" << "frame_3" << QRect(0, 140, 161, 16);
    QTest::newRow("checkBox_24") << "QCheckBox" << "frame_3" << QRect(0, 160, 141, 16);
    QTest::newRow("checkBox_25") << "QCheckBox" << "frame_3" << QRect(0, 180, 151, 16);
    QTest::newRow("checkBox_26") << "QCheckBox" << "frame_3" << QRect(0, 200, 151, 16);
    QTest::newRow("checkBox_27") << "QCheckBox" << "frame_3" << QRect(0, 220, 151, 16);
    QTest::newRow("label_5") << "QLabel" << "frame_5" << QRect(120, 4, 151, 16);
    QTest::newRow("comboBox_8") << "QComboBox" << "frame_5" << QRect(280, 3, 73, 22);
    QTest::newRow("label_42") << "QLabel" << "frame_5" << QRect(10, 210, 91, 16);
    QTest::newRow("frame_13") << "QFrame" << "frame_5" << QRect(11, 231, 101, 51);
    QTest::newRow("checkBox_5") << "QCheckBox" << "frame_13" << QRect(0, 0, 81, 20);
    QTest::newRow("checkBox_6") << "QCheckBox" << "frame_13" << QRect(0, 27, 81, 20);
    QTest::newRow("frame_10") << "QFrame" << "frame_5" << QRect(140, 224, 321, 71);
    QTest::newRow("frame_11") << "QFrame" << "frame_10" << QRect(2, 4, 311, 25);
    QTest::newRow("label_33") << "QLabel" << "frame_11" << QRect(10, 2, 111, 16);
    QTest::newRow("comboBox_13") << "QComboBox" << "frame_11" << QRect(142, 0, 131, 22);
    QTest::newRow("frame_12") << "QFrame" << "frame_10" << QRect(0, 30, 311, 31);
    QTest::newRow("label_38") << "QLabel" << "frame_12" << QRect(11, 6, 121, 16);
    QTest::newRow("comboBox_14") << "QComboBox" << "frame_12" << QRect(144, 2, 131, 22);
    QTest::newRow("frame_8") << "QFrame" << "tab" << QRect(30, 10, 471, 291);
    QTest::newRow("frame_6") << "QFrame" << "tab_2" << QRect(0, 10, 551, 281); // was y 20: its last box fell below the page
    QTest::newRow("frame_5") << "QFrame" << "tab_3" << QRect(20, 10, 481, 301);
    QTest::newRow("line") << "QFrame" << "frame_6" << QRect(152, 49, 20, 211);
    QTest::newRow("line_2") << "QFrame" << "frame_6" << QRect(372, 52, 20, 211);
    // A plain QWidget that holds a grid layout; only its class, parent and placement are checked
    // here.
    QTest::newRow("gridLayoutWidget") << "QWidget" << "frame_5" << QRect(68, 30, 361, 181);
}

void TestMainWindow::controlGeometry()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    // The data tag doubles as the object name to look up.
    QWidget *w = widget(QTest::currentDataTag());
    QVERIFY2(w, "control missing");
    // className gives the most derived class, so a subclass does not pass as its base.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    // Frame styles are checked only when the row expects exactly a QFrame; labels are QFrames too
    // but are skipped by the kind check. Names starting with "line" must be sunken vertical lines,
    // and every other frame a raised styled panel.
    if (auto *frame = qobject_cast<QFrame *>(w); frame && kind == QLatin1String("QFrame")) {
        const bool isLine = w->objectName().startsWith(QLatin1String("line"));
        QCOMPARE(frame->frameShape(), isLine ? QFrame::VLine : QFrame::StyledPanel);
        QCOMPARE(frame->frameShadow(), isLine ? QFrame::Sunken : QFrame::Raised);
    }
}

// One expected caption or start-up value per object name, read through textOf.
void TestMainWindow::controlTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("label") << "Loaded structures";
    QTest::newRow("pushButton_4") << "Remove structure";
    QTest::newRow("label_9") << "Monitor output";
    QTest::newRow("pushButton") << "Load structure";
    QTest::newRow("label_4") << "CALCULATION SETTINGS";
    QTest::newRow("label_15") << "Input file";
    QTest::newRow("pushButton_3") << "RUN JOB";
    QTest::newRow("pushButton_5") << "STOP JOB";
    QTest::newRow("label_2") << "Running jobs";
    QTest::newRow("pushButton_2") << "Load settings";
    QTest::newRow("label_44") << "Resource monitor";
    QTest::newRow("label_45") << "CPU:";
    QTest::newRow("label_46") << "RAM:";
    QTest::newRow("label_47") << "HDD:";
    QTest::newRow("lineEdit_16") << "job_1";
    QTest::newRow("label_37") << "Full path to structure";
    QTest::newRow("label_35") << "Job folder";
    QTest::newRow("label_34") << "Selected structure:";
    QTest::newRow("label_36") << "Path to structure";
    QTest::newRow("label_7") << "Job name";
    QTest::newRow("lineEdit") << "job_1";
    QTest::newRow("label_13") << "Final command";
    QTest::newRow("label_14") << "I/O settings";
    QTest::newRow("pushButton_6") << "Visualize with Jmol";
    QTest::newRow("pushButton_7") << "RUN BATCH";
    QTest::newRow("label_55") << "Closed Shell";
    QTest::newRow("label_57") << "Singlet";
    QTest::newRow("checkBox_10") << "Request spin polarized calculation";
    QTest::newRow("checkBox") << "Use solvent";
    QTest::newRow("checkBox_4") << "SCC and file generation";
    QTest::newRow("checkBox_8") << "Calculate gradients";
    QTest::newRow("lineEdit_7") << "1";
    QTest::newRow("lineEdit_11") << "250";
    QTest::newRow("lineEdit_12") << "300";
    QTest::newRow("checkBox_20") << "Density cube";
    QTest::newRow("lineEdit_14") << "0.2";
    QTest::newRow("checkBox_18") << "Molden";
    QTest::newRow("checkBox_19") << "ESP and COSMO";
    QTest::newRow("checkBox_28") << "Spin density cube";
    QTest::newRow("checkBox_2") << "Optimization details";
    QTest::newRow("lineEdit_4") << "200";
    QTest::newRow("checkBox_7") << "Fix";
    QTest::newRow("checkBox_9") << "Constrain";
    QTest::newRow("checkBox_3") << "Properties";
    QTest::newRow("checkBox_15") << "Ionization Potential";
    QTest::newRow("checkBox_16") << "Electron Affinity";
    QTest::newRow("checkBox_13") << "Electrophilicity";
    QTest::newRow("checkBox_17") << "Fukui indexes";
    QTest::newRow("checkBox_14") << "ESP charges";
    QTest::newRow("checkBox_21") << "Dipole moments";
    QTest::newRow("checkBox_22") << "Mulliken populatin";
    QTest::newRow("checkBox_23") << "Shift to center of mass";
    QTest::newRow("checkBox_24") << "Wiberg bond order";
    QTest::newRow("checkBox_25") << "Localization of orbitals";
    QTest::newRow("checkBox_26") << "FOD calculation";
    QTest::newRow("checkBox_27") << "Spin population";
    QTest::newRow("checkBox_5") << "Constrain";
    QTest::newRow("checkBox_6") << "Confine";
    QTest::newRow("label_25") << "Temperature";
    QTest::newRow("label_24") << "Restart";
    QTest::newRow("lineEdit_8") << "298.15";
    QTest::newRow("label_26") << "Time [ps]";
    QTest::newRow("label_16") << "H atoms mass";
    QTest::newRow("lineEdit_9") << "1000";
    QTest::newRow("lineEdit_5") << "4";
    QTest::newRow("label_10") << "Dump [fs]";
    QTest::newRow("label_27") << "xTB accuracy";
    QTest::newRow("lineEdit_3") << "1000";
    QTest::newRow("lineEdit_10") << "2.0";
    QTest::newRow("label_30") << "Step [fs]";
    QTest::newRow("label_28") << "SHAKE";
    QTest::newRow("lineEdit_13") << "2";
    QTest::newRow("label_23") << "NVT";
    QTest::newRow("label_29") << "Write velocities";
}

void TestMainWindow::controlTexts()
{
    QFETCH(QString, text);
    QWidget *w = widget(QTest::currentDataTag());
    QVERIFY(w);
    QCOMPARE(textOf(w), text);
}

void TestMainWindow::captionsFit_data()
{
    QTest::addColumn<QStringList>("families");
    // An empty family list keeps the application font as it is; the second row switches the whole
    // window to a fallback family.
    QTest::newRow("application font") << QStringList();
    QTest::newRow("fallback family") << QStringList({"Arimo"});
}

void TestMainWindow::captionsFit()
{
    QFETCH(QStringList, families);
    QMainWindow &mw = *m_window->mainWindow;
    if (!families.isEmpty()) {
        QFont font = applicationFont();
        font.setFamilies(families);
        // QFontInfo gives the family actually resolved. A different name means the requested
        // family is absent, and the row is skipped.
        if (QFontInfo(font).family() != families.first())
            QSKIP("family not installed");
        // Widgets without a font of their own inherit this one.
        mw.setFont(font);
    }
    // The readouts are measured with real values.
    m_window->ui->update_cpu_usage();
    m_window->ui->update_ram_usage();
    m_window->ui->update_hdd_usage();
    // Geometry and style sub-rectangles are final only once the window is shown and exposed.
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    // Logs the family and pixel size in use, to help read a failing report.
    qInfo("font in use: %s, %d px", qPrintable(QFontInfo(m_window->ui->label->font()).family()),
          QFontInfo(m_window->ui->label->font()).pixelSize());
    const QStringList cut = cutCaptions(mw, *m_window->ui->tabWidget);
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut text: ") + cut.join(QStringLiteral("; "))));
}

void TestMainWindow::controlsWithinReach()
{
    Ui_MainWindow &ui = *m_window->ui;
    QMainWindow &mw = *m_window->mainWindow;
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    // The main area is checked once. Each settings page is made current first, because a page that
    // is not current counts as hidden and would be skipped.
    QStringList cut = cutOffControls(ui.frame_new);
    for (QWidget *page : {ui.tab, ui.tab_2, ui.tab_3}) {
        // Pages are sized when shown; the MD page is disabled, not hidden.
        ui.tabWidget->setCurrentWidget(page);
        // Checks that switching also works for the disabled MD page, so its controls are really
        // measured.
        QCOMPARE(ui.tabWidget->currentWidget(), page);
        cut << cutOffControls(page);
    }
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("out of reach: ") + cut.join(QStringLiteral("; "))));
}

void TestMainWindow::mainAreaCreationOrder()
{
    QStringList names;
    // children() lists objects in creation order, so this fixes the order in which the controls
    // were made. Non-widget children are filtered out.
    for (QObject *child : m_window->ui->frame_new->children())
        if (child->isWidgetType())
            names << child->objectName();
    const QStringList expected = {
        "textEdit_3",  "label",       "pushButton_4", "label_9",     "pushButton",   "tabWidget",   "label_4",
        "listWidget",  "label_15",    "pushButton_3", "pushButton_5", "label_2",     "lineEdit_2",  "pushButton_2",
        "listWidget_2", "textEdit_5", "frame_17",     "frame_9",     "label_7",      "lineEdit",    "label_13",
        "label_14",    "label_51",    "label_52",     "label_53",    "pushButton_6", "pushButton_7"};
    QCOMPARE(names, expected);
    QStringList inIoFrame;
    // Not filtered, so any non-widget child of this frame would also show up and fail the
    // comparison.
    for (QObject *child : m_window->ui->frame_9->children())
        inIoFrame << child->objectName();
    QCOMPARE(inIoFrame, QStringList({"lineEdit_16", "label_37", "label_35", "label_34", "lineEdit_17", "lineEdit_18",
                                     "lineEdit_15", "label_36"}));
}

void TestMainWindow::windowFrameAndMenus()
{
    Ui_MainWindow &ui = *m_window->ui;
    QMainWindow &mw = *m_window->mainWindow;
    QCOMPARE(mw.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(mw.size(), QSize(1600, 931));
    QVERIFY(mw.windowTitle().startsWith(QLatin1String("Tessora by ")));
    // The text after the 11-character prefix checked above; the About menu's first entry must show
    // the same text.
    const QString address = mw.windowTitle().mid(11);
    QVERIFY(!address.isEmpty());
    QCOMPARE(mw.centralWidget(), ui.centralwidget);
    QCOMPARE(ui.scrollArea->widget(), ui.scrollAreaWidgetContents);
    QVERIFY(ui.scrollArea->widgetResizable());
    QCOMPARE(ui.frame_new->minimumSize(), QSize(1530, 800));
    QCOMPARE(ui.frame_new->frameShape(), QFrame::StyledPanel);
    QCOMPARE(ui.frame_new->frameShadow(), QFrame::Raised);
    QCOMPARE(ui.menubar->geometry(), QRect(0, 0, 1600, 26));
    QCOMPARE(mw.statusBar(), ui.statusbar);
    QVERIFY(ui.statusbar->currentMessage().isEmpty());

    QStringList menus;
    // The menu bar's actions carry the menu titles in display order.
    for (QAction *action : ui.menubar->actions())
        menus << action->text();
    // The job commands have a menu of their own, right after "File".
    QCOMPARE(menus, QStringList({"File", "Jobs", "About", "Help"}));
    // Lists each menu's entries as objectName=text, with "--" for separators, so order, names and
    // captions are checked together.
    auto entries = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("--") : action->objectName() + "=" + action->text());
        return texts;
    };
    QCOMPARE(entries(ui.menuFile),
             QStringList({"actionDefine_xtb_path=Define xtb path", "--", "actionDefine_Jmol_path=Define Jmol path"}));
    QCOMPARE(entries(ui.menuAbout),
             QStringList({"actionnorvessa_online=" + address, "--", "actionHow_to_cite=How to cite"}));
    QCOMPARE(entries(ui.menuHelp), QStringList({"actionInstructions=Instructions"}));
    QCOMPARE(entries(ui.menuJobs),
             QStringList({"actionRun_on_this_computer=Run on this computer",
                          "actionRun_on_SLURM_cluster=Run on SLURM cluster",
                          "actionRun_on_Grid_Engine_cluster=Run on Grid Engine cluster", "--",
                          "actionJob_settings=Job settings...", "--",
                          "actionConformer_search=Conformer search...", "actionScan=Scan...", "--", "actionSave_preset=Save settings as preset...", "actionPresets=Presets",
                          "actionNotifications=Notify when jobs end", "--",
                          "actionJob_history=Job history..."}));
    // These actions must be owned by the main window itself.
    for (QAction *action : {ui.actionDefine_xtb_path, ui.actionDefine_Jmol_path, ui.actionnorvessa_online,
                            ui.actionHow_to_cite, ui.actionInstructions})
        QCOMPARE(action->parent(), &mw);

    for (QLabel *heading : {ui.label_4, ui.label_14}) {
        QCOMPARE(heading->font().pointSize(), 12);
        // Weight 75 is bold on Qt 5's scale; Qt 6 counts the same weight as 700.
        QCOMPARE(int(heading->font().weight()), int(QFont::Bold));
        QCOMPARE(heading->alignment(), Qt::AlignCenter);
    }
    // The area's other labels keep the default font; only the two headings are enlarged.
    QCOMPARE(ui.label->font(), QFont());
    QCOMPARE(ui.listWidget->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(ui.listWidget_2->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(ui.tabWidget->tabPosition(), QTabWidget::North);
    QCOMPARE(ui.tabWidget->tabShape(), QTabWidget::Triangular);
    QCOMPARE(ui.tabWidget->tabText(0), QStringLiteral("General settings"));
    QCOMPARE(ui.tabWidget->tabText(1), QStringLiteral("QM settings"));
    QCOMPARE(ui.tabWidget->tabText(2), QStringLiteral("MD settings"));
    // Spot checks of the grid layout: row 4, column 3 and the top-left cell hold the expected
    // widgets, and the layout adds no margins.
    QCOMPARE(ui.gridLayout->itemAtPosition(4, 3)->widget(), static_cast<QWidget *>(ui.comboBox_7));
    QCOMPARE(ui.gridLayout->itemAtPosition(0, 0)->widget(), static_cast<QWidget *>(ui.label_25));
    QCOMPARE(ui.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));
}

void TestMainWindow::comboItemsAndInitialSelections()
{
    Ui_MainWindow &ui = *m_window->ui;
    // A combo box, its items in order, and its selected index at start.
    struct Expect
    {
        QComboBox *combo;
        QStringList items;
        int current;
    };
    const QList<Expect> expectations = {
        {ui.comboBox,
         {"Single Point Energy calculations", "Geometrical optimization", "Frequency calculations",
          "Optimization + Frequencies", "MD simulation"},
         0},
        {ui.comboBox_2, {"GFN1-xTB", "GFN2-xTB", "GFN0-xTB", "GFN-FF"}, 1},
        {ui.comboBox_6, {"0", "1", "2", "3", "4", "5"}, 0},
        {ui.comboBox_5, {"4", "3", "2", "1", "0", "-1", "-2", "-3", "-4"}, 4},
        {ui.comboBox_12,
         {"Analytical Linearized Poisson-Boltzmann (ALPB)", "Generalized Born with SASA model (GBSA)"},
         0},
        {ui.comboBox_11,
         {"Water", "Acetone", "Acetonitrile", "Aniline", "Benzaldehyde", "Benzene", QString::fromUtf8("CH₂Cl₂"),
          QString::fromUtf8("CHCl₃"), QString::fromUtf8("CS₂"), "Dioxane", "DMF", "DMSO", "Ether", "Ethylacetate",
          "Furane", "Hexadecane", "Hexane", "Methanol", "Nitromethane", "Octanol", "Octanol (wet)", "Phenol",
          "Toluene", "THF"},
         0},
        {ui.comboBox_10, {"ANCopt", "L-ANCopt", "FIRE"}, 0},
        {ui.comboBox_9, {"crude", "sloppy", "loose", "lax", "normal", "tight", "vtight", "extreeme"}, 4},
        {ui.comboBox_15, {"atoms", "elements", "atoms & elements"}, 0},
        {ui.comboBox_18, {"atoms & elements", "internal coordinates"}, 0},
        {ui.comboBox_8, {"Yes", "No"}, 1},
        {ui.comboBox_4, {"true", "false"}, 1},
        {ui.comboBox_16, {"Off", "Only X-H", "All bonds"}, 2},
        {ui.comboBox_3, {"true", "false"}, 0},
        {ui.comboBox_7, {"true", "false"}, 1},
        {ui.comboBox_13, {"atoms", "elements", "atoms & elements", "internal coordinates"}, 0},
        {ui.comboBox_14, {"sphere", "ellipsoid"}, 0},
    };
    for (const Expect &e : expectations) {
        QCOMPARE(itemTexts(e.combo), e.items);
        // Selections are checked by index; for example, comboBox_5 starts at index 4, the item
        // "0".
        QCOMPARE(e.combo->currentIndex(), e.current);
        // No list may be editable, so only the listed items can be chosen.
        QVERIFY(!e.combo->isEditable());
    }
    QCOMPARE(ui.comboBox_11->itemText(6).at(2), QChar(0x2082)); // subscript two, not a digit
    // The command line's --alpb/--gbsa accept the form's solvents, no more and no fewer.
    QCOMPARE(itemTexts(ui.comboBox_11), CommandBuilder::solvents());
}

void TestMainWindow::startState()
{
    Ui_MainWindow &ui = *m_window->ui;
    for (QLineEdit *edit : {ui.lineEdit_15, ui.lineEdit_17, ui.lineEdit_18, ui.lineEdit_2, ui.lineEdit_6})
        QVERIFY(edit->text().isEmpty());
    for (QLineEdit *edit : m_window->mainWindow->findChildren<QLineEdit *>()) {
        QVERIFY(!edit->isReadOnly());
        QVERIFY(!edit->validator());
        // 32767 is QLineEdit's default, so no field has a length limit set.
        QCOMPARE(edit->maxLength(), 32767);
    }
    QVERIFY(ui.textEdit_5->toPlainText().isEmpty());
    QVERIFY(ui.textEdit_3->toPlainText().isEmpty());
    QVERIFY(!ui.textEdit_3->isReadOnly() && !ui.textEdit_5->isReadOnly());
    QCOMPARE(ui.listWidget->count(), 0);
    QCOMPARE(ui.listWidget_2->count(), 0);
    for (QLabel *readout : {ui.label_48, ui.label_49, ui.label_50})
        QVERIFY(readout->text().isEmpty());
    QCOMPARE(ui.tabWidget->currentIndex(), 0);
    for (QCheckBox *box : m_window->mainWindow->findChildren<QCheckBox *>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    QVERIFY(!ui.checkBox_10->isTristate());
    // No jobs are running at start.
    QCOMPARE(ui.process_ids.size(), std::size_t(0));
    QVERIFY(ui.job_monitor);
    // The job monitor exists but has no parent; update_timer has not been created yet.
    QVERIFY(!ui.job_monitor->parent());
    QVERIFY(!ui.update_timer);
    // The three readout timers are owned by the central widget, fire every 500 ms, and are already
    // running.
    for (QTimer *timer : {ui.cpu_timer, ui.ram_timer, ui.hdd_timer}) {
        QCOMPARE(timer->parent(), ui.centralwidget);
        QCOMPARE(timer->interval(), 500);
        QVERIFY(timer->isActive());
    }
}

void TestMainWindow::enabledStatesAtStart()
{
    Ui_MainWindow &ui = *m_window->ui;
    // isEnabledTo(parentWidget()) reads only the widget's own enabled flag, not its ancestors', so
    // nested frames are each checked for their own state.
    const QList<QWidget *> disabled = {ui.frame,    ui.frame_4,  ui.frame_14, ui.checkBox_2, ui.frame_2,
                                       ui.frame_15, ui.frame_16, ui.frame_3,  ui.frame_11,   ui.frame_12};
    for (QWidget *w : disabled)
        QVERIFY2(!w->isEnabledTo(w->parentWidget()), qPrintable(w->objectName()));
    QVERIFY(!ui.tabWidget->isTabEnabled(2));
    QVERIFY(ui.tabWidget->isTabEnabled(0) && ui.tabWidget->isTabEnabled(1));
    const QList<QWidget *> enabled = {ui.checkBox_10, ui.checkBox, ui.checkBox_4, ui.checkBox_3, ui.frame_7,
                                      ui.frame_13,    ui.frame_10, ui.comboBox,  ui.comboBox_2};
    for (QWidget *w : enabled)
        QVERIFY2(w->isEnabledTo(w->parentWidget()), qPrintable(w->objectName()));
    // No interlock or spin-state handler ran while the window was built.
    QCOMPARE(ui.label_55->text(), QStringLiteral("Closed Shell"));
    QCOMPARE(ui.label_57->text(), QStringLiteral("Singlet"));
    // The count shows the list has not been refilled since the window was built.
    QCOMPARE(ui.comboBox_6->count(), 6);
}

void TestMainWindow::enablingLinks_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("frame");
    // Each row pairs a checkbox with the frame it enables.
    QTest::newRow("use solvent") << "checkBox" << "frame";
    QTest::newRow("optimization details") << "checkBox_2" << "frame_2";
    QTest::newRow("properties") << "checkBox_3" << "frame_3";
    QTest::newRow("SCC") << "checkBox_4" << "frame_4";
    QTest::newRow("density cube") << "checkBox_20" << "frame_14";
    QTest::newRow("fix") << "checkBox_7" << "frame_15";
    QTest::newRow("constrain") << "checkBox_9" << "frame_16";
    QTest::newRow("MD constrain") << "checkBox_5" << "frame_11";
    QTest::newRow("confine") << "checkBox_6" << "frame_12";
}

void TestMainWindow::enablingLinks()
{
    QFETCH(QString, box);
    QFETCH(QString, frame);
    auto *check = m_window->mainWindow->findChild<QCheckBox *>(box);
    auto *target = m_window->mainWindow->findChild<QWidget *>(frame);
    QVERIFY(check && target);
    // Both directions are checked, starting from the unchecked state.
    check->setChecked(true);
    QVERIFY(target->isEnabledTo(target->parentWidget()));
    check->setChecked(false);
    QVERIFY(!target->isEnabledTo(target->parentWidget()));
}

// isEnabledTo(tab_2) counts every container up to the page. A field inside two frames is enabled
// only when both of their checkboxes are on.
void TestMainWindow::nestedFramesNeedBothBoxes()
{
    Ui_MainWindow &ui = *m_window->ui;
    ui.lineEdit_14->setText(QStringLiteral("0.5"));
    ui.checkBox_20->setChecked(true);
    QVERIFY(!ui.lineEdit_14->isEnabledTo(ui.tab_2)); // SCC frame still off
    ui.checkBox_4->setChecked(true);
    QVERIFY(ui.lineEdit_14->isEnabledTo(ui.tab_2));
    QVERIFY(ui.checkBox_8->isEnabledTo(ui.tab_2));
    ui.checkBox_4->setChecked(false);
    QVERIFY(!ui.lineEdit_14->isEnabledTo(ui.tab_2));
    // Turning the outer box off disables the field but keeps its own box checked and its text, so
    // turning it back on restores both.
    QVERIFY(ui.checkBox_20->isChecked());
    QCOMPARE(ui.lineEdit_14->text(), QStringLiteral("0.5"));
    ui.checkBox_4->setChecked(true);
    QVERIFY(ui.lineEdit_14->isEnabledTo(ui.tab_2));

    ui.checkBox_2->setEnabled(true); // as for an optimisation task
    ui.checkBox_2->setChecked(true);
    QVERIFY(ui.comboBox_9->isEnabledTo(ui.tab_2));
    QVERIFY(ui.checkBox_7->isEnabledTo(ui.tab_2) && ui.checkBox_9->isEnabledTo(ui.tab_2));
    // The fix and constrain settings stay off until their own boxes are checked, even with the
    // outer frame on.
    QVERIFY(!ui.comboBox_15->isEnabledTo(ui.tab_2) && !ui.comboBox_18->isEnabledTo(ui.tab_2));
    ui.checkBox_7->setChecked(true);
    QVERIFY(ui.comboBox_15->isEnabledTo(ui.tab_2));
}

void TestMainWindow::toolTips()
{
    Ui_MainWindow &ui = *m_window->ui;
    // Full texts are compared where no URL follows; tooltips that contain a URL are checked only
    // by their start.
    QCOMPARE(ui.checkBox_10->toolTip(),
             QStringLiteral("Enable spin-polarized (sp)GFNn-xTB calculations. \n Note: GFN1-xTB and GFN2-xTB use "
                            "restricted open-shell for open-shell systems, \n typically resulting in higher energy for "
                            "higher spin multiplicities. \n Use spin-polarized calculations to address this."));
    QVERIFY(ui.checkBox->toolTip().startsWith(
        QStringLiteral("Perform calculations taking into account solvent effects. \n Note: Not all solvents are "
                       "available for all methods. \n Consult the table at https://")));
    QCOMPARE(ui.checkBox_5->toolTip(),
             QStringLiteral("Use constraining potentials in MD simulations to maintain atomic distances close to "
                            "starting values, \n avoiding instabilities caused by exact fixing. \n Definition of "
                            "constraining potentials is also available via internal coordinates"));
    QVERIFY(ui.checkBox_6->toolTip().startsWith(
        QStringLiteral("In MD simulations with noncovalently interacting molecules, \n prevent molecular escape by "
                       "confining the system in a sphere or ellipsoid. \n See detailed guidance at ")));
    QVERIFY(ui.checkBox_6->toolTip().contains(QLatin1String("https://")));
}

void TestMainWindow::panelScrollsAndKeepsPositions()
{
    Ui_MainWindow &ui = *m_window->ui;
    QMainWindow &mw = *m_window->mainWindow;
    mw.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mw));
    // Smaller than the main area's 1530x800 minimum, so the scroll area must show both bars.
    mw.resize(900, 500);
    // QTRY_VERIFY keeps processing events until the relayout shows the bar, or times out.
    QTRY_VERIFY(ui.scrollArea->horizontalScrollBar()->isVisible());
    QVERIFY(ui.scrollArea->verticalScrollBar()->isVisible());
    // Scrolling does not move the controls: the run button keeps its place in the area.
    QCOMPARE(ui.pushButton_3->geometry(), QRect(549, 745, 93, 28));
    QCOMPARE(ui.frame_new->size().width(), 1530);
    // Larger than the minimum: the area grows past 1530 and the horizontal bar goes away, while
    // the controls keep their geometry.
    mw.resize(2000, 1200);
    QTRY_VERIFY(!ui.scrollArea->horizontalScrollBar()->isVisible());
    QVERIFY(ui.frame_new->width() > 1530);
    QCOMPARE(ui.pushButton_3->geometry(), QRect(549, 745, 93, 28));
    QCOMPARE(ui.textEdit_3->geometry(), QRect(996, 64, 511, 631));
}

// QTEST_MAIN creates the application object and runs each private slot. The .moc include supplies
// the meta-object code for the class declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
