#pragma once

#include <QString>

#include <memory>

#include "jobs/jobmonitor.h"
#include "jobs/processregistry.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class QWidget;

class WatcherPool;
class ResourceSampler;

// The one main-window object: a plain class that holds a pointer to every
// control and carries every handler. It has no toolkit base; its handlers are
// attached to signals with the main window as the context object, so they
// always run on the GUI thread.
class Ui_MainWindow
{
public:
    Ui_MainWindow();
    ~Ui_MainWindow();
    Ui_MainWindow(const Ui_MainWindow &) = delete;
    Ui_MainWindow &operator=(const Ui_MainWindow &) = delete;

    void setupUi(QMainWindow *MainWindow);
    int get_multiplicity(const QString &filePath);
    void show_instructions_info();
    void show_norvessa_online_info();
    void show_citations_info();
    void update_cpu_usage();
    void update_ram_usage();
    void update_hdd_usage();
    void handleCheckBox2StateChange();
    void uncheckCheckBox9();
    void uncheckCheckBox7();
    void on_comboBox_changed();
    void on_comboBox_2_changed();
    void display_job_content(QListWidgetItem *item);
    void update_textEdit_3(const QString &filePath);
    void on_listWidgetItemClicked(QListWidgetItem *item);
    void updateComboBox5();
    void updateComboBox6();
    void remove_selected_structure();
    void run_xtb_calculation();
    void modified_run_xtb_calculation(const QString &fullPath);
    void run_batch_calculation();
    void monitor_process(const QString &jobName);
    void remove_job_from_list(const QString &jobName);
    void stop_job();
    void load_structure();
    void on_task_changed();
    void get_command_button();
    void open_with_jmol();
    void define_xtb_path();
    void define_jmol_path();
    void retranslateUi(QMainWindow *MainWindow);
    void setupJobsMenu(QMainWindow *MainWindow);

    // Blocks until every watcher thread has returned, that is until every
    // watched job's process has ended. main() calls it after the event loop.
    void wait_for_watchers();

    // Main window and its frame
    QMainWindow *mainWindow = nullptr;
    QWidget *centralwidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QFrame *frame_new = nullptr;
    QMenuBar *menubar = nullptr;
    QMenu *menuFile = nullptr;
    QMenu *menuAbout = nullptr;
    QMenu *menuHelp = nullptr;
    QMenu *menuJobs = nullptr;
    QAction *actionRun_on_this_computer = nullptr;
    QAction *actionRun_on_SLURM_cluster = nullptr;
    QAction *actionJob_settings = nullptr;
    QStatusBar *statusbar = nullptr;
    QAction *actionDefine_xtb_path = nullptr;
    QAction *actionDefine_Jmol_path = nullptr;
    QAction *actionnorvessa_online = nullptr;
    QAction *actionHow_to_cite = nullptr;
    QAction *actionInstructions = nullptr;

    // Main area
    QTextEdit *textEdit_3 = nullptr;
    QLabel *label = nullptr;
    QPushButton *pushButton_4 = nullptr;
    QLabel *label_9 = nullptr;
    QPushButton *pushButton = nullptr;
    QTabWidget *tabWidget = nullptr;
    QLabel *label_4 = nullptr;
    QListWidget *listWidget = nullptr;
    QLabel *label_15 = nullptr;
    QPushButton *pushButton_3 = nullptr;
    QPushButton *pushButton_5 = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *lineEdit_2 = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QListWidget *listWidget_2 = nullptr;
    QTextEdit *textEdit_5 = nullptr;
    QFrame *frame_17 = nullptr;
    QLabel *label_44 = nullptr;
    QLabel *label_45 = nullptr;
    QLabel *label_46 = nullptr;
    QLabel *label_47 = nullptr;
    QLabel *label_48 = nullptr;
    QLabel *label_49 = nullptr;
    QLabel *label_50 = nullptr;
    QFrame *frame_9 = nullptr;
    QLineEdit *lineEdit_16 = nullptr;
    QLabel *label_37 = nullptr;
    QLabel *label_35 = nullptr;
    QLabel *label_34 = nullptr;
    QLineEdit *lineEdit_17 = nullptr;
    QLineEdit *lineEdit_18 = nullptr;
    QLineEdit *lineEdit_15 = nullptr;
    QLabel *label_36 = nullptr;
    QLabel *label_7 = nullptr;
    QLineEdit *lineEdit = nullptr;
    QLabel *label_13 = nullptr;
    QLabel *label_14 = nullptr;
    QLabel *label_51 = nullptr;
    QLabel *label_52 = nullptr;
    QLabel *label_53 = nullptr;
    QPushButton *pushButton_6 = nullptr;
    QPushButton *pushButton_7 = nullptr;

    // General settings page
    QWidget *tab = nullptr;
    QFrame *frame_8 = nullptr;
    QLabel *label_3 = nullptr;
    QComboBox *comboBox = nullptr;
    QLabel *label_6 = nullptr;
    QComboBox *comboBox_2 = nullptr;
    QLabel *label_54 = nullptr;
    QLabel *label_55 = nullptr;
    QLabel *label_12 = nullptr;
    QComboBox *comboBox_6 = nullptr;
    QLabel *label_56 = nullptr;
    QLabel *label_57 = nullptr;
    QLabel *label_11 = nullptr;
    QComboBox *comboBox_5 = nullptr;
    QCheckBox *checkBox_10 = nullptr;
    QCheckBox *checkBox = nullptr;
    QFrame *frame = nullptr;
    QLabel *label_21 = nullptr;
    QComboBox *comboBox_12 = nullptr;
    QLabel *label_20 = nullptr;
    QComboBox *comboBox_11 = nullptr;
    QLabel *label_31 = nullptr;
    QLineEdit *lineEdit_6 = nullptr;

    // QM settings page
    QWidget *tab_2 = nullptr;
    QFrame *frame_6 = nullptr;
    QFrame *line = nullptr;
    QFrame *line_2 = nullptr;
    QCheckBox *checkBox_4 = nullptr;
    QFrame *frame_4 = nullptr;
    QCheckBox *checkBox_8 = nullptr;
    QLabel *label_32 = nullptr;
    QLineEdit *lineEdit_7 = nullptr;
    QLabel *label_39 = nullptr;
    QLineEdit *lineEdit_11 = nullptr;
    QLabel *label_43 = nullptr;
    QLineEdit *lineEdit_12 = nullptr;
    QCheckBox *checkBox_20 = nullptr;
    QFrame *frame_14 = nullptr;
    QLabel *label_22 = nullptr;
    QLineEdit *lineEdit_14 = nullptr;
    QCheckBox *checkBox_18 = nullptr;
    QCheckBox *checkBox_19 = nullptr;
    QCheckBox *checkBox_28 = nullptr;
    QCheckBox *checkBox_2 = nullptr;
    QFrame *frame_2 = nullptr;
    QLabel *label_18 = nullptr;
    QComboBox *comboBox_10 = nullptr;
    QLabel *label_17 = nullptr;
    QComboBox *comboBox_9 = nullptr;
    QLabel *label_19 = nullptr;
    QLineEdit *lineEdit_4 = nullptr;
    QLabel *label_41 = nullptr;
    QFrame *frame_7 = nullptr;
    QCheckBox *checkBox_7 = nullptr;
    QFrame *frame_15 = nullptr;
    QLabel *label_8 = nullptr;
    QComboBox *comboBox_15 = nullptr;
    QCheckBox *checkBox_9 = nullptr;
    QFrame *frame_16 = nullptr;
    QLabel *label_40 = nullptr;
    QComboBox *comboBox_18 = nullptr;
    QCheckBox *checkBox_3 = nullptr;
    QFrame *frame_3 = nullptr;
    QCheckBox *checkBox_15 = nullptr;
    QCheckBox *checkBox_16 = nullptr;
    QCheckBox *checkBox_13 = nullptr;
    QCheckBox *checkBox_17 = nullptr;
    QCheckBox *checkBox_14 = nullptr;
    QCheckBox *checkBox_21 = nullptr;
    QCheckBox *checkBox_22 = nullptr;
    QCheckBox *checkBox_23 = nullptr;
    QCheckBox *checkBox_24 = nullptr;
    QCheckBox *checkBox_25 = nullptr;
    QCheckBox *checkBox_26 = nullptr;
    QCheckBox *checkBox_27 = nullptr;

    // MD settings page
    QWidget *tab_3 = nullptr;
    QFrame *frame_5 = nullptr;
    QLabel *label_5 = nullptr;
    QComboBox *comboBox_8 = nullptr;
    QWidget *gridLayoutWidget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QLabel *label_25 = nullptr;
    QLineEdit *lineEdit_8 = nullptr;
    QLabel *label_24 = nullptr;
    QComboBox *comboBox_4 = nullptr;
    QLabel *label_26 = nullptr;
    QLineEdit *lineEdit_9 = nullptr;
    QLabel *label_16 = nullptr;
    QLineEdit *lineEdit_5 = nullptr;
    QLabel *label_10 = nullptr;
    QLineEdit *lineEdit_3 = nullptr;
    QLabel *label_27 = nullptr;
    QLineEdit *lineEdit_10 = nullptr;
    QLabel *label_30 = nullptr;
    QLineEdit *lineEdit_13 = nullptr;
    QLabel *label_28 = nullptr;
    QComboBox *comboBox_16 = nullptr;
    QLabel *label_23 = nullptr;
    QComboBox *comboBox_3 = nullptr;
    QLabel *label_29 = nullptr;
    QComboBox *comboBox_7 = nullptr;
    QLabel *label_42 = nullptr;
    QFrame *frame_13 = nullptr;
    QCheckBox *checkBox_5 = nullptr;
    QCheckBox *checkBox_6 = nullptr;
    QFrame *frame_10 = nullptr;
    QFrame *frame_11 = nullptr;
    QLabel *label_33 = nullptr;
    QComboBox *comboBox_13 = nullptr;
    QFrame *frame_12 = nullptr;
    QLabel *label_38 = nullptr;
    QComboBox *comboBox_14 = nullptr;

    // Job execution
    ProcessRegistry process_ids;
    JobMonitor *job_monitor = nullptr;
    QTimer *update_timer = nullptr;
    std::shared_ptr<WatcherPool> watchers;

    // Resource readouts
    QTimer *cpu_timer = nullptr;
    QTimer *ram_timer = nullptr;
    QTimer *hdd_timer = nullptr;
    std::unique_ptr<ResourceSampler> resourceSampler;
};
