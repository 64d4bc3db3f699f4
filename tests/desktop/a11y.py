#!/usr/bin/python3
"""The client as a screen reader and a keyboard-only user meet it.

Run by tests/desktop/run.sh (QUORVANE_DESKTOP_A11Y=1) once the client is started on the X server,
with the accessibility bus up. It reads each window's accessible tree over AT-SPI and checks the
name, role and key states of every control a person acts on or reads (a table per window), and
completes the sign-in (privacy consent, credentials of the account that asks for an SMS code,
the code) and a Stop and Connect with key presses only (xdotool). Each window's tree is written
beside the screenshots.

    a11y.py SCREENS_DIR CLIENT_PID
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

SCREENS = sys.argv[1]
CLIENT = int(sys.argv[2])

# Key states: what the table of a control requires (+) or forbids (-).
FOCUSABLE = pyatspi.STATE_FOCUSABLE
ENABLED = pyatspi.STATE_ENABLED
CHECKED = pyatspi.STATE_CHECKED
SHOWING = pyatspi.STATE_SHOWING
FOCUSED = pyatspi.STATE_FOCUSED

events = []


def fail(message):
    print(f"accessibility test: {message}", file=sys.stderr)
    shot("failure")
    sys.exit(1)


def shot(name):
    subprocess.run(["import", "-window", "root", f"{SCREENS}/{name}.png"], check=False)


def pump():
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def until(what, probe, limit=20):
    """Calls probe every 0.2 s until it returns something true; fails naming what after limit s."""
    end = time.time() + limit
    while time.time() < end:
        pump()
        try:
            result = probe()
        except GLib.Error:
            result = None  # an object went away while it was read
        if result:
            return result
        time.sleep(0.2)
    fail(f"no {what} within {limit} s")


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)
    time.sleep(0.3)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)
    time.sleep(0.3)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == CLIENT:
            return app
    return None


def window(name):
    """The client's showing window of that accessible name."""
    app = application()
    if app is None:
        return None
    for w in app:
        if w is not None and w.name == name and w.getState().contains(SHOWING):
            return w
    return None


def nodes(root):
    found = []

    def walk(obj):
        for child in obj:
            if child is None:
                continue
            found.append(child)
            walk(child)

    walk(root)
    return found


def describe(obj):
    states = obj.getState()
    shown = [word for s, word in ((FOCUSED, "focused"), (CHECKED, "checked"), (ENABLED, "enabled"),
                                  (SHOWING, "showing"), (FOCUSABLE, "focusable")) if states.contains(s)]
    text = f'"{obj.name}" {obj.getRoleName()} [{" ".join(shown)}]'
    if obj.description:
        text += f' ({obj.description})'
    return text


def dump(w, name):
    with open(f"{SCREENS}/tree-{name}.txt", "w") as out:
        out.write(f'{describe(w)}\n')
        for n in nodes(w):
            out.write(f'  {describe(n)}\n')


def find(w, name, role=None):
    for n in nodes(w):
        if n.name == name and (role is None or n.getRoleName() == role) and n.getState().contains(SHOWING):
            return n
    return None


def check_table(w, title, rows):
    """rows: (name, role, states required, states forbidden)."""
    dump(w, title)
    for name, role, required, forbidden in rows:
        n = find(w, name, role) or find(w, name)  # a label and the box it names share the name
        if n is None:
            fail(f'{title}: no showing control named "{name}" (tree in tree-{title}.txt)')
        if n.getRoleName() != role:
            fail(f'{title}: "{name}" is a {n.getRoleName()}, not a {role}')
        states = n.getState()
        for s in required:
            if not states.contains(s):
                fail(f'{title}: "{name}" lacks {s}')
        for s in forbidden:
            if states.contains(s):
                fail(f'{title}: "{name}" has {s}')


def focused(w):
    for n in nodes(w):
        if n.getState().contains(FOCUSED):
            return n.name
    return None


def expect_focus(w, name, title):
    until(f'focus on "{name}" in {title} (it is on "{focused(w)}")', lambda: focused(w) == name, 5)


def tab_to(w, name, title, backwards=False):
    """Presses Tab (Shift+Tab) until the focus is on name, at most once round the window."""
    for _ in range(len(nodes(w))):
        if focused(w) == name:
            return
        key("shift+Tab" if backwards else "Tab")
    fail(f'Tab never reaches "{name}" in {title}')


def status_line(w):
    for n in nodes(w):
        if n.getRoleName() == "status bar":
            return n
    return None


def on_event(event):
    try:
        events.append((event.type, event.source.name, event.source.getRole()))
    except GLib.Error:
        pass  # the source went away before it could be read


BUTTON = "push button"
ACT = [FOCUSABLE, ENABLED]

# 1. The privacy consent: read it, then Enter accepts (the focus starts on Accept).
consent = until("privacy consent window", lambda: window("Privacy Policy"))
shot("a11y-01-consent")
check_table(consent, "consent", [
    ("Accept", BUTTON, ACT, []),
    ("Privacy Policy", "link", ACT, []),
    ("Close", BUTTON, ACT, []),
])
expect_focus(consent, "Accept", "the consent")
key("Return")
until("end of the consent window", lambda: window("Privacy Policy") is None, 10)

# 2. The login window: Enter with nothing typed says why on the status line, announced.
login = until("login window", lambda: window("Quorvane"))
check_table(login, "login", [
    ("Customer ID", "text", ACT, []),
    ("User name", "text", ACT, []),
    ("Password", "password text", ACT, []),
    ("Login", BUTTON, ACT, []),
    ("Close", BUTTON, ACT, []),
])
expect_focus(login, "Customer ID", "the login window")
# Listened for only now that the client is on the bus with a window: the toolkit learns of a
# listener from the registry's announcement, and one made while the client's bridge was still
# starting could go unseen by it, so that no event ever came.
pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name")
key("Return")
until("the status line's message", lambda: status_line(login) and status_line(login).name == "Invalid customer ID"
      and status_line(login).getState().contains(SHOWING), 10)


def announcements():
    return sum(1 for e in events if e[1] == "Invalid customer ID" and e[2] == pyatspi.ROLE_STATUS_BAR)


# The same message again is announced again, though the status line's text did not change.
before = announcements()
key("Return")
until("announcement of the message", lambda: announcements() > before, 10)
shot("a11y-02-login-message")

# The account that asks for an SMS code, typed box by box with Tab.
type_text("10086")
key("Tab")
expect_focus(login, "User name", "the login window")
type_text("bob@example.com")
key("Tab")
expect_focus(login, "Password", "the login window")
type_text("Bob-2024")
shot("a11y-03-credentials")
key("Return")

# 3. The verification window: Tab to Send, Space asks for the code, back to the box, Enter verifies.
sms = until("verification window", lambda: window("Verification"), 30)
check_table(sms, "verification", [
    ("Verification code", "text", ACT, []),
    ("Send", BUTTON, ACT, []),
    ("O K", BUTTON, ACT, []),
    ("Close", BUTTON, ACT, []),
])
expect_focus(sms, "Verification code", "the verification window")
key("Tab")
expect_focus(sms, "Send", "the verification window")
key("space")
until("Send locked for a minute", lambda: find(sms, "60s") or find(sms, "59s") or find(sms, "58s"), 10)
key("shift+Tab")
expect_focus(sms, "Verification code", "the verification window")
type_text("246810")
shot("a11y-04-code")
key("Return")

# 4. The main window connects by itself; the update offer that comes with it is answered Later
# (Enter and Escape do nothing there: the focus starts on Later, Space presses it).
def main_window():
    w = window("Quorvane")  # the login window bears the same name, but has no navigation column
    return w if w is not None and find(w, "Home") else None


main = until("main window", main_window, 30)
until("connection", lambda: find(main, "Stop", BUTTON), 30)
offer = until("update offer", lambda: window("Discover A New Version V3.0.65"), 30)
check_table(offer, "update-offer", [("Later", BUTTON, ACT, []), ("Upgrade", BUTTON, ACT, [])])
expect_focus(offer, "Later", "the update offer")
key("space")
until("end of the update offer", lambda: window("Discover A New Version V3.0.65") is None, 10)

home_rows = [
    ("Home", BUTTON, ACT + [CHECKED], []),
    ("Setting", BUTTON, ACT, [CHECKED]),
    ("Log", BUTTON, ACT, [CHECKED]),
    ("Sign out", BUTTON, ACT, [CHECKED]),
    ("Stop", BUTTON, ACT, []),
    ("About", BUTTON, ACT, []),
    ("Minimize", BUTTON, ACT, []),
    ("Close", BUTTON, ACT, []),
]
check_table(main, "main-home", home_rows)
if find(main, "Stop").description != "Connected":
    fail(f'the Stop button describes the state as "{find(main, "Stop").description}"')
for prefix in ("Receive rate ", "Send rate ", "Elapsed time "):
    if not any(n.name.startswith(prefix) and n.getState().contains(SHOWING) for n in nodes(main)):
        fail(f'Home has no text reading "{prefix}..."')
shot("a11y-05-connected")

# 5. Stop and Connect from the keyboard: Tab from Home to the Stop button, Space twice.
expect_focus(main, "Home", "the main window")
for name in ("Setting", "Log", "Sign out", "Stop"):
    key("Tab")
    expect_focus(main, name, "the main window")
key("space")
until("disconnection", lambda: find(main, "Connect", BUTTON) and find(main, "Connect").description == "Disconnected", 15)
shot("a11y-06-stopped")
key("space")
until("connection again", lambda: find(main, "Stop", BUTTON) and find(main, "Stop").description == "Connected", 30)
shot("a11y-07-connected-again")

# 6. The other pages through the navigation column, and the sign-out confirmation, cancelled.
# (The Connect button is unavailable while it connects, so the focus has moved on from it.)
tab_to(main, "Setting", "the main window", backwards=True)
key("space")
check_table(main, "main-setting", [
    ("Setting", BUTTON, ACT + [CHECKED], []),
    ("Old Password", "password text", ACT, []),
    ("New Password", "password text", ACT, []),
    ("Confirm Password", "password text", ACT, []),
    ("Save Changes", BUTTON, ACT, []),
])
key("Tab")
expect_focus(main, "Log", "the main window")
key("Return")
check_table(main, "main-log", [("Log", "list", [FOCUSABLE], [])])
key("Tab")
expect_focus(main, "Sign out", "the main window")
key("space")
prompt = until("sign-out confirmation", lambda: window("Sign out"), 10)
check_table(prompt, "sign-out", [
    ("Confirm", BUTTON, ACT, []),
    ("Cancel", BUTTON, ACT, []),
    ("Close", BUTTON, ACT, []),
])
shot("a11y-08-sign-out")
key("Escape")
until("end of the sign-out confirmation", lambda: window("Sign out") is None, 10)
# Back on the Log page; the Home page's button (not showing now) still says the tunnel is up.
expect_focus(main, "Sign out", "the main window")
if not any(n.name == "Stop" and n.description == "Connected" for n in nodes(main)):
    fail("cancelling the sign-out touched the tunnel")
print("accessibility test passed; trees and screenshots in", SCREENS)
