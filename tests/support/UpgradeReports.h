#pragma once

// The update check's report as the tests of the windows that offer the new version build it:
// the running version 3.0.64 and, when `newer`, 3.0.65 with its package on the orchestrator.
#include "update/UpgradeCheck.h"

inline CUpgradeInfo UpgradeReport(bool newer, int interval = 60, bool ignore = false) {
    CUpgradeInfo r;
    r.m_strCurrentVersion = "3.0.64";
    r.m_strNewVersion = newer ? "3.0.65" : "3.0.64";
    r.m_bShowNewVersion = newer;
    r.m_bIgnore = ignore;
    r.m_nCheckInterval = interval;
    r.m_strUrl = "http://orch.quorvane.example/download/quorvane_3.0.65_all.deb";
    return r;
}
