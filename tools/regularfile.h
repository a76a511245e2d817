#pragma once

#include <QFile>
#include <QString>

// The files of a job folder are opened only when they are regular files. A
// FIFO named like one of xtb's files (`vibspectrum`, `xtbopt.log`, the .out)
// would block the opening until a writer comes, and a device such as
// /dev/zero would never end; a folder has nothing to read. Each of those is
// refused at once with a reason, as a file that cannot be read.
namespace RegularFile {

// Why `path` is no regular file ("not a regular file but a FIFO"), or the
// system's reason it cannot be looked at; empty for a regular file (a
// symbolic link counts as what it leads to). Looks only, opens nothing.
QString problem(const QString &path);

// Opens `file` (its fileName() set) for reading with `mode` (ReadOnly is
// added) when it names a regular file. The check is made on the opened
// file, which is opened without waiting for a writer, so a FIFO swapped in
// between cannot block. Returns the empty text, or why nothing was opened.
QString open(QFile &file, QIODevice::OpenMode mode = QIODevice::ReadOnly);

} // namespace RegularFile
