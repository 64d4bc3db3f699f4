#pragma once

// Tests: while one of these exists, it is the tray seam (platform/Seams.h): tray icons are
// recorded here instead of being shown (the offscreen platform has no notification area), and
// the test plays the user: it clicks an icon
// and, for a right click, chooses from its menu through PopupMenu's track hook as a person would.
#include "platform/Seams.h"
#include "platform/desktop/TrayIcon.h"

#include <optional>
#include <vector>

class TrayIconCapture {
public:
    struct Event {
        enum Kind { Added, Modified, Removed } kind;
        TrayIconData data; // for Removed: owner and id only
    };

    TrayIconCapture();
    ~TrayIconCapture();
    TrayIconCapture(const TrayIconCapture&) = delete;
    TrayIconCapture& operator=(const TrayIconCapture&) = delete;

    // Whether the simulated desktop has a notification area (true unless a test says otherwise).
    void SetAvailable(bool available) { m_available = available; }
    bool Available() const { return m_available; }

    // The icons shown now, in the order they were added.
    const std::vector<TrayIconData>& Icons() const { return m_icons; }
    const TrayIconData* Find(WindowHandle owner, UINT id) const;
    // Everything that was done to icons, in order.
    const std::vector<Event>& Events() const { return m_events; }

    // The user clicks an icon: false when there is no such icon. A right click on an icon with a
    // menu tracks the menu (PopupMenu::SetTrackHookForTest chooses) and posts the choice.
    bool LeftClick(WindowHandle owner, UINT id);
    bool RightClick(WindowHandle owner, UINT id);

    // Used by the tray functions.
    bool Add(const TrayIconData& data);
    bool Modify(const TrayIconData& data);
    bool Remove(WindowHandle owner, UINT id);

    static TrayIconCapture* Current();

private:
    std::vector<TrayIconData> m_icons;
    std::vector<Event> m_events;
    bool m_available = true;
    ScopedSeams m_seam;
};
