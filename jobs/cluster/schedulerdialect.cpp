/*
 * Builds the /bin/sh batch script: the shebang, then the trimmed prologue if there is one, then a
 * cd into the quoted folder that exits 1 on failure, so the command never runs elsewhere, then the
 * command.
 */
#include "jobs/cluster/schedulerdialect.h"

#include "setup/shellquote.h"

QString shellBatchScript(const QString &folder, const QString &commandLine, const QString &prologue)
{
    QString script = QStringLiteral("#!/bin/sh\n");
    const QString lines = prologue.trimmed();
    if (!lines.isEmpty())
        script += lines + QLatin1Char('\n');
    script += QStringLiteral("cd %1 || exit 1\n").arg(shellQuote(folder));
    script += commandLine.trimmed() + QLatin1Char('\n');
    return script;
}
