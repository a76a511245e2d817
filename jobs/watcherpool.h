#pragma once

// Placeholder: the watcher threads of running jobs (filled in with the launcher).
class WatcherPool
{
public:
    void waitForAll() {}
};
