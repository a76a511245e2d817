#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include "jobs/service/workflow.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;

// A workflow's progress on its own, beside the window: its steps with the
// current one marked, the current step's jobs as a bar, the time spent and
// the estimate of what is left, and the workflow's messages.
class WorkflowProgressView : public QDialog
{
    Q_OBJECT
public:
    WorkflowProgressView(Workflow &workflow, const QStringList &messages, QWidget *parent = nullptr);

    // Shows the workflow as it stands; `ended` says how it ended, empty while it runs.
    void showProgress(const QString &ended);
    void addMessage(const QString &text);

private:
    QPointer<Workflow> m_workflow;
    QListWidget *m_steps;
    QProgressBar *m_bar;
    QLabel *m_times;
    QPlainTextEdit *m_messages;
};
