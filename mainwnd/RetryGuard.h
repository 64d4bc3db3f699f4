#pragma once

// The one automatic retry of a connect attempt: set when the main window has used it, cleared by
// each press of Connect and by each successful connect. Main window thread only.
extern bool g_bRetryGuard;
