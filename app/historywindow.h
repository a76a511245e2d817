#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "jobs/history/historystore.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

// The recorded jobs as a table, loaded a page at a time as the view scrolls,
// ordered and filtered by the database. A new or changed record touches its
// own row only; a new order or filter loads the first page again.
class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int pageSize = 200;
    // Typing into the filter queries once the keys rest this long.
    static constexpr int filterDelayMs = 150;

    explicit HistoryModel(HistoryStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    void sort(int column, Qt::SortOrder order) override;

    // Applied after filterDelayMs; applyFilter() at once.
    void setFilter(const QString &filter);
    void applyFilter();
    const HistoryQuery &query() const { return m_query; }
    const HistoryRecord &recordAt(int row) const { return m_rows.at(std::size_t(row)); }
    int rowOf(qint64 key) const;

    static HistoryColumn columnAt(int section);

public slots:
    // Loads the first page again, keeping the order and the filter.
    void reload();

private:
    void recordAdded(qint64 key);
    void recordChanged(qint64 key);
    void tick();

    HistoryStore *m_store;
    HistoryQuery m_query;
    QString m_pendingFilter;
    // A deque: the newest record arrives at the front without moving the others.
    std::deque<HistoryRecord> m_rows;
    bool m_atEnd = false;
    QTimer *m_filterTimer;
    QTimer *m_clock;
};

// The job history window: every recorded job, newest first, updated while
// jobs run, with what can be done to the selected ones.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        // The job of this session a record belongs to, if any.
        std::function<std::optional<JobId>(qint64 key)> sessionId;
        // Stops the job of this session with the given id, as STOP JOB does.
        std::function<void(JobId)> stop;
        // The Jmol archive as the settings give it now.
        std::function<QString()> jmolPath;
        // Sets the main window's form back to a record's; `runAgain` also
        // starts it under a fresh name.
        std::function<void(const HistoryRecord &, bool runAgain)> reuse;
    };

    HistoryWindow(HistoryStore *store, Actions actions, QWidget *parent = nullptr);

    HistoryModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    // The selected records, top to bottom.
    std::vector<HistoryRecord> selectedRecords() const;

    void showOutput();
    void openFolder();
    void visualize();
    void copyCommandLine();
    void stopSelected();
    void removeSelected();
    void exportCsv(bool selectedOnly);
    // The results view of the selected job; the comparison of the selected jobs.
    void showResults();
    void compareSelected();
    void useSettings();
    void runAgain();

    // The structure Jmol shows for a record: the optimised one when there is
    // one, else the copy in the job folder, else the structure as launched.
    static QString finalStructure(const HistoryRecord &record);

    void setNotice(const QString &text);

private:
    void updateButtons();
    void refreshOutput();

    HistoryStore *m_store;
    Actions m_actions;
    HistoryModel *m_model;
    QLineEdit *m_filter;
    QLabel *m_notice;
    QTableView *m_table;
    QPlainTextEdit *m_output;
    QTimer *m_outputTimer;
    QString m_outputPath;
    QPushButton *m_showOutput;
    QPushButton *m_openFolder;
    QPushButton *m_visualize;
    QPushButton *m_copy;
    QPushButton *m_stop;
    QPushButton *m_remove;
    QPushButton *m_exportSelected;
    QPushButton *m_results;
    QPushButton *m_compare;
    QPushButton *m_exportAll;
    QPushButton *m_useSettings;
    QPushButton *m_runAgain;
};
