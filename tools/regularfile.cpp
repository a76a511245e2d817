#include "tools/regularfile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

QString notRegular(mode_t mode)
{
    const char *kind = S_ISFIFO(mode)   ? "a FIFO (named pipe)"
                       : S_ISDIR(mode)  ? "a folder"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "of another kind";
    return QStringLiteral("not a regular file but %1").arg(QLatin1String(kind));
}

} // namespace

QString problem(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return qt_error_string(errno);
    return S_ISREG(st.st_mode) ? QString() : notRegular(st.st_mode);
}

QString open(QFile &file, QIODevice::OpenMode mode)
{
    // A look first, so that a device is not even opened; the opened file is
    // checked again below.
    if (QString why = problem(file.fileName()); !why.isEmpty())
        return why;
    // O_NONBLOCK: the opening of a FIFO returns at once instead of waiting
    // for a writer; O_NOCTTY: a terminal device never becomes ours.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return qt_error_string(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const QString why = qt_error_string(errno);
        ::close(fd);
        return why;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(st.st_mode);
    }
    // Reads of a regular file never wait anyway; the flag goes so that
    // nothing downstream sees it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd); // a failed open leaves the handle to its caller
        return file.errorString();
    }
    return QString();
}

} // namespace RegularFile
