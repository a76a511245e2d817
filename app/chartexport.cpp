/*
 * Writes a chart view or plain text to a file and returns the reason it failed, or an empty text
 * when it succeeded. Each writer goes through QSaveFile, so the target file changes only when
 * commit succeeds. ask supplies the path: it asks for a file name, adds the suffix, runs the
 * export it is given and reports any failure.
 */
#include "app/charts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWidget>

namespace ChartExport {

QString png(QWidget *view, const QString &path)
{
    // grab renders the widget as it is on screen, so the PNG has the view's current pixel size.
    const QPixmap pixmap = view->grab();
    // Written to a temporary file first: a failed export leaves no half image.
    QSaveFile file(path);
    // A failed pixmap save can leave errorString empty, which would read as success to the caller,
    // so a fixed reason is returned instead.
    if (!file.open(QIODevice::WriteOnly) || !pixmap.save(&file, "PNG") || !file.commit())
        return file.errorString().isEmpty() ? QStringLiteral("the image could not be written") : file.errorString();
    return {};
}

QString svg(QWidget *view, const QString &path, const QString &title)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(view->size());
    generator.setViewBox(view->rect());
    generator.setTitle(title);
    {
        // The painter must end before commit, because the generator finishes writing the SVG when
        // painting ends.
        QPainter painter(&generator);
        view->render(&painter);
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString text(const QString &content, const QString &path)
{
    QSaveFile file(path);
    // write returns -1 on failure; the short-circuit skips commit after a failed open or write.
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit())
        return file.errorString();
    return {};
}

void ask(QWidget *parent, const QString &suffix, const std::function<QString(const QString &)> &exportTo)
{
    // "png" gives the filter "PNG (*.png)".
    const QString filter = QStringLiteral("%1 (*.%2)").arg(suffix.toUpper(), suffix);
    QString path = QFileDialog::getSaveFileName(parent, QObject::tr("Export"), QString(), filter);
    // An empty path means the dialog was cancelled, so nothing is exported.
    if (path.isEmpty())
        return;
    // "chart" becomes "chart.png", while "chart.PNG" is kept as typed because the check ignores
    // case.
    if (!path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        path += QLatin1Char('.') + suffix;
    const QString error = exportTo(path);
    if (!error.isEmpty())
        QMessageBox::warning(parent, QObject::tr("Export failed"), QObject::tr("%1: %2").arg(path, error));
}

} // namespace ChartExport
