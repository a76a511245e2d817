/*
 * Builds the 8-point interface font, naming a second family as fallback.
 */
#include "app/appfont.h"

#include <QStringList>

QFont applicationFont()
{
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    return font;
}
