#!/bin/sh
# Stand-in for a calculation's process tree, for the job-stop tests (a real
# xtb run gives neither a deep tree nor a process that ignores SIGTERM on
# demand). Makes <count> processes in all, counting this one and the job's
# shell above it: children and grandchildren of this script, one child
# ignoring SIGTERM. It never ends on its own.
count=${1:-8}
left=$((count - 2))

# A child that ignores SIGTERM, with a grandchild that does not.
sh -c 'trap "" TERM; env --default-signal=TERM sleep 100000 & exec sleep 100000' &
left=$((left - 2))

while [ "$left" -ge 3 ]; do
    sh -c 'sleep 100000 & sleep 100000 & wait' &
    left=$((left - 3))
done
while [ "$left" -gt 0 ]; do
    sleep 100000 &
    left=$((left - 1))
done
wait
