// This build has no NetworkManager backend yet: the choice of it (the default) gives the
// unavailable backend of DialUp.cpp, whose dials fail with DIALUP_ERROR_BACKEND_UNAVAILABLE.
// The NetworkManager backend replaces this file.
#include "platform/dialup/DialUp.h"

std::unique_ptr<DialUpBackend> CreateNetworkManagerDialUpBackend() {
    return nullptr;
}
