/*
 * A word made wholly of plain characters is returned as it is; any other character puts the whole
 * word inside one pair of single quotes.
 */
#include "setup/shellquote.h"

namespace {

bool isPlainShellChar(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '_': case '.': case ',': case '+': case ':': case '@': case '%': case '/': case '=': case '-':
        return true;
    default:
        return false;
    }
}

} // namespace

QString shellQuote(const QString &word)
{
    bool plain = true;
    for (QChar c : word) {
        if (!isPlainShellChar(c)) {
            plain = false;
            break;
        }
    }
    if (plain)
        return word;
    QString quoted = QStringLiteral("'");
    for (QChar c : word) {
        if (c == QLatin1Char('\''))
            quoted += QStringLiteral("'\\''");
        else
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}
