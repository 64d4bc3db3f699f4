#pragma once

// Who is at the other end of a connection, and whether that process still runs. A process is
// named by its pid and its start time (clock ticks after boot, as /proc/<pid>/stat gives it), so a
// pid the kernel hands out again is never taken for the process that had it; the helper watches a
// process through a pidfd, which stays tied to that one process whatever happens to its pid.
#include <cstdint>
#include <sys/types.h>

namespace routed {

// The start time of a running process; false when there is no such process.
bool ProcessStartTime(pid_t pid, std::uint64_t* start);

// A pidfd of the process (close-on-exec), or -1 with errno set.
int PidfdOpen(pid_t pid);

// Whether the process behind a pidfd still runs (a pidfd becomes readable when it ends).
bool PidfdAlive(int pidfd);

// A pidfd of a connected socket's peer process: SO_PEERPIDFD where the kernel has it (tied to
// the process that connected, whatever became of its pid since), else a pidfd of the peer's pid,
// which then must still be the process that connected: it must run, with the uid of the
// connection. -1 when the peer cannot be pinned down.
int PeerPidfd(int socket, pid_t pid, uid_t uid);

} // namespace routed
