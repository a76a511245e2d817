#pragma once

// Qt Charts keeps its classes in a namespace of its own in Qt 5 only; the
// views' sources include this header instead of naming it.
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QHorizontalBarSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QLogValueAxis>
#include <QtCharts/QValueAxis>

#include <QString>

#include <functional>

class QWidget;

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
using namespace QtCharts;
#endif

// Exports shared by the results and comparison views. Each gives the
// reason it failed, or an empty text.
namespace ChartExport {

QString png(QWidget *view, const QString &path);
QString svg(QWidget *view, const QString &path, const QString &title);
QString text(const QString &content, const QString &path);

// Asks for a file name ending in `suffix` ("png", "svg", "csv") and runs the
// export; a failure is shown in a message box.
void ask(QWidget *parent, const QString &suffix, const std::function<QString(const QString &)> &exportTo);

} // namespace ChartExport
