#!/usr/bin/python3
"""Users below the administrator against the pages of the graphs folder, the database and its tables, the journal,
the synoptics folder and a resource, through the program itself: DorvanTool in a fresh folder, reached on its
web server (port 80) and its console (port 23).

    lower_levels_road.py <DorvanTool executable>

The administrator switches the database on (SQLite) with its tables Line and WValue, and makes an SQL publication
that fills WValue. Each page's form, as the administrator is offered it, is then sent by the level-2 user "User":
every field changed, with each of the page's buttons alone (and "KILL", "BP_12", "BP_13", "BP_25"), once posted and
once as a GET's query. Then the same user, made level 3, sends the same forms as GETs only (level 3 may change some of
these pages, but only by a post). The administrator's view of every page, and every row of the database file, are
the same afterwards.

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81), so it needs root; exit
77 (skipped, with the reason) where it cannot run.
"""

import contextlib
import difflib
import os
import re
import shutil
import sqlite3
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_runner import Console, Program, http_login, in_own_namespace, request  # noqa: E402

PASSWORD = "Op3rator-42"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
PAGES = ["/vexo/GRAPH", "/vexo/DB", "/vexo/DB/Line", "/vexo/DB/WValue", "/vexo/JRNL", "/vexo/RESS/R00001",
         "/vexo/SYN", "/vexo/SYN/Styles"]
PAGES += ["%s-%d" % (page, n) for n in range(1, 16) for page in ("/vexo/GRAPH", "/vexo/DB/Line", "/vexo/DB/WValue",
                                                                   "/vexo/JRNL")]
PAGES += [page + "?Explore" for page in ("/vexo/GRAPH", "/vexo/DB", "/vexo/JRNL", "/vexo/RESS", "/vexo/RESS/R00001",
                                         "/vexo/SYN")]
EXTRA_BUTTONS = {"BP_12", "BP_13", "BP_25"}
KEPT_AS_OFFERED = {"WLVID", "WSCD"}


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def form_fields(body):
    """The named fields of a page's forms with the values it offers."""
    fields = []
    for tag in re.findall(rb"<(?:input|select|textarea)\b[^>]*>", body, re.I):
        name = re.search(rb'\bname="([^"]*)"', tag)
        if name:
            value = re.search(rb'\bvalue="([^"]*)"', tag)
            fields.append((name.group(1).decode("latin-1"), (value.group(1) if value else b"").decode("latin-1")))
    return fields


def view(session):
    """What the administrator is shown of every page, without what changes by itself (the session, the time)."""
    shown = {}
    for page in PAGES:
        status, _, body = request("GET", session + page)
        body = re.sub(rb"WSID\d{10}", b"WSID", body)
        body = re.sub(rb"\d\d:\d\d(:\d\d)?", b"T", body)
        body = re.sub(rb"\d\d/\d\d/\d{2,4}", b"D", body)
        shown[page] = (status, body)
    return shown


def rows(folder):
    """Every row of every table of the database files under the program's folder."""
    held = {}
    for place, _, files in os.walk(folder):
        for name in files:
            if name.lower().endswith(".db"):
                with contextlib.closing(sqlite3.connect(os.path.join(place, name), timeout=10)) as db:
                    for (table,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'"):
                        held[name + "/" + table] = db.execute('SELECT * FROM "%s" ORDER BY 1' % table).fetchall()
    return held


def changed_value(name, value):
    """Another value for a field; the page's own list of its values and the window's size as offered, so that the
    program reads the post as the page's."""
    if name in KEPT_AS_OFFERED:
        return value
    return "7" if value == "" or value.isdigit() else value + "X"


def send_forms(session, forms, post):
    for page, fields in forms.items():
        changed = {name: changed_value(name, value) for name, value in fields if not name.startswith("BP_")}
        buttons = sorted({name for name, _ in fields if name.startswith("BP_")} | EXTRA_BUTTONS)
        for button in buttons:
            query = urllib.parse.urlencode(dict(changed, **{button: "1", "KILL": "1"}))
            if post:
                request("POST", session + page, query, FORM)
            request("GET", session + page + ("&" if "?" in page else "?") + query)


def compare(before, after):
    changed = []
    for page in before:
        if before[page] != after[page]:
            old = before[page][1].decode("latin-1").replace("><", ">\n<").splitlines()
            new = after[page][1].decode("latin-1").replace("><", ">\n<").splitlines()
            diff = list(difflib.unified_diff(old, new, lineterm="", n=0))[2:14]
            changed.append("%s (%s -> %s)\n%s" % (page, before[page][0], after[page][0], "\n".join(diff)))
    return changed


def road(exe):
    work = tempfile.mkdtemp(prefix="dorvan-lower-levels-")
    program = Program(exe, work)
    try:
        program.write_settings("[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=%s\n" % PASSWORD)
        program.start()
        password = program.wait_line(r'first start: log in as "Admin" with the password (\S+) ').group(1)
        program.wait_line(r"the web server answers on ")
        console = Console(password)
        console.command("NOD :vexo.DB 1")
        program.wait_until("the database connected", lambda: "True" in console.command("NOD :vexo.DB.Connected"))
        for line in ("NOD :vexo.DB.Line 1", "NOD :vexo.DB.WValue 1"):
            console.command(line)
        admin = http_login("Admin", password)
        for code in ("346", "558", "558"):
            request("POST", admin + "/vexo/RESS?Explore",
                    urllib.parse.urlencode({"C_00010003": code, "BP_14": "1"}), FORM)
        for line in ("NOD :vexo.RESS.R00001.ItemAdd :vexo.RESS.R00002", "NOD :vexo.RESS.R00001 1",
                     "NOD :vexo.RESS.R00001.PushAll 1"):
            console.command(line)
        program.wait_until("a row in WValue", lambda: rows(work).get("DBVexo.db/WValue"))
        console.close()

        forms = {page: form_fields(request("GET", admin + page)[2]) for page in PAGES}
        expect(sum(1 for fields in forms.values() if fields) >= 20, "the pages offer few forms: %r" % forms)
        before, held = view(admin), rows(work)

        operator = http_login("User", PASSWORD)
        expect(operator, "the level-2 user cannot log in")
        send_forms(operator, forms, post=True)
        changed = compare(before, view(admin))
        expect(not changed, "a level-2 user changed:\n" + "\n".join(changed))
        expect(rows(work) == held, "a level-2 user changed the database")

        console = Console(password)
        expect("OK!" in console.command("NOD :System.User.U1.Kind 3"), "the user's level is not changed")
        console.close()
        installer = http_login("User", PASSWORD)
        expect(installer, "the level-3 user cannot log in")
        send_forms(installer, forms, post=False)
        changed = compare(before, view(admin))
        expect(not changed, "a level-3 user's GETs changed:\n" + "\n".join(changed))
        expect(rows(work) == held, "a level-3 user's GETs changed the database")
        print("lower levels road: %d pages, %d forms sent twice: nothing changed" % (len(forms), len(forms)))
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        print("---- program\n" + program.output()[-6000:])
        return 1
    finally:
        program.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    in_own_namespace()
    return road(os.path.abspath(sys.argv[1]))


if __name__ == "__main__":
    sys.exit(main())
