/*
 * Out-of-line virtual destructors for the two abstract job process interfaces.
 */
#include "jobs/processhandle.h"

ProcessHandle::~ProcessHandle() = default;
ProcessStarter::~ProcessStarter() = default;
