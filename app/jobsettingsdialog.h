#pragma once

#include <QDialog>

#include <vector>

#include "tools/settingsstore.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// "Job settings...": the settings of this computer and of each scheduler
// (a page each), read from "settings.ini" when the dialog opens and written
// back on OK after they are checked; keys the dialog does not show stay.
// "Test" asks the scheduler of the page shown (sinfo, qstat -g c; over ssh
// when its cluster host is given) and shows its queues or the error.
class JobSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit JobSettingsDialog(QWidget *parent = nullptr,
                               QString iniPath = QString::fromLatin1(SettingsStore::fileName));

    // Why the values cannot be saved, one line each; empty when they can.
    QStringList problems() const;

    void accept() override;

private:
    // A message in the dialog's own font, wrapped (the Test's table is not).
    void showPlain(const QString &text);
    struct Words;
    // One scheduler's page: its controls, named after its settings.
    struct ClusterPage
    {
        const Words *words = nullptr;
        QLineEdit *queue = nullptr;
        QLineEdit *account = nullptr;
        QLineEdit *timeLimit = nullptr;
        QLineEdit *parallelEnvironment = nullptr; // only where the scheduler has one
        QLineEdit *extraOptions = nullptr;
        QPlainTextEdit *prologue = nullptr;
        QLineEdit *xtbPath = nullptr;
        QLineEdit *pollInterval = nullptr;
        QLineEdit *host = nullptr;
        QLineEdit *remoteDir = nullptr;
    };

    ClusterPage addPage(const Words &words);
    void load();
    bool save();
    void test();

    QString m_iniPath;
    QLineEdit *m_maxParallel = nullptr;
    QTabWidget *m_schedulers = nullptr;
    std::vector<ClusterPage> m_pages; // in the order of the tabs
    QLabel *m_message = nullptr;
    QPushButton *m_testButton = nullptr;
};
