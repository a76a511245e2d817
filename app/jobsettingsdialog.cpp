#include "app/jobsettingsdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "jobs/model/jobsettings.h"
#include "jobs/service/jobservice.h"
#include "tools/settingsstore.h"

JobSettingsDialog::JobSettingsDialog(QWidget *parent, QString iniPath)
    : QDialog(parent)
    , m_iniPath(std::move(iniPath))
{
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

    auto *slurm = new QGroupBox(tr("On a SLURM cluster"), this);
    auto *slurmForm = new QFormLayout(slurm);
    auto line = [slurm](const char *name, const QString &tip) {
        auto *edit = new QLineEdit(slurm);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setToolTip(tip);
        return edit;
    };
    m_partition = line("partition", tr("Empty: the cluster's default partition"));
    m_account = line("account", tr("Empty: your default account"));
    m_timeLimit = line("timeLimit", tr("minutes, hours:minutes:seconds or days-hours:minutes:seconds; empty: the "
                                       "partition's default"));
    m_extraOptions = line("extraOptions", tr("Further sbatch options, split as a shell splits them, e.g. "
                                             "--qos=short --mem=4G"));
    m_prologue = new QPlainTextEdit(slurm);
    m_prologue->setObjectName(QStringLiteral("prologue"));
    m_prologue->setToolTip(tr("Lines run before xtb in each job, e.g. module load xtb"));
    m_prologue->setFixedHeight(70);
    m_xtbPath =
        line("slurmXtbPath", tr("The folder of xtb on the compute nodes; empty: the xtb path of the File menu"));
    m_pollInterval = line("pollInterval", tr("How often the cluster is asked about the jobs, in milliseconds"));
    m_host = line("host", tr("Empty: this computer submits (it shares its files with the cluster). Otherwise the "
                             "cluster's login host as ssh takes it: user@login.example.org or a Host alias of "
                             "~/.ssh/config. It must log in with a key or an agent, without a password."));
    m_remoteDir = line("remoteDir", tr("The folder on the cluster for the job folders; a relative one is under "
                                       "your home there"));
    slurmForm->addRow(tr("Cluster host (ssh)"), m_host);
    slurmForm->addRow(tr("Folder on the cluster"), m_remoteDir);
    slurmForm->addRow(tr("Partition"), m_partition);
    slurmForm->addRow(tr("Account"), m_account);
    slurmForm->addRow(tr("Time limit"), m_timeLimit);
    slurmForm->addRow(tr("Further sbatch options"), m_extraOptions);
    slurmForm->addRow(tr("Prologue"), m_prologue);
    slurmForm->addRow(tr("xtb folder on the nodes"), m_xtbPath);
    slurmForm->addRow(tr("Poll interval (ms)"), m_pollInterval);
    layout->addWidget(slurm);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_testButton = buttons->addButton(tr("Test"), QDialogButtonBox::ActionRole);
    m_testButton->setObjectName(QStringLiteral("testButton"));
    m_testButton->setToolTip(tr("Asks the cluster for its partitions with sinfo"));
    connect(buttons, &QDialogButtonBox::accepted, this, &JobSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &JobSettingsDialog::reject);
    connect(m_testButton, &QPushButton::clicked, this, &JobSettingsDialog::test);
    layout->addWidget(buttons);

    load();
}

void JobSettingsDialog::load()
{
    const int limit = JobSettings::maxParallelJobs(m_iniPath);
    m_maxParallel->setText(QString::number(limit));
    const JobSettings::Slurm s = JobSettings::slurm(m_iniPath);
    m_partition->setText(s.partition);
    m_account->setText(s.account);
    m_timeLimit->setText(s.timeLimit);
    m_extraOptions->setText(s.extraOptions);
    m_prologue->setPlainText(s.prologue);
    m_xtbPath->setText(s.xtbPath);
    m_pollInterval->setText(QString::number(s.pollIntervalMs));
    m_host->setText(s.host);
    m_remoteDir->setText(s.remoteDir);
}

QStringList JobSettingsDialog::problems() const
{
    QStringList out;
    auto add = [&out](const QString &field, const QString &problem) {
        if (!problem.isEmpty())
            out << field + QStringLiteral(": ") + problem;
    };
    add(tr("Jobs at once"), JobSettings::numberProblem(m_maxParallel->text(), 0));
    add(tr("Time limit"), JobSettings::timeLimitProblem(m_timeLimit->text()));
    QString split;
    if (!JobSettings::splitShellWords(m_extraOptions->text(), &split))
        add(tr("Further sbatch options"), split);
    add(tr("Poll interval"), JobSettings::numberProblem(m_pollInterval->text(), 100));
    add(tr("Cluster host"), JobSettings::hostProblem(m_host->text()));
    if (m_remoteDir->text().contains(QChar(0)) || m_remoteDir->text().trimmed().startsWith(QLatin1Char('-')))
        add(tr("Folder on the cluster"), tr("a folder name is expected"));
    for (QLineEdit *edit : {m_partition, m_account}) {
        if (edit->text().trimmed().contains(QRegularExpression(QStringLiteral("\\s"))))
            add(edit == m_partition ? tr("Partition") : tr("Account"), tr("a name without blanks is expected"));
    }
    return out;
}

bool JobSettingsDialog::save()
{
    const std::pair<const char *, QString> values[] = {
        {JobSettings::maxParallelKey, QString::number(m_maxParallel->text().trimmed().toInt())},
        {JobSettings::partitionKey, m_partition->text().trimmed()},
        {JobSettings::accountKey, m_account->text().trimmed()},
        {JobSettings::timeLimitKey, m_timeLimit->text().trimmed()},
        {JobSettings::extraOptionsKey, m_extraOptions->text().trimmed()},
        {JobSettings::prologueKey, m_prologue->toPlainText().trimmed()},
        {JobSettings::slurmXtbPathKey, m_xtbPath->text().trimmed()},
        {JobSettings::pollIntervalKey, QString::number(m_pollInterval->text().trimmed().toInt())},
        {JobSettings::hostKey, m_host->text().trimmed()},
        {JobSettings::remoteDirKey, m_remoteDir->text().trimmed()},
    };
    for (const auto &[key, value] : values) {
        if (!SettingsStore::write(QString::fromLatin1(key), value, m_iniPath))
            return false;
    }
    return true;
}

void JobSettingsDialog::accept()
{
    const QStringList found = problems();
    if (!found.isEmpty()) {
        m_message->setText(found.join(QLatin1Char('\n')));
        return;
    }
    if (!save()) {
        m_message->setText(tr("The settings could not be written to %1").arg(m_iniPath));
        return;
    }
    QDialog::accept();
}

void JobSettingsDialog::test()
{
    const QString hostProblem = JobSettings::hostProblem(m_host->text());
    if (!hostProblem.isEmpty()) {
        m_message->setText(hostProblem);
        return;
    }
    m_testButton->setEnabled(false);
    m_message->setText(tr("Asking the cluster..."));
    JobService::askCluster(m_host->text(), this, [this](bool answered, const QString &text) {
        m_testButton->setEnabled(true);
        if (!answered) {
            m_message->setText(tr("The cluster did not answer: %1").arg(text));
            return;
        }
        m_message->setText(text.isEmpty() ? tr("The cluster answers but shows no partition")
                                          : tr("Partitions (name, availability, time limit, "
                                               "nodes, state):\n") +
                                                text);
    });
}
