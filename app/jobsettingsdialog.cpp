/*
 * A modal dialog that edits the job settings stored in an ini file. These are the local limit of
 * jobs at once, plus one cluster page for each scheduler. Both pages are built by addPage from a
 * static Words table, so SLURM and Grid Engine differ only in wording, control names, the optional
 * parallel-environment field and the time-limit check. The constructor builds the pages and then
 * calls load. OK runs problems, then save, and closes only when both pass. Test asks the current
 * page's scheduler for its queues without blocking, and the answer is written into the message
 * label.
 */
#include "app/jobsettingsdialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

#include "jobs/model/jobsettings.h"
#include "jobs/service/jobservice.h"
#include "tools/settingsstore.h"

// What differs between the schedulers' pages: their words, their controls'
// names and their rule for a time limit. The rest is one form.
struct JobSettingsDialog::Words
{
    // The scheduler's key: it names the page widget, is compared with JobSettings::backend, and
    // selects the section that JobSettings::cluster and writeCluster read and write.
    const char *scheduler;
    // The texts are only marked by QT_TR_NOOP; tr translates them where they are shown.
    const char *title;
    // Before each of the page's problems; SLURM's page came first and alone, so it has none.
    const char *problemPrefix;
    // The controls' object names: queue, account, time limit, parallel
    // environment (nullptr: none), further options, prologue, xtb folder,
    // poll interval, host, remote folder.
    const char *names[10];
    const char *queue;
    const char *queueTip;
    const char *account;
    const char *accountTip;
    const char *timeLimitTip;
    const char *extraOptions;
    const char *extraOptionsTip;
    const char *queues;  // the heading of the Test's answer
    const char *noQueue; // the Test's answer without any queue
    const char *testTip;
    // Returns an empty string when the time limit is acceptable; each scheduler brings its own
    // rule.
    QString (*timeLimitProblem)(const QString &);
};

JobSettingsDialog::JobSettingsDialog(QWidget *parent, QString iniPath)
    : QDialog(parent)
    , m_iniPath(std::move(iniPath))
{
    // Static, because each ClusterPage keeps a pointer to its Words and the Test callback captures
    // one, and both may outlive this constructor call.
    static const Words slurm{
        JobSettings::slurmName,
        QT_TR_NOOP("SLURM"),
        "",
        {"partition", "account", "timeLimit", nullptr, "extraOptions", "prologue", "slurmXtbPath", "pollInterval",
         "host", "remoteDir"},
        QT_TR_NOOP("Partition"),
        QT_TR_NOOP("Empty: the cluster's default partition"),
        QT_TR_NOOP("Account"),
        QT_TR_NOOP("Empty: your default account"),
        QT_TR_NOOP("minutes, hours:minutes:seconds or days-hours:minutes:seconds; empty: the partition's default"),
        QT_TR_NOOP("Further sbatch options"),
        QT_TR_NOOP("Further sbatch options, split as a shell splits them, e.g. --qos=short --mem=4G"),
        QT_TR_NOOP("Partitions (name, availability, time limit, nodes, state):\n"),
        QT_TR_NOOP("The cluster answers but shows no partition"),
        QT_TR_NOOP("Asks the cluster for its partitions with sinfo"),
        &JobSettings::timeLimitProblem,
    };
    // Grid Engine is the only table that names all ten controls, so only its page gets a
    // parallel-environment field.
    static const Words sge{
        JobSettings::sgeName,
        QT_TR_NOOP("Grid Engine"),
        QT_TR_NOOP("Grid Engine: "),
        {"sgeQueue", "sgeProject", "sgeTimeLimit", "sgeParallelEnvironment", "sgeExtraOptions", "sgePrologue",
         "sgeXtbPath", "sgePollInterval", "sgeHost", "sgeRemoteDir"},
        QT_TR_NOOP("Queue"),
        QT_TR_NOOP("Empty: the queue the cluster chooses"),
        QT_TR_NOOP("Project"),
        QT_TR_NOOP("Empty: your default project"),
        QT_TR_NOOP("seconds or hours:minutes:seconds (h_rt), e.g. 2:00:00; empty: the queue's default"),
        QT_TR_NOOP("Further qsub options"),
        QT_TR_NOOP("Further qsub options, split as a shell splits them, e.g. -l h_vmem=4G"),
        QT_TR_NOOP("Queues (qstat -g c):\n"),
        QT_TR_NOOP("The cluster answers but shows no queue"),
        QT_TR_NOOP("Asks the cluster for its queues with qstat -g c"),
        &JobSettings::gridEngineTimeLimitProblem,
    };

    setObjectName(QStringLiteral("JobSettingsDialog"));
    setWindowTitle(tr("Job settings"));
    auto *layout = new QVBoxLayout(this);

    auto *local = new QGroupBox(tr("On this computer"), this);
    auto *localForm = new QFormLayout(local);
    m_maxParallel = new QLineEdit(local);
    m_maxParallel->setObjectName(QStringLiteral("maxParallelJobs"));
    m_maxParallel->setToolTip(tr("At most this many jobs run at once; further jobs wait. 0: no limit."));
    localForm->addRow(tr("Jobs at once (0 = no limit)"), m_maxParallel);
    layout->addWidget(local);

    auto *clusters = new QGroupBox(tr("On a cluster"), this);
    auto *clustersLayout = new QVBoxLayout(clusters);
    m_schedulers = new QTabWidget(clusters);
    m_schedulers->setObjectName(QStringLiteral("schedulers"));
    clustersLayout->addWidget(m_schedulers);
    layout->addWidget(clusters);
    // m_pages is filled in tab order, which is what lets currentIndex select a page in showTestTip
    // and test.
    m_pages.push_back(addPage(slurm));
    m_pages.push_back(addPage(sge));
    // The page of the scheduler jobs go to, when one is chosen.
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        // When the configured backend names neither scheduler, the first tab (SLURM) stays
        // current.
        if (JobSettings::backend(m_iniPath) == QLatin1String(m_pages[i].words->scheduler))
            m_schedulers->setCurrentIndex(int(i));
    }

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    // Selectable so that problems and the cluster's answer can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_testButton = buttons->addButton(tr("Test"), QDialogButtonBox::ActionRole);
    m_testButton->setObjectName(QStringLiteral("testButton"));
    // The Test tooltip follows the current tab, because each scheduler is asked with a different
    // command.
    auto showTestTip = [this] {
        m_testButton->setToolTip(tr(m_pages.at(std::size_t(m_schedulers->currentIndex())).words->testTip));
    };
    showTestTip();
    connect(m_schedulers, &QTabWidget::currentChanged, this, showTestTip);
    // accepted goes to the overridden accept, which validates and writes before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &JobSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JobSettingsDialog::reject);
    connect(m_testButton, &QPushButton::clicked, this, &JobSettingsDialog::test);
    layout->addWidget(buttons);

    // Called last, after every page exists, because it fills the controls of each page.
    load();
}

// The controls are created in the order of words.names, but the form shows host and remote folder
// first.
JobSettingsDialog::ClusterPage JobSettingsDialog::addPage(const Words &words)
{
    auto *page = new QWidget(m_schedulers);
    page->setObjectName(QString::fromLatin1(words.scheduler));
    auto *form = new QFormLayout(page);
    auto line = [page](const char *name, const QString &tip) {
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setToolTip(tip);
        return edit;
    };
    ClusterPage p;
    p.words = &words;
    p.queue = line(words.names[0], tr(words.queueTip));
    p.account = line(words.names[1], tr(words.accountTip));
    p.timeLimit = line(words.names[2], tr(words.timeLimitTip));
    // SLURM's names[3] is nullptr, so its page has no such field; load, problems and save check
    // the pointer before using it.
    if (words.names[3])
        p.parallelEnvironment =
            line(words.names[3], tr("The parallel environment a job of several CPUs asks for (-pe NAME CPUs); "
                                    "empty: %1")
                                     .arg(QLatin1String(JobSettings::defaultParallelEnvironment)));
    p.extraOptions = line(words.names[4], tr(words.extraOptionsTip));
    p.prologue = new QPlainTextEdit(page);
    p.prologue->setObjectName(QString::fromLatin1(words.names[5]));
    p.prologue->setToolTip(tr("Lines run before xtb in each job, e.g. module load xtb"));
    p.prologue->setFixedHeight(70);
    p.xtbPath =
        line(words.names[6], tr("The folder of xtb on the compute nodes; empty: the xtb path of the File menu"));
    p.pollInterval = line(words.names[7], tr("How often the cluster is asked about the jobs, in milliseconds"));
    p.host = line(words.names[8], tr("Empty: this computer submits (it shares its files with the cluster). "
                                     "Otherwise the cluster's login host as ssh takes it: user@login.example.org "
                                     "or a Host alias of ~/.ssh/config. It must log in with a key or an agent, "
                                     "without a password."));
    p.remoteDir = line(words.names[9], tr("The folder on the cluster for the job folders; a relative one is "
                                          "under your home there"));
    form->addRow(tr("Cluster host (ssh)"), p.host);
    form->addRow(tr("Folder on the cluster"), p.remoteDir);
    form->addRow(tr(words.queue), p.queue);
    form->addRow(tr(words.account), p.account);
    form->addRow(tr("Time limit"), p.timeLimit);
    if (p.parallelEnvironment)
        form->addRow(tr("Parallel environment"), p.parallelEnvironment);
    form->addRow(tr(words.extraOptions), p.extraOptions);
    form->addRow(tr("Prologue"), p.prologue);
    form->addRow(tr("xtb folder on the nodes"), p.xtbPath);
    form->addRow(tr("Poll interval (ms)"), p.pollInterval);
    m_schedulers->addTab(page, tr(words.title));
    return p;
}

void JobSettingsDialog::load()
{
    const int limit = JobSettings::maxParallelJobs(m_iniPath);
    m_maxParallel->setText(QString::number(limit));
    for (const ClusterPage &p : m_pages) {
        // Each page reads its own scheduler's section, so both pages show their stored values
        // whichever backend is chosen.
        const JobSettings::Cluster s = JobSettings::cluster(QString::fromLatin1(p.words->scheduler), m_iniPath);
        p.queue->setText(s.queue);
        p.account->setText(s.account);
        p.timeLimit->setText(s.timeLimit);
        if (p.parallelEnvironment)
            p.parallelEnvironment->setText(s.parallelEnvironment);
        p.extraOptions->setText(s.extraOptions);
        p.prologue->setPlainText(s.prologue);
        p.xtbPath->setText(s.xtbPath);
        p.pollInterval->setText(QString::number(s.pollIntervalMs));
        p.host->setText(s.host);
        p.remoteDir->setText(s.remoteDir);
    }
}

// Each problem becomes one line of "field: problem", and empty problems are dropped. A bad Grid
// Engine time limit reads "Grid Engine: Time limit: …", while SLURM's lines begin with the row
// name alone.
QStringList JobSettingsDialog::problems() const
{
    QStringList out;
    auto add = [&out](const QString &field, const QString &problem) {
        if (!problem.isEmpty())
            out << field + QStringLiteral(": ") + problem;
    };
    add(tr("Jobs at once"), JobSettings::numberProblem(m_maxParallel->text(), 0));
    for (const ClusterPage &p : m_pages) {
        const Words &w = *p.words;
        // A field's name as the user finds it: the page's scheduler, then the row.
        auto field = [&w](const QString &row) { return tr(w.problemPrefix) + row; };
        add(field(tr("Time limit")), w.timeLimitProblem(p.timeLimit->text()));
        QString split;
        // On failure, splitShellWords fills `split` with the problem text that is then reported.
        if (!JobSettings::splitShellWords(p.extraOptions->text(), &split))
            add(field(tr(w.extraOptions)), split);
        // Same check as the jobs-at-once field, called with 100 where that field passes 0.
        add(field(tr("Poll interval")), JobSettings::numberProblem(p.pollInterval->text(), 100));
        add(field(tr("Cluster host")), JobSettings::hostProblem(p.host->text()));
        // Rejected are a NUL character anywhere, or a first character of '-' after trimming, so
        // "-x" and " -x" both fail.
        if (p.remoteDir->text().contains(QChar(0)) || p.remoteDir->text().trimmed().startsWith(QLatin1Char('-')))
            add(field(tr("Folder on the cluster")), tr("a folder name is expected"));
        // Only whitespace inside the trimmed text counts: " short " passes, "short queue" does
        // not. SLURM's null parallel-environment edit is skipped by the edit check.
        const std::pair<QLineEdit *, QString> names[] = {
            {p.queue, tr(w.queue)}, {p.account, tr(w.account)}, {p.parallelEnvironment, tr("Parallel environment")}};
        for (const auto &[edit, row] : names) {
            if (edit && edit->text().trimmed().contains(QRegularExpression(QStringLiteral("\\s"))))
                add(field(row), tr("a name without blanks is expected"));
        }
    }
    return out;
}

bool JobSettingsDialog::save()
{
    // Runs only after problems has passed, so the field holds a number here. The trimmed text is
    // stored as it parses, with leading zeros dropped.
    if (!SettingsStore::write(QString::fromLatin1(JobSettings::maxParallelKey),
                              QString::number(m_maxParallel->text().trimmed().toInt()), m_iniPath))
        return false;
    // Writing stops at the first failure; sections written before it stay written.
    for (const ClusterPage &p : m_pages) {
        JobSettings::Cluster s;
        s.queue = p.queue->text().trimmed();
        s.account = p.account->text().trimmed();
        s.timeLimit = p.timeLimit->text().trimmed();
        if (p.parallelEnvironment)
            s.parallelEnvironment = p.parallelEnvironment->text().trimmed();
        s.extraOptions = p.extraOptions->text().trimmed();
        // Trimming removes only the blank lines and spaces around the prologue; its inner lines
        // stay as typed.
        s.prologue = p.prologue->toPlainText().trimmed();
        s.xtbPath = p.xtbPath->text().trimmed();
        s.pollIntervalMs = p.pollInterval->text().trimmed().toInt();
        s.host = p.host->text().trimmed();
        s.remoteDir = p.remoteDir->text().trimmed();
        if (!JobSettings::writeCluster(QString::fromLatin1(p.words->scheduler), s, m_iniPath))
            return false;
    }
    return true;
}

// With problems the dialog stays open and lists them one per line. A failed write names the ini
// path, and OK can be pressed again.
void JobSettingsDialog::accept()
{
    const QStringList found = problems();
    if (!found.isEmpty()) {
        showPlain(found.join(QLatin1Char('\n')));
        return;
    }
    if (!save()) {
        m_message->setText(tr("The settings could not be written to %1").arg(m_iniPath));
        return;
    }
    QDialog::accept();
}

// Restores wrapping and the dialog's font, which a Test answer may have switched to a fixed,
// unwrapped font.
void JobSettingsDialog::showPlain(const QString &text)
{
    m_message->setWordWrap(true);
    m_message->setFont(font());
    m_message->setText(text);
}

// A bad host is reported without asking the cluster. Otherwise the button stays disabled until the
// callback runs, so only one question is out at a time.
void JobSettingsDialog::test()
{
    const ClusterPage &page = m_pages.at(std::size_t(m_schedulers->currentIndex()));
    const QString hostProblem = JobSettings::hostProblem(page.host->text());
    if (!hostProblem.isEmpty()) {
        m_message->setText(hostProblem);
        return;
    }
    m_testButton->setEnabled(false);
    showPlain(tr("Asking the cluster..."));
    // Only the static Words pointer is captured, not the page, so the callback depends on nothing
    // built per dialog.
    const Words *words = page.words;
    JobService::askCluster(QString::fromLatin1(words->scheduler), page.host->text(), this,
                           [this, words](bool answered, const QString &text) {
                               m_testButton->setEnabled(true);
                               if (!answered) {
                                   m_message->setText(tr("The cluster did not answer: %1").arg(text));
                                   return;
                               }
                               // An answer with no text means the scheduler listed no queue or
                               // partition.
                               if (text.isEmpty()) {
                                   m_message->setText(tr(words->noQueue));
                                   return;
                               }
                               // The scheduler's table lines up only in a fixed font, unwrapped.
                               m_message->setWordWrap(false);
                               QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                               // The window's font names its families, which would win over the family alone.
                               fixed.setFamilies({fixed.family()});
                               fixed.setStyleHint(QFont::Monospace);
                               m_message->setFont(fixed);
                               m_message->setText(tr(words->queues) + text);
                           });
}
