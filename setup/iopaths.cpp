#include "setup/iopaths.h"

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

// Length of a drive prefix such as "C:", which stays with the folder.
int drivePrefixLength(const QString &path)
{
#ifdef Q_OS_WIN
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter())
        return 2;
#else
    Q_UNUSED(path)
#endif
    return 0;
}

} // namespace

StructureFields structureFields(const QString &fullPath, const QString &jobName)
{
    StructureFields fields;
    fields.fullPath = fullPath;

    const int drive = drivePrefixLength(fullPath);
    int nameStart = fullPath.size();
    while (nameStart > drive && !isSeparator(fullPath[nameStart - 1]))
        --nameStart;
    fields.fileName = fullPath.mid(nameStart);

    // Drop the separators before the name, unless nothing but separators
    // (the root) would be left of the folder.
    int folderEnd = nameStart;
    while (folderEnd > drive && isSeparator(fullPath[folderEnd - 1]))
        --folderEnd;
    if (folderEnd == drive)
        folderEnd = nameStart;
    fields.folder = fullPath.left(folderEnd);

    fields.jobFolder = IoPaths::joinPath(fields.folder, jobName);
    return fields;
}

QString IoPaths::joinPath(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}
