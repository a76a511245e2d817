#pragma once

#include <QDialog>

#include "tools/settingsstore.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Job settings...": the settings of both backends, read from "settings.ini"
// when the dialog opens and written back on OK after they are checked.
// "Test" runs sinfo (over ssh when a cluster host is given) and shows the
// partitions or the error.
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
    void load();
    bool save();
    void test();

    QString m_iniPath;
    QLineEdit *m_maxParallel = nullptr;
    QLineEdit *m_partition = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_timeLimit = nullptr;
    QLineEdit *m_extraOptions = nullptr;
    QPlainTextEdit *m_prologue = nullptr;
    QLineEdit *m_xtbPath = nullptr;
    QLineEdit *m_pollInterval = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_remoteDir = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_testButton = nullptr;
};
