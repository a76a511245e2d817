#include <QEvent>
#include <QWidget>
#include <QtTest>

#include "app/firstpaint.h"

// Work that waits for the window's first paint (the take-up of earlier jobs).
class TestFirstPaint : public QObject
{
    Q_OBJECT

private slots:
    void workComesAfterThePaint_data();
    void workComesAfterThePaint();
};

namespace {

// Notes the paints a widget gets, in order with the work.
class PaintLog : public QObject
{
public:
    QStringList *log = nullptr;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            *log << QStringLiteral("paint");
        return false;
    }
};

} // namespace

void TestFirstPaint::workComesAfterThePaint_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("shown window") << true << QStringList{"paint", "work"};
    QTest::newRow("window never shown") << false << QStringList{"work"};
}

void TestFirstPaint::workComesAfterThePaint()
{
    QFETCH(bool, shown);
    QFETCH(QStringList, expected);
    QWidget window;
    window.resize(200, 100);
    QStringList log;
    PaintLog paints;
    paints.log = &log;
    window.installEventFilter(&paints);
    int runs = 0;
    afterFirstPaint(&window, [&] {
        log << QStringLiteral("work");
        ++runs;
    });
    if (shown)
        window.show();
    QTRY_VERIFY(log.contains(QStringLiteral("work")));
    // Later paints and the fallback wait do not run it again.
    window.update();
    QTest::qWait(3500);
    QCOMPARE(runs, 1);
    QCOMPARE(log.mid(0, expected.size()), expected);
}

QTEST_MAIN(TestFirstPaint)
#include "tst_firstpaint.moc"
