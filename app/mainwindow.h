#pragma once

#include <QPointer>
#include <QString>

#include <memory>
#include <set>
#include <vector>

#include "jobs/model/job.h"
#include "app/jobmonitor.h"
#include "jobs/service/jobservice.h"
#include "app/processregistry.h"
#include "setup/formstate.h"
#include "ui_mainwindow.h"

class QListWidgetItem;
class QRect;
class QMainWindow;
class QSystemTrayIcon;
class QTimer;

class DesktopNotifier;

class JobService;
class ResourceSampler;
struct HistoryRecord;
struct StructureFields;
class HistoryWindow;

// The one main-window object: a plain class that holds a pointer to every
// control and carries every handler. The controls, their geometry and texts
// come from the Designer form mainwindow.ui (Ui_MainWindowForm, made by uic);
// this class adds the texts built from program facts, the initial states and
// the wiring. It has no toolkit base; its handlers are attached to signals
// with the main window as the context object, so they always run on the GUI
// thread.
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
    void run_xtb_calculation();
    // A batch item; `itemName` names its folder, output and job (empty: the
    // structure's name without its extension). Its job, or 0 when it did not
    // go (or waits to go with the batch).
    JobId modified_run_xtb_calculation(const QString &fullPath, const QString &itemName = QString());
    void run_batch_calculation();
    // Takes the first entry of that text out of the running-jobs list. Jobs'
    // own entries go by their id (removeJobEntry): two jobs may share a name.
    void remove_job_from_list(const QString &jobName);
    void stop_job();
    void load_structure();
    // Adds structure files to the list; an XYZ file of several structures
    // may be split into one file each, which are added in its place.
    void addStructureFiles(const QStringList &files);
    void on_task_changed();
    void get_command_button();
    void open_with_jmol();
    void define_xtb_path();
    void define_jmol_path();
    void retranslateUi(QMainWindow *MainWindow);
    // Makes the window no larger than `available` (the screen's area without
    // panels); a window made smaller opens scrolled to the run controls.
    void fitToScreen(const QRect &available);
    // The whole form as a value, and back. Writing sets the controls in an
    // order the interlocks allow, so their enabled states follow as a user's
    // clicks would make them; `withJob` also sets the job name, selects (or
    // loads) the structure and puts in the command and input text. Returns
    // what could not be set, and in `structureSelected` whether the
    // structure could be selected.
    FormState readFormState() const;
    QStringList writeFormState(const FormState &state, bool withJob, bool *structureSelected = nullptr);
    // Selects (or loads) `path`; a missing one is named in the I/O fields
    // with nothing selected, and false returned.
    bool selectStructure(const QString &path, QStringList &problems);
    void showStructureFields(const StructureFields &fields);
    // The "Jobs" menu after "File", built after the form; every job command
    // goes into it here.
    void createJobsMenu();
    void showJobHistory();
    // Records every job in "jobs.sqlite" in the working directory, and takes
    // up the jobs an earlier run left once the window is up.
    void setUpJobHistory();
    void setupJobsMenu(QMainWindow *MainWindow);
    // The Jobs menu's presets: "Save settings as preset..." and the "Presets" submenu.
    void setupPresetsMenu();
    void fillPresetsMenu();
    void savePreset();
    // Sets the form as "Use these settings" does, leaving the structure and job name.
    void applyPreset(const QString &name);
    void renamePreset(const QString &name);
    void deletePreset(const QString &name);
    // A desktop notification when a job or a whole batch ends while the
    // window is not the active one; [General] notifications=false in
    // settings.ini (or the Jobs menu's check mark) turns it off.
    static constexpr const char *notificationsKey = "notifications";
    void setupNotifications();
    void notifyJobEnd(const QString &text, JobId id);
    void notifyIfAway(const QString &text);
    // Counts a batch's items from their launch to the end of the last.
    void watchBatch(const std::vector<JobId> &ids);
    void batchItemEnded(JobId id, JobState state);
    // "Use these settings" and "Run again" of the history window.
    void reuseJob(const HistoryRecord &record, bool runAgain);

    // The job model behind the running-jobs list and the output monitor.
    void setupJobs();
    void jobEnded(JobId id);
    void removeJobEntry(JobId id);
    // Removes the batch's status lines from the running-jobs list.
    void clearStatusLines();
    // Stops the job with everything it started; the end and any failure
    // come back later. Nothing happens for an unknown or ended job.
    void stopJob(JobId id);
    // Asks whether the `count` jobs that still waited for their turn when the
    // application last ended go on waiting; true when they do.
    bool askStartWaitingJobs(int count);
    void markEntry(JobId id);
    void showStatus(const QString &text);
    // The running-jobs entry's menu: the job's results view.
    void showEntryMenu(const QPoint &at);
    void showJobResults(JobId id);
    // The job a running-jobs entry was made for; 0 for a status line.
    static JobId entryJob(const QListWidgetItem *item);

    // The main window the form was set up on.
    QMainWindow *mainWindow = nullptr;
    QAction *actionRun_on_this_computer = nullptr;
    QAction *actionRun_on_SLURM_cluster = nullptr;
    QAction *actionJob_settings = nullptr;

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
    // The batch whose items RUN BATCH is preparing, while it does.
    JobService::Batch *runningBatch = nullptr;
    // What the status bar shows while the cluster does not answer; empty otherwise.
    QString clusterNotice;

    // Job history
    QMenu *menuJobs = nullptr;
    QAction *actionJob_history = nullptr;
    QAction *actionSave_preset = nullptr;
    QMenu *menuPresets = nullptr;

    // Notifications
    struct PendingBatch
    {
        std::set<JobId> open;
        std::vector<JobState> ended;
    };
    DesktopNotifier *notifier = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QAction *actionNotifications = nullptr;
    std::vector<PendingBatch> pendingBatches;
    QString historyNotice; // why the history file could not be used, when it could not
    QPointer<HistoryWindow> historyWindow;

    // Resource readouts
    QTimer *cpu_timer = nullptr;
    QTimer *ram_timer = nullptr;
    QTimer *hdd_timer = nullptr;
    std::unique_ptr<ResourceSampler> resourceSampler;
};
