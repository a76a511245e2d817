/*
 * Links the main window's form to ControlTable. Reading returns the table's FormState. Writing
 * hands the table a callback that selects the recorded structure at its place in the write order
 * and reports, through an optional flag, whether that worked. selectStructure finds or adds the
 * path in the structure list, or clears the selection when the file is gone.
 */
#include "app/mainwindow.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>

#include "app/controltable.h"
#include "setup/formstate.h"
#include "setup/iopaths.h"

FormState Ui_MainWindow::readFormState() const
{
    return m_controls->read();
}

QStringList Ui_MainWindow::writeFormState(const FormState &state, bool withJob, bool *structureSelected)
{
    return m_controls->write(state, withJob, [&](QStringList &problems) {
        const bool selected = selectStructure(state.structurePath, problems);
        if (structureSelected)
            *structureSelected = selected;
    });
}

bool Ui_MainWindow::selectStructure(const QString &path, QStringList &problems)
{
    if (!QFileInfo(path).isFile()) {
        problems << (path.isEmpty() ? QStringLiteral("no structure was recorded")
                                    : QStringLiteral("the structure %1 no longer exists").arg(path));
        // The form names the structure that is missing: a structure still
        // selected from before would read as the restored one, and RUN JOB
        // would run it.
        listWidget->setCurrentItem(nullptr);
        listWidget->clearSelection();
        showStructureFields(structureFields(path, lineEdit->text()));
        return false;
    }
    QListWidgetItem *item = nullptr;
    const QList<QListWidgetItem *> loaded = listWidget->findItems(path, Qt::MatchExactly);
    if (!loaded.isEmpty()) {
        item = loaded.first();
    } else {
        listWidget->addItem(path);
        item = listWidget->item(listWidget->count() - 1);
    }
    listWidget->setCurrentItem(item);
    // setCurrentItem does not emit itemClicked, so the handler for a chosen structure is called
    // directly.
    on_listWidgetItemClicked(item);
    return true;
}
