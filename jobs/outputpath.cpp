/*
 * Splits and joins paths with "/" only, and builds the watched output path
 * "<folder>/<job>/<job>.out" out of those two steps.
 */
#include "jobs/outputpath.h"

namespace OutputPath {

QString folderPart(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    QString head = path.left(slash + 1);
    int end = head.size();
    // Strips repeated separators: "/a//b" gives the head "/a//" and then "/a".
    while (end > 0 && head.at(end - 1) == QLatin1Char('/'))
        --end;
    // When only separators remain, the root is kept: "/x" gives "/".
    return end == 0 ? head : head.left(end);
}

QString join(const QString &head, const QString &tail)
{
    // An absolute tail replaces the head entirely.
    if (head.isEmpty() || tail.startsWith(QLatin1Char('/')))
        return tail;
    if (head.endsWith(QLatin1Char('/')))
        return head + tail;
    return head + QLatin1Char('/') + tail;
}

QString watchedFile(const QString &fullPath, const QString &jobName)
{
    return join(join(folderPart(fullPath), jobName), jobName + QStringLiteral(".out"));
}

} // namespace OutputPath
