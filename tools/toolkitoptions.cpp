#include "tools/toolkitoptions.h"

#include <iterator>

namespace ToolkitOptions {

namespace {

// Each with one dash, as Qt spells them; Qt takes two dashes as well.
// Those that take the next argument as their value:
const char *const withValue[] = {
    // QCoreApplication
    "-qmljsdebugger",
    // QGuiApplication
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry", "-qwindowtitle",
    "-title", "-qwindowicon", "-icon", "-session", "-style",
    // QApplication
    "-stylesheet",
    // the xcb platform plugin
    "-display", "-name", "-visual",
};
// Those that stand alone:
const char *const alone[] = {
    "-reverse", "-testability", "-widgetcount", "-qdevel", "-qdebug", "-nograb", "-dograb",
};
// Those that also take their value after '=' in the same argument:
const char *const withEquals[] = {"-qmljsdebugger=", "-style=", "-stylesheet="};

bool isOneOf(const QByteArray &option, const char *const *names, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (option == names[i])
            return true;
    }
    return false;
}

} // namespace

QStringList without(const QStringList &arguments)
{
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            kept << arguments.mid(i);
            break;
        }
        // "--platform" reads as "-platform", as Qt reads it.
        QByteArray option = argument.toLatin1();
        if (option.startsWith("--"))
            option.remove(0, 1);
        if (isOneOf(option, withValue, std::size(withValue))) {
            ++i; // its value, when there is one
            continue;
        }
        if (isOneOf(option, alone, std::size(alone)))
            continue;
        bool equals = false;
        for (const char *prefix : withEquals)
            equals = equals || option.startsWith(prefix);
        if (!equals)
            kept << argument;
    }
    return kept;
}

} // namespace ToolkitOptions
