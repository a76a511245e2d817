#include "app/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>

#include "app/appinfo.h"
#include "app/conformerruns.h"
#include "app/controltable.h"
#include "app/firstpaint.h"
#include "app/historymenu.h"
#include "app/historywindow.h"
#include "app/joblist.h"
#include "app/jobnotifications.h"
#include "app/presetsmenu.h"
#include "app/runcontroller.h"
#include "app/trmainwindow.h"
#include "jobs/service/jobservice.h"
#include "jobs/service/workflow.h"
#include "tools/resourcesampler.h"

#include <algorithm>
#include <utility>

namespace {

// Qt 6.7 adds checkStateChanged and later deprecates stateChanged; both are
// emitted on every change of the check state.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
constexpr auto kCheckStateChanged = &QCheckBox::checkStateChanged;
#else
constexpr auto kCheckStateChanged = &QCheckBox::stateChanged;
#endif

// The texts that carry the makers' address or a documentation link; they are
// put together from AppInfo, so the form leaves them empty.
void setProgramFactTexts(Ui_MainWindow &ui, QMainWindow *MainWindow)
{
    MainWindow->setWindowTitle(trMainWindow("Tessora by ") + trMainWindow(AppInfo::makersWebAddress));
    ui.actionnorvessa_online->setText(trMainWindow(AppInfo::makersWebAddress));
    ui.checkBox->setToolTip(trMainWindow("Perform calculations taking into account solvent effects. \n Note: Not all "
                                         "solvents are available for all methods. \n Consult the table at ") +
                            QString::fromLatin1(AppInfo::xtbSolvationDocsUrl));
    ui.checkBox_6->setToolTip(trMainWindow("In MD simulations with noncovalently interacting molecules, \n prevent "
                                           "molecular escape by confining the system in a sphere or ellipsoid. \n See "
                                           "detailed guidance at ") +
                              QString::fromLatin1(AppInfo::xtbWallPotentialDocsName) + QStringLiteral(": ") +
                              QString::fromLatin1(AppInfo::xtbWallPotentialDocsUrl));
}

// The makers' link under the form: rich text whose layout and font cost more
// than any other label, so it is set once the window has been seen.
void setMakersLink(Ui_MainWindow &ui)
{
    ui.label_53->setText(
        trMainWindow("<html><head/><body><p align=\"center\"><a href=\"") + QString::fromLatin1(AppInfo::makersWebUrl) +
        trMainWindow("\"><span style=\" font-size:10pt; text-decoration: underline; "
                     "color:#0000ff;\">") +
        QString::fromLatin1(AppInfo::makersWebAddress) + trMainWindow("</span></a></p></body></html>"));
}

} // namespace

Ui_MainWindow::Ui_MainWindow() = default;

Ui_MainWindow::~Ui_MainWindow()
{
    delete job_monitor;
}

void Ui_MainWindow::setupUi(QMainWindow *MainWindow)
{
    mainWindow = MainWindow;
    // The form creates the controls in their fixed order and places, gives
    // them their texts and the initial selections; nothing is connected yet,
    // so building the window runs no handler.
    Ui_MainWindowForm::setupUi(MainWindow);
    m_controls = std::make_unique<ControlTable>(*this);
    setProgramFactTexts(*this, MainWindow);
    afterFirstPaint(MainWindow, [this] { setMakersLink(*this); });
    QObject::connect(actionDefine_xtb_path, &QAction::triggered, MainWindow, [this] { define_xtb_path(); });
    QObject::connect(actionDefine_Jmol_path, &QAction::triggered, MainWindow, [this] { define_jmol_path(); });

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
    setupJobs();

    cpu_timer = new QTimer(centralwidget);
    QObject::connect(cpu_timer, &QTimer::timeout, ctx, [this] { update_cpu_usage(); });
    cpu_timer->start(500);
    ram_timer = new QTimer(centralwidget);
    QObject::connect(ram_timer, &QTimer::timeout, ctx, [this] { update_ram_usage(); });
    ram_timer->start(500);
    hdd_timer = new QTimer(centralwidget);
    QObject::connect(hdd_timer, &QTimer::timeout, ctx, [this] { update_hdd_usage(); });
    hdd_timer->start(500);

    QObject::connect(checkBox_2, kCheckStateChanged, ctx, [this] { handleCheckBox2StateChange(); });
    frame_15->setEnabled(false);
    frame_16->setEnabled(false);
    QObject::connect(checkBox_7, kCheckStateChanged, ctx, [this] { uncheckCheckBox9(); });
    QObject::connect(checkBox_9, kCheckStateChanged, ctx, [this] { uncheckCheckBox7(); });
    tabWidget->setTabEnabled(2, false);
    QObject::connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), ctx, [this] { on_comboBox_changed(); });
    QObject::connect(comboBox_2, qOverload<int>(&QComboBox::currentIndexChanged), ctx,
                     [this] { on_comboBox_2_changed(); });
    QObject::connect(listWidget_2, &QListWidget::itemClicked, ctx,
                     [this](QListWidgetItem *item) { display_job_content(item); });
    listWidget_2->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(listWidget_2, &QWidget::customContextMenuRequested, ctx,
                     [this](const QPoint &at) { m_jobList->showEntryMenu(at); });
    QObject::connect(listWidget_2, &QListWidget::itemDoubleClicked, ctx, [this](QListWidgetItem *item) {
        if (Workflow *workflow = m_jobList->entryWorkflow(item))
            m_jobList->showWorkflowProgress(*workflow);
    });
    QObject::connect(pushButton_5, &QPushButton::clicked, ctx, [this] { stop_job(); });
    QObject::connect(pushButton_6, &QPushButton::clicked, ctx, [this] { open_with_jmol(); });
    QObject::connect(pushButton_4, &QPushButton::clicked, ctx, [this] { remove_selected_structure(); });
    QObject::connect(pushButton_3, &QPushButton::clicked, ctx, [this] { run_xtb_calculation(); });
    QObject::connect(pushButton_7, &QPushButton::clicked, ctx, [this] { run_batch_calculation(); });
    QObject::connect(pushButton, &QPushButton::clicked, ctx, [this] { load_structure(); });
    QObject::connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), ctx, [this] { on_task_changed(); });
    QObject::connect(listWidget, &QListWidget::itemClicked, ctx,
                     [this](QListWidgetItem *item) { on_listWidgetItemClicked(item); });
    QObject::connect(comboBox_5, qOverload<int>(&QComboBox::currentIndexChanged), ctx, [this] { updateComboBox5(); });
    QObject::connect(comboBox_6, qOverload<int>(&QComboBox::currentIndexChanged), ctx, [this] { updateComboBox6(); });
    QObject::connect(pushButton_2, &QPushButton::clicked, ctx, [this] { get_command_button(); });

    // The buttons used most have keys, named in their tool tips.
    const std::pair<QPushButton *, QKeySequence> keys[] = {
        {pushButton_3, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {pushButton_7, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
        {pushButton_5, QKeySequence(Qt::CTRL | Qt::Key_Period)},
        {pushButton_2, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {pushButton, QKeySequence(Qt::CTRL | Qt::Key_O)},
    };
    for (const auto &[button, key] : keys) {
        button->setShortcut(key);
        const QString tip = button->toolTip().isEmpty() ? button->text() : button->toolTip();
        button->setToolTip(tip + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }

    createJobsMenu();
    m_runs = std::make_unique<RunController>(*this, *m_controls, *jobs, *m_jobList, *m_notifications, process_ids);
    ConformerRuns::Window window;
    window.parent = centralwidget;
    window.readForm = [this] { return m_controls->read(); };
    window.showStatus = [this](const QString &text) { showStatus(text); };
    window.loadEnsemble = [this](const QString &file) { addSplitStructures(file); };
    m_conformers = std::make_unique<ConformerRuns>(*jobs, *m_jobList, std::move(window));
    // Workflows an earlier run left running get their entries as any other.
    for (Workflow *continued : jobs->continuedWorkflows())
        m_conformers->follow(*continued);
    QObject::connect(jobs.get(), &JobService::workflowContinued, ctx,
                     [this](Workflow *continued) { m_conformers->follow(*continued); });
}

void Ui_MainWindow::retranslateUi(QMainWindow *MainWindow)
{
    Ui_MainWindowForm::retranslateUi(MainWindow);
    setProgramFactTexts(*this, MainWindow);
    setMakersLink(*this);
}

void Ui_MainWindow::fitToScreen(const QRect &available)
{
    // Room for the window manager's frame, which is not known before the
    // window is shown.
    const QSize frame(16, 40);
    const QSize room = available.size() - frame;
    const QSize wanted = mainWindow->size();
    if (wanted.width() <= room.width() && wanted.height() <= room.height())
        return;
    // A shorter window lets the form's frame shrink to its least height,
    // which cuts the lowest fields (the final command) by a few pixels.
    frame_new->setMinimumHeight(std::max(frame_new->minimumHeight(), frame_new->childrenRect().bottom() + 6));
    mainWindow->resize(wanted.boundedTo(room));
    mainWindow->move(available.topLeft());
    // The scroll area shows the rest; the run controls and the final command
    // are what is wanted first, so it opens scrolled to them, once the menu
    // and status bars have taken their room.
    QTimer::singleShot(0, scrollArea, [this] {
        for (QWidget *control : {static_cast<QWidget *>(lineEdit_2), static_cast<QWidget *>(pushButton_5),
                                 static_cast<QWidget *>(pushButton_3)})
            scrollArea->ensureWidgetVisible(control, 10, 10);
    });
}
