#pragma once

// Every window of the program opened modeless offscreen, as a person meets it: the privacy
// consent, the login window, the SMS verification, the main window (its workers replaced, see
// MainWndTestSupport.h), the sign-out confirmation and the update prompt. Used by the tests that
// read the windows as a screen reader does and drive them from the keyboard alone.
#include "mainwnd/MainWndTestSupport.h"

#include "common/CPromptDlg.h"
#include "signin/CDlgPhoneAuth.h"
#include "signin/CLoginDlg.h"
#include "signin/CPrivacyPolicyDlg.h"
#include "update/CCheckUpgradeDlg.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <memory>

namespace windowstest {

// What a screen reader learns about one node of a window's accessible tree.
struct Node {
    QString name;
    QAccessible::Role role;
    QAccessible::State state;
    QString description;
    QString value;
    QObject* object;
};

inline void Collect(QAccessibleInterface* iface, std::vector<Node>& out) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child)
            continue;
        out.push_back({child->text(QAccessible::Name), child->role(), child->state(),
                       child->text(QAccessible::Description), child->text(QAccessible::Value),
                       child->object()});
        Collect(child, out);
    }
}

// The window's accessible tree, flattened, as the accessibility bridge would serve it.
inline std::vector<Node> Tree(QWidget* window) {
    std::vector<Node> nodes;
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window))
        Collect(iface, nodes);
    return nodes;
}

class WindowsFixture : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("AgreePrivacyPolicy"), 1);
    }

    // Shows dlg modeless and makes it the active window, so the focus behaves as on a desktop.
    template <class T> static T& Show(T& dlg) {
        EXPECT_TRUE(dlg.Create());
        QApplication::setActiveWindow(&dlg);
        QCoreApplication::processEvents();
        return dlg;
    }

    static CUpgradeInfo Offer(bool mandatory) {
        CUpgradeInfo info;
        info.m_strNewVersion = QStringLiteral("3.0.65");
        info.m_strReleaseNote = QStringLiteral("Faster reconnects");
        info.m_bShowNewVersion = true;
        info.m_bForceUpgrade = mandatory;
        return info;
    }
};

} // namespace windowstest
