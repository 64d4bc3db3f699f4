/*
 * Clears the process's dumpable flag, then reads it back to confirm.
 */
#include "platform/process/CoreDumps.h"

#include <sys/prctl.h>

bool DisableCoreDumps() {
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}
