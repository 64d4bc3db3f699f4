/*
 * Holds the registered activation message id, zero until start-up sets it.
 */
#include "res/AppMessages.h"

UINT WM_ACTIVATE_INSTANCE = 0;
