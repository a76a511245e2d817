#include "jobs/model/job.h"

#include <array>

namespace {

constexpr std::array<std::pair<JobState, const char *>, 6> stateNames{{
    {JobState::Queued, "queued"},
    {JobState::Running, "running"},
    {JobState::Finished, "finished"},
    {JobState::Failed, "failed"},
    {JobState::Stopped, "stopped"},
    {JobState::Lost, "lost"},
}};

} // namespace

QString jobStateName(JobState state)
{
    for (const auto &[s, name] : stateNames) {
        if (s == state)
            return QString::fromLatin1(name);
    }
    return QString();
}

std::optional<JobState> jobStateFromName(const QString &name)
{
    for (const auto &[s, text] : stateNames) {
        if (name == QLatin1String(text))
            return s;
    }
    return std::nullopt;
}

bool isEnded(JobState state)
{
    return state != JobState::Queued && state != JobState::Running;
}
