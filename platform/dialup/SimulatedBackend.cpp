#include "platform/dialup/DialUp.h"

std::unique_ptr<DialUpBackend> CreateSimulatedDialUpBackend() {
    return nullptr;
}
