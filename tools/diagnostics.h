#pragma once

#include <QObject>
#include <QString>

namespace Diagnostics {

// Writes one diagnostic line to standard output, flushed, and announces it
// through sink(), where the window shows the latest one.
void line(const QString &text);

class Sink : public QObject
{
    Q_OBJECT
signals:
    void lineWritten(const QString &text);
};

// The one sink of diagnostic lines; may be written from any thread.
Sink *sink();

} // namespace Diagnostics
