/*
 * Defines the two interfaces' out-of-line destructors and turns a stop's outcome into the
 * diagnostic line sent with a failed cancel.
 */
#include "jobs/local/processhandle.h"

ProcessHandle::~ProcessHandle() = default;
ProcessStarter::~ProcessStarter() = default;

QString StopResult::diagnostic() const
{
    switch (outcome) {
    case Outcome::AccessDenied:
        return QStringLiteral("Access Denied: Unable to terminate the process.");
    case Outcome::Failed:
        return QStringLiteral("Error occurred: ") + error;
    // A stop that ended the job, or found it already ended, has no diagnostic.
    case Outcome::Stopped:
    case Outcome::Gone:
        break;
    }
    return QString();
}
