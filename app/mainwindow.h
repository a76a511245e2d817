#pragma once

#include <QPointer>
#include <QString>

#include <memory>

#include "app/jobmonitor.h"
#include "app/processregistry.h"
#include "jobs/model/job.h"
#include "jobs/service/jobservice.h"
#include "setup/formstate.h"
#include "ui_mainwindow.h"

class QListWidgetItem;
class QRect;
class QMainWindow;
class QSystemTrayIcon;
class QTimer;

class ConformerRuns;
class ControlTable;
class HistoryMenu;
class HistoryWindow;
class JobList;
class JobNotifications;
class JobService;
class PresetsMenu;
class ResourceSampler;
class Workflow;
class RunController;
struct StructureFields;

// The one main-window object: a plain class that holds a pointer to every
// control and the handlers the wiring and the tests know by name. The
// controls, their geometry and texts come from the Designer form
// mainwindow.ui (Ui_MainWindowForm, made by uic); this class adds the texts
// built from program facts, the initial states and the wiring. The job
// handlers forward to objects with their own state: the control table, the
// run controller, the running-jobs list, the notifications, the presets and
// the history menu. It has no toolkit base; its handlers are attached to
// signals with the main window as the context object, so they always run on
// the GUI thread.
class Ui_MainWindow : public Ui_MainWindowForm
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
    // The monitor for a job: its output's tail wherever the job runs, one bounded read per refresh.
    void updateJobOutput(JobId id);
    void on_listWidgetItemClicked(QListWidgetItem *item);
    void updateComboBox5();
    void updateComboBox6();
    void remove_selected_structure();
    // RUN JOB, a batch item, RUN BATCH: the run controller's.
    void run_xtb_calculation();
    JobId modified_run_xtb_calculation(const QString &fullPath, const QString &itemName = QString());
    void run_batch_calculation();
    // Takes the first entry of that text out of the running-jobs list. Jobs'
    // own entries go by their id: two jobs may share a name.
    void remove_job_from_list(const QString &jobName);
    void stop_job();
    void load_structure();
    // Adds structure files to the list; an XYZ file of several structures
    // may be split into one file each, which are added in its place.
    void addStructureFiles(const QStringList &files);
    // Splits an XYZ file of several structures into one file each and adds
    // those; false, after saying why, when it could not.
    bool addSplitStructures(const QString &file);
    // Jobs > Conformer search...: of the selected structure.
    void searchConformers();
    void on_task_changed();
    void get_command_button();
    void open_with_jmol();
    void define_xtb_path();
    void define_jmol_path();
    void retranslateUi(QMainWindow *MainWindow);
    // Makes the window no larger than `available` (the screen's area without
    // panels); a window made smaller opens scrolled to the run controls.
    void fitToScreen(const QRect &available);
    // The whole form as a value, and back, through the control table.
    // Writing sets the controls in an order the interlocks allow, so their
    // enabled states follow as a user's clicks would make them; `withJob`
    // also sets the job name, selects (or loads) the structure and puts in
    // the command and input text. Returns what could not be set, and in
    // `structureSelected` whether the structure could be selected.
    FormState readFormState() const;
    QStringList writeFormState(const FormState &state, bool withJob, bool *structureSelected = nullptr);
    // Selects (or loads) `path`; a missing one is named in the I/O fields
    // with nothing selected, and false returned.
    bool selectStructure(const QString &path, QStringList &problems);
    void showStructureFields(const StructureFields &fields);
    // The "Jobs" menu after "File", built after the form; every job command
    // goes into it here.
    void createJobsMenu();
    void setupJobsMenu(QMainWindow *MainWindow);
    void showJobHistory();
    // Jobs > Scan...: the scan's blocks into the input text, the task an optimisation.
    void showScanDialog();
    // The presets menu's.
    void fillPresetsMenu();
    void savePreset();
    void renamePreset(const QString &name);
    void deletePreset(const QString &name);

    // The job service and its events.
    void setupJobs();
    void jobEnded(JobId id);
    // Stops the job with everything it started; the end and any failure
    // come back later. Nothing happens for an unknown or ended job.
    void stopJob(JobId id);
    // Asks whether the `count` jobs that still waited for their turn when the
    // application last ended go on waiting; true when they do.
    bool askStartWaitingJobs(int count);
    void showStatus(const QString &text);
    // The job a running-jobs entry was made for; 0 for a status line.
    static JobId entryJob(const QListWidgetItem *item);
    // The workflow a running-jobs entry was made for; nullptr for the others.
    Workflow *entryWorkflow(const QListWidgetItem *item) const;

    // The main window the form was set up on.
    QMainWindow *mainWindow = nullptr;
    QAction *actionRun_on_this_computer = nullptr;
    QAction *actionRun_on_SLURM_cluster = nullptr;
    QAction *actionRun_on_Grid_Engine_cluster = nullptr;
    QAction *actionJob_settings = nullptr;
    QAction *actionConformer_search = nullptr;

    // Job execution goes through the service, which owns every job, the
    // backends and the history; the registry maps a job name to the job
    // last started under it.
    std::unique_ptr<JobService> jobs;
    ProcessRegistry process_ids;
    // Says the name of each job that ended, as the service reports it.
    JobMonitor *job_monitor = nullptr;
    QTimer *update_timer = nullptr;
    JobId monitoredJob = 0; // the job whose output the monitor shows
    bool tailPending = false;
    // What the status bar shows while the cluster does not answer; empty otherwise.
    QString clusterNotice;

    // The Jobs menu's entries made after the form
    QMenu *menuJobs = nullptr;
    QAction *actionJob_history = nullptr;
    QAction *actionScan = nullptr;
    QAction *actionSave_preset = nullptr;
    QMenu *menuPresets = nullptr;
    QAction *actionNotifications = nullptr;
    QPointer<HistoryWindow> historyWindow; // once shown

    // Resource readouts
    QTimer *cpu_timer = nullptr;
    QTimer *ram_timer = nullptr;
    QTimer *hdd_timer = nullptr;
    std::unique_ptr<ResourceSampler> resourceSampler;

private:
    // The objects the handlers forward to, each with its own state; made
    // after the service, gone before it.
    std::unique_ptr<ControlTable> m_controls;
    std::unique_ptr<JobList> m_jobList;
    std::unique_ptr<JobNotifications> m_notifications;
    std::unique_ptr<PresetsMenu> m_presets;
    std::unique_ptr<HistoryMenu> m_history;
    std::unique_ptr<RunController> m_runs;
    std::unique_ptr<ConformerRuns> m_conformers;
};
