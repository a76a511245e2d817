#pragma once

#include <QString>

#include <functional>
#include <vector>

class HistoryRecorder;
class JobBackend;

// Jobs an earlier run of the application on this computer left queued or
// running.
namespace TakeUp {

// Each such job is handed back to the backend of its name (and added to the
// recorder's table under a new session id, as its own record) or, when no
// backend can watch it any more, ended as the table judges an end nobody
// saw. Jobs that waited for a free place and never started are not judged:
// `startWaiting` is asked once, with their number, whether they go to their
// backend again (queued, in their order, behind the jobs taken up);
// otherwise they are recorded as stopped, "not started". Returns the number
// resumed or queued again.
int run(HistoryRecorder &recorder, const std::vector<JobBackend *> &backends,
        const std::function<bool(int)> &startWaiting = {});

// The reason a job that never started is recorded with.
QString notStartedReason();

} // namespace TakeUp
