#include "app/historymenu.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>

#include "app/firstpaint.h"
#include "app/historywindow.h"
#include "jobs/history/historystore.h"
#include "jobs/model/launchrules.h"
#include "jobs/service/jobservice.h"
#include "setup/formstate.h"
#include "tools/diagnostics.h"
#include "tools/regularfile.h"
#include "tools/settingsstore.h"

HistoryMenu::HistoryMenu(QMainWindow &window, JobService &jobs, Form form)
    : m_window(window)
    , m_jobs(jobs)
    , m_form(std::move(form))
{
    HistoryStore *history = &jobs.history();
    QObject::connect(history, &HistoryStore::notice, &window, [this](const QString &text) {
        m_notice = text;
        Diagnostics::line(text);
        if (m_historyWindow)
            m_historyWindow->setNotice(text);
    });
    QObject::connect(history, &HistoryStore::writeFailed, &window,
                     [](const QString &text) { Diagnostics::line(text); });
    QObject::connect(&jobs, &JobService::jobOutcome, &window, [this](qint64 key, const QString &text) {
        m_form.showStatus(text);
        if (const std::optional<JobId> id = m_jobs.sessionId(key))
            m_form.jobEnded(text, *id);
    });
    // The file is opened when the first job is recorded or the history is
    // shown; the window need not wait for it.
    jobs.recordHistory(QDir::current().absoluteFilePath(QStringLiteral("jobs.sqlite")));
    // Jobs an earlier run left running are watched again once the window
    // is up; their records would otherwise stay "running" for good. Taking
    // them up opens the history file, whose check (a second for a large
    // one) neither the first sight of the window nor its use waits for.
    afterFirstPaint(&window, [this] { m_jobs.takeUpWhenChecked(m_form.startWaiting); });
}

HistoryWindow *HistoryMenu::show()
{
    if (!m_historyWindow) {
        HistoryWindow::Actions actions;
        actions.jmolPath = [] { return SettingsStore::read(QString::fromLatin1(SettingsStore::jmolPathKey)); };
        actions.sessionId = [this](qint64 key) { return m_jobs.sessionId(key); };
        actions.stop = m_form.stop;
        actions.reuse = [this](const HistoryRecord &record, bool runAgain) { reuse(record, runAgain); };
        // A child window of the main window: it closes with it and never
        // keeps the application open on its own.
        m_historyWindow = new HistoryWindow(&m_jobs.history(), std::move(actions), &m_window);
        m_historyWindow->setNotice(m_notice); // opening it may just have set the notice
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    return m_historyWindow;
}

void HistoryMenu::reuse(const HistoryRecord &record, bool runAgain)
{
    const Job &job = record.job;
    const std::optional<FormState> recorded = FormStateIo::fromText(job.form);
    FormState state;
    if (recorded) {
        state = *recorded;
    } else {
        // An older record: its command line and the input file it ran with.
        state.form.jobName = job.name;
        state.structurePath = job.structurePath;
        state.finalCommand = LaunchRules::argumentsOf(job.commandLine);
        QFile input(QDir(job.folder).filePath(QStringLiteral("input.inp")));
        if (RegularFile::open(input, QIODevice::ReadOnly | QIODevice::Text).isEmpty())
            state.inputText = QString::fromUtf8(input.readAll());
    }
    QStringList problems;
    bool structureSelected = false;
    if (recorded)
        problems = m_form.write(state, &structureSelected);
    else
        structureSelected = m_form.writeJob(state, problems);
    QString report = recorded ? QStringLiteral("Settings of %1 restored").arg(job.name)
                              : QStringLiteral("%1 was recorded without its settings: only its command and input "
                                               "text were restored")
                                    .arg(job.name);
    if (!problems.isEmpty())
        report += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
    // Run again runs what was run: without its structure it would run
    // whatever else the form holds.
    if (runAgain && !structureSelected)
        report += QStringLiteral("; %1 was not run again").arg(job.name);
    m_form.showStatus(report);
    if (!runAgain || !structureSelected)
        return;
    // A fresh name where this run will go: beside the structure now selected.
    const FormState shown = m_form.read();
    FormState current = state;
    current.structurePath = shown.structurePath;
    current.finalCommand = shown.finalCommand;
    current = FormStateIo::renamed(current, FormStateIo::freshJobName(state.form.jobName, [&](const QString &name) {
                                       return m_form.nameTaken(name) ||
                                              QFileInfo::exists(LaunchRules::jobFolderPath(shown.structurePath, name));
                                   }));
    m_form.showJob(current);
    m_form.run();
}
