#include "app/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app/appinfo.h"
#include "app/resourcesampler.h"
#include "app/trmainwindow.h"
#include "jobs/watcherpool.h"

namespace {

template <class W>
W *place(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QFrame *placeFrame(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *frame = place<QFrame>(parent, name, x, y, w, h);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

QComboBox *placeCombo(QWidget *parent, const char *name, int x, int y, int w, int h, int itemCount)
{
    auto *combo = place<QComboBox>(parent, name, x, y, w, h);
    for (int i = 0; i < itemCount; ++i)
        combo->addItem(QString());
    return combo;
}

template <class W>
W *gridCell(QWidget *parent, QGridLayout *grid, const char *name, int row, int column)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    grid->addWidget(widget, row, column, 1, 1);
    return widget;
}

QFont headingFont()
{
    QFont font;
    font.setPointSize(12);
    font.setBold(true);
    font.setWeight(75);
    return font;
}

void setItems(QComboBox *combo, std::initializer_list<const char *> texts)
{
    int index = 0;
    for (const char *text : texts)
        combo->setItemText(index++, trMainWindow(text));
}

} // namespace

Ui_MainWindow::Ui_MainWindow() = default;

Ui_MainWindow::~Ui_MainWindow()
{
    // Watchers outlive the window; they must not report to a deleted monitor.
    if (watchers)
        watchers->detachMonitor();
    delete job_monitor;
}

void Ui_MainWindow::setupUi(QMainWindow *MainWindow)
{
    mainWindow = MainWindow;
    if (MainWindow->objectName().isEmpty())
        MainWindow->setObjectName(QString::fromUtf8("MainWindow"));
    MainWindow->resize(1600, 931);

    centralwidget = new QWidget(MainWindow);
    centralwidget->setObjectName(QString::fromUtf8("centralwidget"));
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setObjectName(QString::fromUtf8("verticalLayout"));
    scrollArea = new QScrollArea(centralwidget);
    scrollArea->setObjectName(QString::fromUtf8("scrollArea"));
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QString::fromUtf8("scrollAreaWidgetContents"));
    scrollAreaWidgetContents->setGeometry(0, 0, 1576, 856);
    verticalLayout_2 = new QVBoxLayout(scrollAreaWidgetContents);
    verticalLayout_2->setObjectName(QString::fromUtf8("verticalLayout_2"));
    frame_new = new QFrame(scrollAreaWidgetContents);
    frame_new->setObjectName(QString::fromUtf8("frame_new"));
    frame_new->setMinimumSize(1530, 800);
    frame_new->setFrameShape(QFrame::StyledPanel);
    frame_new->setFrameShadow(QFrame::Raised);

    textEdit_3 = place<QTextEdit>(frame_new, "textEdit_3", 996, 64, 511, 631);
    label = place<QLabel>(frame_new, "label", 6, 44, 111, 16);
    pushButton_4 = place<QPushButton>(frame_new, "pushButton_4", 130, 0, 111, 28);
    label_9 = place<QLabel>(frame_new, "label_9", 996, 44, 101, 16);
    pushButton = place<QPushButton>(frame_new, "pushButton", 7, 0, 93, 28);
    tabWidget = place<QTabWidget>(frame_new, "tabWidget", 426, 44, 561, 321);
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setTabShape(QTabWidget::Triangular);

    // General settings page
    tab = new QWidget();
    tab->setObjectName(QString::fromUtf8("tab"));
    frame_8 = placeFrame(tab, "frame_8", 30, 10, 471, 291);
    label_3 = place<QLabel>(frame_8, "label_3", 10, 7, 91, 16);
    comboBox = placeCombo(frame_8, "comboBox", 110, 5, 331, 22, 5);
    label_6 = place<QLabel>(frame_8, "label_6", 10, 37, 91, 16);
    comboBox_2 = placeCombo(frame_8, "comboBox_2", 110, 35, 331, 22, 4);
    label_54 = place<QLabel>(frame_8, "label_54", 10, 67, 121, 16);
    label_55 = place<QLabel>(frame_8, "label_55", 140, 67, 85, 16);
    label_12 = place<QLabel>(frame_8, "label_12", 10, 92, 191, 16);
    comboBox_6 = placeCombo(frame_8, "comboBox_6", 210, 92, 81, 22, 6);
    label_56 = place<QLabel>(frame_8, "label_56", 300, 92, 71, 16);
    label_57 = place<QLabel>(frame_8, "label_57", 380, 92, 71, 16);
    label_11 = place<QLabel>(frame_8, "label_11", 10, 121, 91, 16);
    comboBox_5 = placeCombo(frame_8, "comboBox_5", 110, 118, 81, 22, 9);
    checkBox_10 = place<QCheckBox>(frame_8, "checkBox_10", 10, 145, 221, 21);
    checkBox_10->setTristate(false);
    checkBox = place<QCheckBox>(frame_8, "checkBox", 10, 170, 121, 20);
    frame = placeFrame(frame_8, "frame", 10, 190, 441, 61);
    frame->setEnabled(false);
    label_21 = place<QLabel>(frame, "label_21", 0, 8, 118, 22);
    comboBox_12 = placeCombo(frame, "comboBox_12", 126, 8, 304, 22, 2);
    label_20 = place<QLabel>(frame, "label_20", 0, 34, 121, 22);
    comboBox_11 = placeCombo(frame, "comboBox_11", 127, 36, 304, 22, 24);
    label_31 = place<QLabel>(frame_8, "label_31", 10, 259, 111, 16);
    lineEdit_6 = place<QLineEdit>(frame_8, "lineEdit_6", 137, 255, 71, 22);
    tabWidget->addTab(tab, QString());

    // QM settings page
    tab_2 = new QWidget();
    tab_2->setObjectName(QString::fromUtf8("tab_2"));
    frame_6 = placeFrame(tab_2, "frame_6", 0, 20, 551, 281);
    line = place<QFrame>(frame_6, "line", 152, 49, 20, 211);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line_2 = place<QFrame>(frame_6, "line_2", 372, 52, 20, 211);
    line_2->setFrameShape(QFrame::VLine);
    line_2->setFrameShadow(QFrame::Sunken);
    checkBox_4 = place<QCheckBox>(frame_6, "checkBox_4", 5, 13, 171, 20);
    frame_4 = placeFrame(frame_6, "frame_4", 10, 42, 151, 221);
    frame_4->setEnabled(false);
    checkBox_8 = place<QCheckBox>(frame_4, "checkBox_8", 6, 1, 141, 17);
    label_32 = place<QLabel>(frame_4, "label_32", 5, 28, 81, 16);
    lineEdit_7 = place<QLineEdit>(frame_4, "lineEdit_7", 80, 25, 61, 22);
    label_39 = place<QLabel>(frame_4, "label_39", 5, 55, 81, 16);
    lineEdit_11 = place<QLineEdit>(frame_4, "lineEdit_11", 80, 52, 61, 22);
    label_43 = place<QLabel>(frame_4, "label_43", 5, 83, 81, 16);
    lineEdit_12 = place<QLineEdit>(frame_4, "lineEdit_12", 80, 80, 61, 22);
    checkBox_20 = place<QCheckBox>(frame_4, "checkBox_20", 0, 100, 131, 20);
    frame_14 = placeFrame(frame_4, "frame_14", 0, 123, 131, 25);
    frame_14->setEnabled(false);
    label_22 = place<QLabel>(frame_14, "label_22", 0, 3, 61, 16);
    lineEdit_14 = place<QLineEdit>(frame_14, "lineEdit_14", 60, 0, 61, 22);
    checkBox_18 = place<QCheckBox>(frame_4, "checkBox_18", 0, 149, 81, 20);
    checkBox_19 = place<QCheckBox>(frame_4, "checkBox_19", 0, 169, 141, 20);
    checkBox_28 = place<QCheckBox>(frame_4, "checkBox_28", 0, 190, 141, 20);
    checkBox_2 = place<QCheckBox>(frame_6, "checkBox_2", 179, 13, 141, 20);
    checkBox_2->setEnabled(false);
    frame_2 = placeFrame(frame_6, "frame_2", 176, 50, 201, 221);
    frame_2->setEnabled(false);
    label_18 = place<QLabel>(frame_2, "label_18", 0, 4, 131, 16);
    comboBox_10 = placeCombo(frame_2, "comboBox_10", 117, 4, 81, 22, 3);
    label_17 = place<QLabel>(frame_2, "label_17", 0, 34, 111, 16);
    comboBox_9 = placeCombo(frame_2, "comboBox_9", 117, 32, 81, 22, 8);
    label_19 = place<QLabel>(frame_2, "label_19", 0, 62, 111, 16);
    lineEdit_4 = place<QLineEdit>(frame_2, "lineEdit_4", 117, 60, 81, 22);
    label_41 = place<QLabel>(frame_2, "label_41", 4, 90, 161, 16);
    frame_7 = placeFrame(frame_2, "frame_7", 0, 110, 201, 101);
    checkBox_7 = place<QCheckBox>(frame_7, "checkBox_7", 5, 0, 81, 20);
    frame_15 = placeFrame(frame_7, "frame_15", 5, 19, 191, 26);
    label_8 = place<QLabel>(frame_15, "label_8", 0, 5, 55, 16);
    comboBox_15 = placeCombo(frame_15, "comboBox_15", 51, 3, 141, 22, 3);
    checkBox_9 = place<QCheckBox>(frame_7, "checkBox_9", 5, 49, 81, 20);
    frame_16 = placeFrame(frame_7, "frame_16", 0, 75, 211, 26);
    label_40 = place<QLabel>(frame_16, "label_40", 5, 3, 55, 16);
    comboBox_18 = placeCombo(frame_16, "comboBox_18", 55, 0, 141, 22, 2);
    checkBox_3 = place<QCheckBox>(frame_6, "checkBox_3", 386, 13, 91, 20);
    frame_3 = placeFrame(frame_6, "frame_3", 388, 42, 161, 241);
    frame_3->setEnabled(false);
    checkBox_15 = place<QCheckBox>(frame_3, "checkBox_15", 0, 0, 141, 20);
    checkBox_16 = place<QCheckBox>(frame_3, "checkBox_16", 0, 20, 141, 20);
    checkBox_13 = place<QCheckBox>(frame_3, "checkBox_13", 0, 40, 141, 20);
    checkBox_17 = place<QCheckBox>(frame_3, "checkBox_17", 0, 60, 141, 20);
    checkBox_14 = place<QCheckBox>(frame_3, "checkBox_14", 0, 80, 141, 20);
    checkBox_21 = place<QCheckBox>(frame_3, "checkBox_21", 0, 100, 141, 16);
    checkBox_22 = place<QCheckBox>(frame_3, "checkBox_22", 0, 120, 141, 16);
    checkBox_23 = place<QCheckBox>(frame_3, "checkBox_23", 0, 140, 161, 16);
    checkBox_24 = place<QCheckBox>(frame_3, "checkBox_24", 0, 160, 141, 16);
    checkBox_25 = place<QCheckBox>(frame_3, "checkBox_25", 0, 180, 151, 16);
    checkBox_26 = place<QCheckBox>(frame_3, "checkBox_26", 0, 200, 151, 16);
    checkBox_27 = place<QCheckBox>(frame_3, "checkBox_27", 0, 220, 151, 16);
    tabWidget->addTab(tab_2, QString());

    // MD settings page
    tab_3 = new QWidget();
    tab_3->setObjectName(QString::fromUtf8("tab_3"));
    frame_5 = placeFrame(tab_3, "frame_5", 20, 10, 481, 301);
    label_5 = place<QLabel>(frame_5, "label_5", 120, 4, 151, 16);
    comboBox_8 = placeCombo(frame_5, "comboBox_8", 280, 3, 73, 22, 2);
    gridLayoutWidget = place<QWidget>(frame_5, "gridLayoutWidget", 68, 30, 361, 181);
    gridLayout = new QGridLayout(gridLayoutWidget);
    gridLayout->setObjectName(QString::fromUtf8("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    label_25 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_25", 0, 0);
    lineEdit_8 = gridCell<QLineEdit>(gridLayoutWidget, gridLayout, "lineEdit_8", 0, 1);
    label_24 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_24", 0, 2);
    comboBox_4 = gridCell<QComboBox>(gridLayoutWidget, gridLayout, "comboBox_4", 0, 3);
    comboBox_4->addItem(QString());
    comboBox_4->addItem(QString());
    label_26 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_26", 1, 0);
    lineEdit_9 = gridCell<QLineEdit>(gridLayoutWidget, gridLayout, "lineEdit_9", 1, 1);
    label_16 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_16", 1, 2);
    lineEdit_5 = gridCell<QLineEdit>(gridLayoutWidget, gridLayout, "lineEdit_5", 1, 3);
    label_10 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_10", 2, 0);
    lineEdit_3 = gridCell<QLineEdit>(gridLayoutWidget, gridLayout, "lineEdit_3", 2, 1);
    label_27 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_27", 2, 2);
    lineEdit_10 = gridCell<QLineEdit>(gridLayoutWidget, gridLayout, "lineEdit_10", 2, 3);
    label_30 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_30", 3, 0);
    lineEdit_13 = gridCell<QLineEdit>(gridLayoutWidget, gridLayout, "lineEdit_13", 3, 1);
    label_28 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_28", 3, 2);
    comboBox_16 = gridCell<QComboBox>(gridLayoutWidget, gridLayout, "comboBox_16", 3, 3);
    for (int i = 0; i < 3; ++i)
        comboBox_16->addItem(QString());
    label_23 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_23", 4, 0);
    comboBox_3 = gridCell<QComboBox>(gridLayoutWidget, gridLayout, "comboBox_3", 4, 1);
    comboBox_3->addItem(QString());
    comboBox_3->addItem(QString());
    label_29 = gridCell<QLabel>(gridLayoutWidget, gridLayout, "label_29", 4, 2);
    comboBox_7 = gridCell<QComboBox>(gridLayoutWidget, gridLayout, "comboBox_7", 4, 3);
    comboBox_7->addItem(QString());
    comboBox_7->addItem(QString());
    label_42 = place<QLabel>(frame_5, "label_42", 10, 210, 91, 16);
    frame_13 = placeFrame(frame_5, "frame_13", 11, 231, 101, 51);
    checkBox_5 = place<QCheckBox>(frame_13, "checkBox_5", 0, 0, 81, 20);
    checkBox_6 = place<QCheckBox>(frame_13, "checkBox_6", 0, 27, 81, 20);
    frame_10 = placeFrame(frame_5, "frame_10", 140, 224, 321, 71);
    frame_11 = placeFrame(frame_10, "frame_11", 2, 4, 311, 25);
    frame_11->setEnabled(false);
    label_33 = place<QLabel>(frame_11, "label_33", 10, 2, 111, 16);
    comboBox_13 = placeCombo(frame_11, "comboBox_13", 142, 0, 131, 22, 4);
    frame_12 = placeFrame(frame_10, "frame_12", 0, 30, 311, 31);
    frame_12->setEnabled(false);
    label_38 = place<QLabel>(frame_12, "label_38", 11, 6, 121, 16);
    comboBox_14 = placeCombo(frame_12, "comboBox_14", 144, 2, 131, 22, 2);
    tabWidget->addTab(tab_3, QString());

    label_4 = place<QLabel>(frame_new, "label_4", 546, 4, 331, 31);
    label_4->setFont(headingFont());
    label_4->setAlignment(Qt::AlignCenter);
    listWidget = place<QListWidget>(frame_new, "listWidget", 6, 64, 411, 291);
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    label_15 = place<QLabel>(frame_new, "label_15", 446, 417, 181, 20);
    pushButton_3 = place<QPushButton>(frame_new, "pushButton_3", 549, 745, 93, 28);
    pushButton_5 = place<QPushButton>(frame_new, "pushButton_5", 745, 745, 93, 28);
    label_2 = place<QLabel>(frame_new, "label_2", 6, 367, 81, 16);
    lineEdit_2 = place<QLineEdit>(frame_new, "lineEdit_2", 326, 782, 701, 22);
    pushButton_2 = place<QPushButton>(frame_new, "pushButton_2", 646, 708, 93, 28);
    listWidget_2 = place<QListWidget>(frame_new, "listWidget_2", 6, 387, 411, 311);
    textEdit_5 = place<QTextEdit>(frame_new, "textEdit_5", 446, 437, 521, 261);
    frame_17 = placeFrame(frame_new, "frame_17", 6, 720, 181, 81);
    label_44 = place<QLabel>(frame_17, "label_44", 40, 4, 111, 16);
    label_45 = place<QLabel>(frame_17, "label_45", 40, 25, 41, 16);
    label_46 = place<QLabel>(frame_17, "label_46", 40, 45, 41, 16);
    label_47 = place<QLabel>(frame_17, "label_47", 40, 65, 41, 16);
    label_48 = place<QLabel>(frame_17, "label_48", 80, 26, 47, 13);
    label_49 = place<QLabel>(frame_17, "label_49", 80, 46, 47, 13);
    label_50 = place<QLabel>(frame_17, "label_50", 80, 66, 47, 13);
    frame_9 = placeFrame(frame_new, "frame_9", 1066, 708, 441, 101);
    lineEdit_16 = place<QLineEdit>(frame_9, "lineEdit_16", 170, 2, 271, 22);
    label_37 = place<QLabel>(frame_9, "label_37", 40, 81, 121, 16);
    label_35 = place<QLabel>(frame_9, "label_35", 40, 9, 71, 16);
    label_34 = place<QLabel>(frame_9, "label_34", 40, 31, 121, 16);
    lineEdit_17 = place<QLineEdit>(frame_9, "lineEdit_17", 170, 53, 271, 22);
    lineEdit_18 = place<QLineEdit>(frame_9, "lineEdit_18", 170, 78, 271, 22);
    lineEdit_15 = place<QLineEdit>(frame_9, "lineEdit_15", 170, 28, 271, 22);
    label_36 = place<QLabel>(frame_9, "label_36", 40, 56, 121, 16);
    label_7 = place<QLabel>(frame_new, "label_7", 446, 399, 91, 16);
    lineEdit = place<QLineEdit>(frame_new, "lineEdit", 526, 397, 441, 22);
    label_13 = place<QLabel>(frame_new, "label_13", 226, 785, 91, 16);
    label_14 = place<QLabel>(frame_new, "label_14", 526, 364, 331, 31);
    label_14->setFont(headingFont());
    label_14->setAlignment(Qt::AlignCenter);
    label_51 = place<QLabel>(frame_new, "label_51", 450, 700, 71, 70);
    label_52 = place<QLabel>(frame_new, "label_52", 330, 700, 101, 71);
    label_53 = place<QLabel>(frame_new, "label_53", 554, 807, 271, 31);
    label_53->setOpenExternalLinks(true);
    pushButton_6 = place<QPushButton>(frame_new, "pushButton_6", 270, 0, 141, 28);
    pushButton_7 = place<QPushButton>(frame_new, "pushButton_7", 647, 745, 93, 28);

    verticalLayout_2->addWidget(frame_new);
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollArea);
    MainWindow->setCentralWidget(centralwidget);

    menubar = new QMenuBar(MainWindow);
    menubar->setObjectName(QString::fromUtf8("menubar"));
    menubar->setGeometry(0, 0, 1600, 26);
    menuFile = new QMenu(menubar);
    menuFile->setObjectName(QString::fromUtf8("menuFile"));
    menuAbout = new QMenu(menubar);
    menuAbout->setObjectName(QString::fromUtf8("menuAbout"));
    menuHelp = new QMenu(menubar);
    menuHelp->setObjectName(QString::fromUtf8("menuHelp"));
    MainWindow->setMenuBar(menubar);
    statusbar = new QStatusBar(MainWindow);
    statusbar->setObjectName(QString::fromUtf8("statusbar"));
    MainWindow->setStatusBar(statusbar);
    actionDefine_xtb_path = new QAction(MainWindow);
    actionDefine_xtb_path->setObjectName(QString::fromUtf8("actionDefine_xtb_path"));
    actionDefine_Jmol_path = new QAction(MainWindow);
    actionDefine_Jmol_path->setObjectName(QString::fromUtf8("actionDefine_Jmol_path"));
    actionnorvessa_online = new QAction(MainWindow);
    actionnorvessa_online->setObjectName(QString::fromUtf8("actionnorvessa_online"));
    actionHow_to_cite = new QAction(MainWindow);
    actionHow_to_cite->setObjectName(QString::fromUtf8("actionHow_to_cite"));
    actionInstructions = new QAction(MainWindow);
    actionInstructions->setObjectName(QString::fromUtf8("actionInstructions"));
    menuFile->addAction(actionDefine_xtb_path);
    menuFile->addSeparator();
    menuFile->addAction(actionDefine_Jmol_path);
    menuAbout->addAction(actionnorvessa_online);
    menuAbout->addSeparator();
    menuAbout->addAction(actionHow_to_cite);
    menuHelp->addAction(actionInstructions);
    menubar->addAction(menuFile->menuAction());
    menubar->addAction(menuAbout->menuAction());
    menubar->addAction(menuHelp->menuAction());
    setupJobsMenu(MainWindow);

    retranslateUi(MainWindow);

    // Initial selections come before any handler is connected, so building
    // the window runs none of them.
    tabWidget->setCurrentIndex(0);
    comboBox_2->setCurrentIndex(1);
    comboBox_5->setCurrentIndex(4);
    comboBox_10->setCurrentIndex(0);
    comboBox_9->setCurrentIndex(4);
    comboBox_8->setCurrentIndex(1);
    comboBox_4->setCurrentIndex(1);
    comboBox_7->setCurrentIndex(1);
    comboBox_16->setCurrentIndex(2);

    QObject *ctx = MainWindow;
    QObject::connect(checkBox_9, &QCheckBox::toggled, frame_16, &QWidget::setEnabled);
    QObject::connect(checkBox_7, &QCheckBox::toggled, frame_15, &QWidget::setEnabled);
    QObject::connect(checkBox_6, &QCheckBox::toggled, frame_12, &QWidget::setEnabled);
    QObject::connect(checkBox_5, &QCheckBox::toggled, frame_11, &QWidget::setEnabled);
    QObject::connect(checkBox_4, &QCheckBox::toggled, frame_4, &QWidget::setEnabled);
    QObject::connect(checkBox_3, &QCheckBox::toggled, frame_3, &QWidget::setEnabled);
    QObject::connect(checkBox_20, &QCheckBox::toggled, frame_14, &QWidget::setEnabled);
    QObject::connect(checkBox_2, &QCheckBox::toggled, frame_2, &QWidget::setEnabled);
    QObject::connect(checkBox, &QCheckBox::toggled, frame, &QWidget::setEnabled);
    QObject::connect(actionInstructions, &QAction::triggered, ctx, [this] { show_instructions_info(); });
    QObject::connect(actionnorvessa_online, &QAction::triggered, ctx, [this] { show_norvessa_online_info(); });
    QObject::connect(actionHow_to_cite, &QAction::triggered, ctx, [this] { show_citations_info(); });

    job_monitor = new JobMonitor();
    watchers = std::make_shared<WatcherPool>();
    QObject::connect(
        job_monitor, &JobMonitor::job_finished, ctx,
        [this](const QString &jobName) { remove_job_from_list(jobName); }, Qt::QueuedConnection);

    cpu_timer = new QTimer(centralwidget);
    QObject::connect(cpu_timer, &QTimer::timeout, ctx, [this] { update_cpu_usage(); });
    cpu_timer->start(500);
    ram_timer = new QTimer(centralwidget);
    QObject::connect(ram_timer, &QTimer::timeout, ctx, [this] { update_ram_usage(); });
    ram_timer->start(500);
    hdd_timer = new QTimer(centralwidget);
    QObject::connect(hdd_timer, &QTimer::timeout, ctx, [this] { update_hdd_usage(); });
    hdd_timer->start(500);

    QObject::connect(checkBox_2, &QCheckBox::stateChanged, ctx, [this] { handleCheckBox2StateChange(); });
    frame_15->setEnabled(false);
    frame_16->setEnabled(false);
    QObject::connect(checkBox_7, &QCheckBox::stateChanged, ctx, [this] { uncheckCheckBox9(); });
    QObject::connect(checkBox_9, &QCheckBox::stateChanged, ctx, [this] { uncheckCheckBox7(); });
    tabWidget->setTabEnabled(2, false);
    QObject::connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), ctx,
                     [this] { on_comboBox_changed(); });
    QObject::connect(comboBox_2, qOverload<int>(&QComboBox::currentIndexChanged), ctx,
                     [this] { on_comboBox_2_changed(); });
    QObject::connect(listWidget_2, &QListWidget::itemClicked, ctx,
                     [this](QListWidgetItem *item) { display_job_content(item); });
    QObject::connect(pushButton_5, &QPushButton::clicked, ctx, [this] { stop_job(); });
    QObject::connect(pushButton_6, &QPushButton::clicked, ctx, [this] { open_with_jmol(); });
    QObject::connect(pushButton_4, &QPushButton::clicked, ctx, [this] { remove_selected_structure(); });
    QObject::connect(pushButton_3, &QPushButton::clicked, ctx, [this] { run_xtb_calculation(); });
    QObject::connect(pushButton_7, &QPushButton::clicked, ctx, [this] { run_batch_calculation(); });
    QObject::connect(pushButton, &QPushButton::clicked, ctx, [this] { load_structure(); });
    QObject::connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), ctx,
                     [this] { on_task_changed(); });
    QObject::connect(listWidget, &QListWidget::itemClicked, ctx,
                     [this](QListWidgetItem *item) { on_listWidgetItemClicked(item); });
    QObject::connect(comboBox_5, qOverload<int>(&QComboBox::currentIndexChanged), ctx,
                     [this] { updateComboBox5(); });
    QObject::connect(comboBox_6, qOverload<int>(&QComboBox::currentIndexChanged), ctx,
                     [this] { updateComboBox6(); });
    QObject::connect(pushButton_2, &QPushButton::clicked, ctx, [this] { get_command_button(); });
}

void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow)
{
    MainWindow->setWindowTitle(trMainWindow("Tessora by ") + trMainWindow(AppInfo::makersWebAddress));
    actionDefine_xtb_path->setText(trMainWindow("Define xtb path"));
    actionDefine_Jmol_path->setText(trMainWindow("Define Jmol path"));
    actionnorvessa_online->setText(trMainWindow(AppInfo::makersWebAddress));
    actionHow_to_cite->setText(trMainWindow("How to cite"));
    actionInstructions->setText(trMainWindow("Instructions"));
    QObject::connect(actionDefine_xtb_path, &QAction::triggered, MainWindow, [this] { define_xtb_path(); });
    QObject::connect(actionDefine_Jmol_path, &QAction::triggered, MainWindow, [this] { define_jmol_path(); });

    label->setText(trMainWindow("Loaded structures"));
    pushButton_4->setText(trMainWindow("Remove structure"));
    label_9->setText(trMainWindow("Monitor output"));
    pushButton->setText(trMainWindow("Load structure"));

    label_3->setText(trMainWindow("Select task"));
    setItems(comboBox, {"Single Point Energy calculations", "Geometrical optimization", "Frequency calculations",
                        "Optimization + Frequencies", "MD simulation"});
    label_6->setText(trMainWindow("Select method"));
    setItems(comboBox_2, {"GFN1-xTB", "GFN2-xTB", "GFN0-xTB", "GFN-FF"});
    label_54->setText(trMainWindow("Detected shell type:"));
    label_55->setText(trMainWindow("Closed Shell"));
    label_12->setText(trMainWindow("Define no. of unpaired electrons"));
    setItems(comboBox_6, {"0", "1", "2", "3", "4", "5"});
    label_56->setText(trMainWindow("Multiplicity:"));
    label_57->setText(trMainWindow("Singlet"));
    label_11->setText(trMainWindow("Define charge"));
    setItems(comboBox_5, {"4", "3", "2", "1", "0", "-1", "-2", "-3", "-4"});
    checkBox_10->setToolTip(trMainWindow(
        "Enable spin-polarized (sp)GFNn-xTB calculations. \n Note: GFN1-xTB and GFN2-xTB use restricted open-shell "
        "for open-shell systems, \n typically resulting in higher energy for higher spin multiplicities. \n Use "
        "spin-polarized calculations to address this."));
    checkBox_10->setText(trMainWindow("Request spin polarized calculation"));
    checkBox->setToolTip(trMainWindow("Perform calculations taking into account solvent effects. \n Note: Not all "
                                      "solvents are available for all methods. \n Consult the table at ") +
                         QString::fromLatin1(AppInfo::xtbSolvationDocsUrl));
    checkBox->setText(trMainWindow("Use solvent"));
    label_21->setText(trMainWindow("Select solvent model"));
    setItems(comboBox_12,
             {"Analytical Linearized Poisson-Boltzmann (ALPB)", "Generalized Born with SASA model (GBSA)"});
    label_20->setText(trMainWindow("Select solvent"));
    setItems(comboBox_11, {"Water",         "Acetone", "Acetonitrile", "Aniline",  "Benzaldehyde", "Benzene",
                           "CH\u2082Cl\u2082", "CHCl\u2083", "CS\u2082",      "Dioxane",  "DMF",          "DMSO",
                           "Ether",         "Ethylacetate", "Furane", "Hexadecane", "Hexane",     "Methanol",
                           "Nitromethane",  "Octanol", "Octanol (wet)", "Phenol", "Toluene",      "THF"});
    label_31->setText(trMainWindow("Number of CPUs"));
    tabWidget->setTabText(tabWidget->indexOf(tab), trMainWindow("General settings"));

    checkBox_4->setText(trMainWindow("SCC and file generation"));
    checkBox_8->setText(trMainWindow("Calculate gradients"));
    label_32->setText(trMainWindow("Accuracy"));
    lineEdit_7->setText(trMainWindow("1"));
    label_39->setText(trMainWindow("Iterations"));
    lineEdit_11->setText(trMainWindow("250"));
    label_43->setText(trMainWindow("El. temp [K]"));
    lineEdit_12->setText(trMainWindow("300"));
    checkBox_20->setText(trMainWindow("Density cube"));
    label_22->setText(trMainWindow("Cube step"));
    lineEdit_14->setText(trMainWindow("0.2"));
    checkBox_18->setText(trMainWindow("Molden"));
    checkBox_19->setText(trMainWindow("ESP and COSMO"));
    checkBox_28->setText(trMainWindow("Spin density cube"));
    checkBox_2->setText(trMainWindow("Optimization details"));
    label_18->setText(trMainWindow("Optimization engine"));
    setItems(comboBox_10, {"ANCopt", "L-ANCopt", "FIRE"});
    label_17->setText(trMainWindow("Optimization level"));
    setItems(comboBox_9, {"crude", "sloppy", "loose", "lax", "normal", "tight", "vtight", "extreeme"});
    label_19->setText(trMainWindow("Number of cycles"));
    lineEdit_4->setText(trMainWindow("200"));
    label_41->setText(trMainWindow("Constrained optimization"));
    checkBox_7->setText(trMainWindow("Fix"));
    label_8->setText(trMainWindow("Choose"));
    setItems(comboBox_15, {"atoms", "elements", "atoms & elements"});
    checkBox_9->setText(trMainWindow("Constrain"));
    label_40->setText(trMainWindow("Choose"));
    setItems(comboBox_18, {"atoms & elements", "internal coordinates"});
    checkBox_3->setText(trMainWindow("Properties"));
    checkBox_15->setText(trMainWindow("Ionization Potential"));
    checkBox_16->setText(trMainWindow("Electron Affinity"));
    checkBox_13->setText(trMainWindow("Electrophilicity"));
    checkBox_17->setText(trMainWindow("Fukui indexes"));
    checkBox_14->setText(trMainWindow("ESP charges"));
    checkBox_21->setText(trMainWindow("Dipole moments"));
    checkBox_22->setText(trMainWindow("Mulliken populatin"));
    checkBox_23->setText(trMainWindow("Shift to center of mass"));
    checkBox_24->setText(trMainWindow("Wiberg bond order"));
    checkBox_25->setText(trMainWindow("Localization of orbitals"));
    checkBox_26->setText(trMainWindow("FOD calculation"));
    checkBox_27->setText(trMainWindow("Spin population"));
    tabWidget->setTabText(tabWidget->indexOf(tab_2), trMainWindow("QM settings"));

    label_5->setText(trMainWindow("MD with pre-optimization"));
    setItems(comboBox_8, {"Yes", "No"});
    label_25->setText(trMainWindow("Temperature"));
    lineEdit_8->setText(trMainWindow("298.15"));
    label_24->setText(trMainWindow("Restart"));
    setItems(comboBox_4, {"true", "false"});
    label_26->setText(trMainWindow("Time [ps]"));
    lineEdit_9->setText(trMainWindow("1000"));
    label_16->setText(trMainWindow("H atoms mass"));
    lineEdit_5->setText(trMainWindow("4"));
    label_10->setText(trMainWindow("Dump [fs]"));
    lineEdit_3->setText(trMainWindow("1000"));
    label_27->setText(trMainWindow("xTB accuracy"));
    lineEdit_10->setText(trMainWindow("2.0"));
    label_30->setText(trMainWindow("Step [fs]"));
    lineEdit_13->setText(trMainWindow("2"));
    label_28->setText(trMainWindow("SHAKE"));
    setItems(comboBox_16, {"Off", "Only X-H", "All bonds"});
    label_23->setText(trMainWindow("NVT"));
    setItems(comboBox_3, {"true", "false"});
    label_29->setText(trMainWindow("Write velocities"));
    setItems(comboBox_7, {"true", "false"});
    label_42->setText(trMainWindow("Set constraints"));
    checkBox_5->setToolTip(trMainWindow(
        "Use constraining potentials in MD simulations to maintain atomic distances close to starting values, \n "
        "avoiding instabilities caused by exact fixing. \n Definition of constraining potentials is also available "
        "via internal coordinates"));
    checkBox_5->setText(trMainWindow("Constrain"));
    checkBox_6->setToolTip(trMainWindow("In MD simulations with noncovalently interacting molecules, \n prevent "
                                        "molecular escape by confining the system in a sphere or ellipsoid. \n See "
                                        "detailed guidance at ") +
                           QString::fromLatin1(AppInfo::xtbWallPotentialDocsName) + QStringLiteral(": ") +
                           QString::fromLatin1(AppInfo::xtbWallPotentialDocsUrl));
    checkBox_6->setText(trMainWindow("Confine"));
    label_33->setText(trMainWindow("Choose constrain"));
    setItems(comboBox_13, {"atoms", "elements", "atoms & elements", "internal coordinates"});
    label_38->setText(trMainWindow("Choose confinement"));
    setItems(comboBox_14, {"sphere", "ellipsoid"});
    tabWidget->setTabText(tabWidget->indexOf(tab_3), trMainWindow("MD settings"));

    label_4->setText(trMainWindow("CALCULATION SETTINGS"));
    label_15->setText(trMainWindow("Input file"));
    pushButton_3->setText(trMainWindow("RUN JOB"));
    pushButton_5->setText(trMainWindow("STOP JOB"));
    label_2->setText(trMainWindow("Running jobs"));
    pushButton_2->setText(trMainWindow("Load settings"));
    label_44->setText(trMainWindow("Resource monitor"));
    label_45->setText(trMainWindow("CPU:"));
    label_46->setText(trMainWindow("RAM:"));
    label_47->setText(trMainWindow("HDD:"));
    lineEdit_16->setText(trMainWindow("job_1"));
    label_37->setText(trMainWindow("Full path to structure"));
    label_35->setText(trMainWindow("Job folder"));
    label_34->setText(trMainWindow("Selected structure:"));
    label_36->setText(trMainWindow("Path to structure"));
    label_7->setText(trMainWindow("Job name"));
    lineEdit->setText(trMainWindow("job_1"));
    label_13->setText(trMainWindow("Final command"));
    label_14->setText(trMainWindow("I/O settings"));
    label_51->setText(trMainWindow(
        "<html><head/><body><p><img src=\":/newPrefix/TESSORA for APP.png\"/></p></body></html>"));
    label_52->setText(trMainWindow("<html><head/><body><p><img src=\":/newPrefix/Figure 1 - Norvessa logo for "
                                   "Tessora22.png\"/></p></body></html>"));
    label_53->setText(trMainWindow("<html><head/><body><p align=\"center\"><a href=\"") +
                      QString::fromLatin1(AppInfo::makersWebUrl) +
                      trMainWindow("\"><span style=\" font-size:10pt; text-decoration: underline; "
                                   "color:#0000ff;\">") +
                      QString::fromLatin1(AppInfo::makersWebAddress) +
                      trMainWindow("</span></a></p></body></html>"));
    pushButton_6->setText(trMainWindow("Visualize with Jmol"));
    pushButton_7->setText(trMainWindow("RUN BATCH"));

    menuFile->setTitle(trMainWindow("File"));
    menuAbout->setTitle(trMainWindow("About"));
    menuHelp->setTitle(trMainWindow("Help"));
}
