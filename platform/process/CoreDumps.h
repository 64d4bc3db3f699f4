#pragma once

// Keeps the calling process out of core dumps and out of other processes' reach.
//
// A process that has held a password, a token or a pre-shared key in memory must not leave it
// in a core file, and other processes of the same user must not read it through ptrace or
// /proc/<pid>/mem. Marking the process not dumpable does both: the kernel writes no core for it,
// allows ptrace only to holders of CAP_SYS_PTRACE, and hands its /proc files to root.
// Call it first thing in main, before any secret is read; it lasts until the next exec.

// True when the process is now marked not dumpable (read back from the kernel).
bool DisableCoreDumps();
