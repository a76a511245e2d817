#include <QtTest>

#include <QLabel>
#include <QLineEdit>

#include "app/mainwindow.h"
#include "testsupport.h"

namespace {

const QRegularExpression percentText(QStringLiteral("^\\d{1,3}%$"));

} // namespace

// The readouts' arithmetic and the machine's figures are tested with the
// sampler itself; here the window's timers and fields drive it.
class TestResourceMonitor : public QObject
{
    Q_OBJECT
private slots:
    void readoutsInTheWindow();
};

void TestResourceMonitor::readoutsInTheWindow()
{
    TestSupport::Window w;
    Ui_MainWindow &ui = *w.ui;
    // Empty until the first tick.
    QCOMPARE(ui.label_48->text(), QString());
    QCOMPARE(ui.label_49->text(), QString());
    QCOMPARE(ui.label_50->text(), QString());

    // The widest reading fits the 47-pixel label in a desktop's usual 10-point
    // font (the headless platform's own default is larger than any desktop's).
    const QFont desktopFont(ui.label_48->font().family(), 10);
    QVERIFY(QFontMetrics(desktopFont).horizontalAdvance(QStringLiteral("100%")) <= ui.label_48->width());

    // The timers drive the labels.
    QTRY_VERIFY(percentText.match(ui.label_48->text()).hasMatch());
    QTRY_VERIFY(percentText.match(ui.label_49->text()).hasMatch());
    QTRY_COMPARE(ui.label_50->text(), QStringLiteral("N/A"));

    // The HDD readout follows the full-path field, typed or filled.
    QTemporaryDir dir;
    ui.lineEdit_18->setText(dir.filePath(QStringLiteral("mol.xyz")));
    QTRY_VERIFY(percentText.match(ui.label_50->text()).hasMatch());
    ui.lineEdit_18->setText(QStringLiteral("/proc/version"));
    QTRY_COMPARE(ui.label_50->text(), QStringLiteral("N/A"));
    ui.lineEdit_18->setText(dir.path());
    QTRY_VERIFY(percentText.match(ui.label_50->text()).hasMatch());
    ui.lineEdit_18->clear();
    QTRY_COMPARE(ui.label_50->text(), QStringLiteral("N/A"));
}

QTEST_MAIN(TestResourceMonitor)
#include "tst_resourcemonitor.moc"
