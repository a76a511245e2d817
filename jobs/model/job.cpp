/*
 * Maps job states to and from their stored names through one table, tells ended states from live
 * ones, and sums a batch's item states into one line for the user.
 */
#include "jobs/model/job.h"

#include <QStringList>

#include <algorithm>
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
        // The comparison is exact and case-sensitive, so "Queued" or " queued" matches no state
        // and gives nullopt.
        if (name == QLatin1String(text))
            return s;
    }
    return std::nullopt;
}

bool isEnded(JobState state)
{
    return state != JobState::Queued && state != JobState::Running;
}

QString batchOutcomeText(const std::vector<JobState> &itemStates)
{
    QStringList parts;
    // Ended states come first in this fixed order, and states with no items are left out. For
    // example, {Finished, Finished, Failed} gives "Batch of 3 finished: 2 finished, 1 failed".
    for (const JobState state : {JobState::Finished, JobState::Failed, JobState::Stopped, JobState::Lost,
                                 JobState::Running, JobState::Queued}) {
        const auto count = std::count(itemStates.cbegin(), itemStates.cend(), state);
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(jobStateName(state));
    }
    return QStringLiteral("Batch of %1 finished: %2").arg(itemStates.size()).arg(parts.join(QStringLiteral(", ")));
}
