#!/usr/bin/python3
"""Walks the running client's window through AT-SPI, as a screen reader does.

Lists the window's nodes with their roles, names and states, types into the
commit message when it is shown, presses the tab
named on the command line (default "History") through its accessible action,
and lists the nodes again so that the effect shows. Exits non-zero when the
application, the window or the tab cannot be found, or when the press changed
nothing. Run it through scripts/atspi_check.sh, which starts everything it
needs.
"""

import sys
import time

import pyatspi

APP_NAME = "git-client"
WINDOW_NAME = "Git Client"


def find_window(deadline):
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != APP_NAME:
                continue
            for window in app:
                if window is not None and window.name == WINDOW_NAME:
                    return app, window
        time.sleep(0.2)
    return None, None


def describe(node):
    states = node.getState()
    flags = [name for name, state in (("selected", pyatspi.STATE_SELECTED), ("focused", pyatspi.STATE_FOCUSED),
                                      ("offscreen", getattr(pyatspi, "STATE_OFFSCREEN", None)))
             if state is not None and states.contains(state)]
    try:
        actions = node.queryAction()
        verbs = [actions.getName(i) for i in range(actions.nActions)]
    except NotImplementedError:
        verbs = []
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    line = f"  [{node.getRoleName()}] {node.name!r} at {box.x},{box.y} {box.width}x{box.height}"
    if flags:
        line += " (" + ", ".join(flags) + ")"
    if verbs:
        line += " actions: " + ", ".join(verbs)
    return line


def children(window):
    # libatspi caches children between signals; ask the application afresh.
    if hasattr(window, "clearCache"):
        window.clearCache()
    return [window.getChildAtIndex(i) for i in range(window.childCount)]


def listing(window):
    print(f"window {window.name!r} [{window.getRoleName()}]: {window.description!r}, {window.childCount} nodes")
    for child in children(window):
        if child is not None:
            print(describe(child))


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "activate"):
            return actions.doAction(i)
    raise SystemExit(f"atspi_check: {node.name!r} offers no press action")


def main():
    tab_name = sys.argv[1] if len(sys.argv) > 1 else "History"
    app, window = find_window(time.monotonic() + 30)
    if window is None:
        names = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
        raise SystemExit(f"atspi_check: no window {WINDOW_NAME!r} of {APP_NAME!r} on the bus; applications: {names}")
    print(f"application {app.name!r} (toolkit {app.toolkitName} {app.toolkitVersion})")
    listing(window)

    # Type into the commit message through the editable-text interface and
    # read it back through the text interface.
    message = next((c for c in children(window) if c is not None and c.name == "Commit message"), None)
    if message is not None:
        message.queryEditableText().insertText(0, "Typed by AT-SPI", len("Typed by AT-SPI"))
        time.sleep(0.3)
        text = message.queryText()
        typed = text.getText(0, -1)
        print(f"\ncommit message now {typed!r}, caret at {text.caretOffset}")
        if typed != "Typed by AT-SPI":
            raise SystemExit("atspi_check: typing into the commit message did not reach it")

    tab = next((c for c in children(window) if c is not None and c.name == tab_name
                and c.getRole() == pyatspi.ROLE_PAGE_TAB), None)
    if tab is None:
        raise SystemExit(f"atspi_check: no tab named {tab_name!r}")
    before = [c.name for c in children(window) if c is not None]
    print(f"\npressing {tab_name!r}")
    press(tab)

    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        time.sleep(0.3)
        after = [c.name for c in children(window) if c is not None]
        if after != before:
            break
    listing(window)
    selected = [c.name for c in children(window)
                if c is not None and c.getRole() == pyatspi.ROLE_PAGE_TAB
                and c.getState().contains(pyatspi.STATE_SELECTED)]
    print(f"\nselected tab: {selected}")
    if selected != [tab_name]:
        raise SystemExit(f"atspi_check: pressing {tab_name!r} did not select it")


if __name__ == "__main__":
    main()
