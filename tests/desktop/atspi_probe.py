#!/usr/bin/env python3
"""Reads a running program's accessibility tree from the session's accessibility bus.

    atspi_probe.py tree PID        one line for every node of the tree of process PID
    atspi_probe.py own PID         the same, but only the nodes PID itself serves: a page's
                                   nodes, which its web process serves, are left out (a page
                                   held by a dialog would keep every question to it waiting)
    atspi_probe.py click PID NAME  does the "click" action of PID's push (or toggle) button
                                   named NAME

A node's line holds, between tabs: its depth, role, name, states and action names (each list
comma-separated), and for a node with text, "text=" and its text. Tabs, newlines and
backslashes inside are written \\t, \\n and \\\\. Exit status 3 when PID is not on the bus
(yet): the caller polls.
"""
import sys

import pyatspi


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that left the bus meanwhile
            continue
    return None


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def describe(node, depth):
    states = sorted(pyatspi.stateToString(s) for s in node.getState().getStates())
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    fields = [str(depth), node.getRoleName(), escape(node.name or ""), ",".join(states),
              ",".join(escape(a) for a in actions)]
    try:
        fields.append("text=" + escape(node.queryText().getText(0, -1)))
    except NotImplementedError:
        pass
    return "\t".join(fields)


def walk(node, depth, visit, limit=4000, pid=None):
    stack = [(node, depth)]
    seen = 0
    while stack and seen < limit:
        current, d = stack.pop()
        if current is None:
            continue
        seen += 1
        visit(current, d)
        # Children in order: pushed last-first.
        children = [current.getChildAtIndex(i) for i in range(current.childCount)]
        if pid is not None:
            children = [c for c in children if c is not None and c.get_process_id() == pid]
        for child in reversed(children):
            stack.append((child, d + 1))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("tree", "own", "click"):
        print(__doc__, file=sys.stderr)
        return 2
    app = find_app(int(sys.argv[2]))
    if app is None:
        return 3
    if sys.argv[1] in ("tree", "own"):
        own = int(sys.argv[2]) if sys.argv[1] == "own" else None
        walk(app, 0, lambda node, depth: print(describe(node, depth)), pid=own)
        return 0
    wanted = sys.argv[3]
    found = []

    def visit(node, _):
        if (node.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON)
                and node.name == wanted):
            found.append(node)

    walk(app, 0, visit)
    if len(found) != 1:
        print(f"{len(found)} buttons named {wanted!r}", file=sys.stderr)
        return 1
    action = found[0].queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "click":
            return 0 if action.doAction(i) else 1
    print(f"{wanted!r} has no click action", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
