#include <QtTest>

#include "app/mainwindow.h"
#include "testsupport.h"

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() { TestSupport::Window w; QVERIFY(w.ui->tabWidget); }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
