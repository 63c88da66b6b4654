#!/usr/bin/python3
"""The graph control's road through the real program, asked with curl as the control asks: DorvanTool in a
fresh folder with an analog resource R00001 (40) and an "Analogue historical" block F0001 recording it every
second; the account "User" (level 2) logged in by the login form (the session the page gives the control).

    graph_control_road.py <DorvanTool executable>

- "TRACE&LIST" lists the block by its address, /vexo/RESS/R00001/FNCT/F0001, with its record count and caption;
  that path, put back behind TRACE= as the control sends it, answers the header and the samples ("DATE_START"
  and "NB_PAS=5000"), which are the records of the block's .TRA file (read with the python3 codec of its own),
  byte for byte; the tree's form of the path answers the same bytes.
- The preparation file: a PUT of a 4-byte file by POST ("PUT=DATA64", the body without line breaks, 6 Base64
  characters) answers no ERROR block; "QOD&LIST" lists it as /WEB/ActiveX/Param/VexoGraph.QOD, and both that
  path and the control's own query give the 4 bytes back. The same PUT in a GET with its body answers status 200
  with the ERROR block "a PUT must be posted" and changes nothing; so does a POST with the login in the query
  (WLOG) for a user who may not write.
- The service checks the user on every request, whatever the page told the control: the same session, its
  user lowered to level 1 (Guest) by the console, still reads the trace but its PUT is refused and stores
  nothing; lowered to level 0 it gets no service answer at all (the login page, no QOR_ASCII frame), neither
  for a read nor for a PUT (its session ends), and nothing is stored.

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81): root; exit 77
(skipped) otherwise.
"""

import base64
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from program_runner import Console, Program, http_login, in_own_namespace, request  # noqa: E402

PASSWORD = "Gr4ph-Road-1"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
TRACE = "/vexo/RESS/R00001/FNCT/F0001"
PREPARATION = "/WEB/ActiveX/Param/VexoGraph.QOD"
TRACE_FILE_EPOCH = 218246400  # 2000-01-01 in the trace files' seconds since 1993-01-31
CRLF = "\r\n"


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def curl(path, body=None, method=None):
    """One request with curl, as the control sends it: (status, body as latin-1 text)."""
    args = ["curl", "-s", "--max-time", "30", "-o", "-", "-w", "\n%{http_code}"]
    if method:
        args += ["-X", method]
    if body is not None:
        args += ["--data-binary", "@-", "-H", "Content-Type: text/plain"]
    args.append("http://127.0.0.1" + path)
    done = subprocess.run(args, input=(body or "").encode("latin-1"), capture_output=True, check=True)
    text, _, status = done.stdout.decode("latin-1").rpartition("\n")
    return int(status), text


def frame(station, inner):
    """The service's whole answer around `inner`."""
    return ("<QOR_ASCII>" + CRLF + "<SYSTEM>" + CRLF + "<!Libelle\t" + station + ">" + CRLF + "</SYSTEM>" + CRLF
            + inner + "</QOR_ASCII>" + CRLF)


def service(session, query, body=None, method=None):
    status, text = curl(session + "/WEB/WebService?" + query, body, method)
    expect(status == 200, "%s: status %d\n%s" % (query, status, text[:400]))
    return text


def station_of(answer):
    found = re.match(r"<QOR_ASCII>\r\n<SYSTEM>\r\n<!Libelle\t([^>\r\n]*)>\r\n</SYSTEM>\r\n", answer)
    expect(found, "no service frame:\n" + answer[:400])
    return found.group(1)


def trace_records(folder):
    """The (date text, value) of every record of the block's trace file, read with the python3 codec."""
    found = [os.path.join(place, name) for place, _, names in os.walk(os.path.join(folder, "Trace"))
             for name in names if name == "FNCT.F0001.TRA"]
    expect(len(found) == 1, "trace files: %r" % found)
    read = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "peers", "tra_file.py"), "read", found[0]],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    records = []
    for line in read[3:]:
        _, date, value = line.split(" ", 2)
        when = datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=int(date) - TRACE_FILE_EPOCH)
        records.append((when.strftime("%Y%m%d%H%M%S"), value))
    return records


def make_trace_block(program, console, admin):
    request("POST", admin + "/vexo/RESS?Explore", urllib.parse.urlencode({"C_00010003": "559", "BP_14": "1"}), FORM)
    console.command("NOD :vexo.RESS.R00001.InLink 40")
    _, _, page = request("GET", admin + "/vexo/RESS/R00001/FNCT")
    choice = re.search(rb'<select id="FnctClass" name="([^"]+)"', page)
    button = re.search(rb'<input type="submit" id="FnctCreate" name="([^"]+)" value="([^"]*)"', page)
    expect(choice and button, "the FNCT page offers no creation:\n%r" % page[:2000])
    fields = {choice.group(1).decode(): "609", button.group(1).decode(): button.group(2).decode("latin-1")}
    request("POST", admin + "/vexo/RESS/R00001/FNCT", urllib.parse.urlencode(fields), FORM)
    for line in ("NOD :vexo.RESS.R00001.FNCT.F0001.In.Link :vexo.RESS.R00001.Value",
                 "NOD :vexo.RESS.R00001.FNCT.F0001.Top 1"):
        console.command(line)


def put_body(data):
    """The body the graph control posts: no line breaks, Base64 without padding."""
    return "<QOR_ASCII><DATA64>" + base64.b64encode(data).decode().rstrip("=") + "</DATA64></QOR_ASCII>"


def read_back(session, query):
    """The bytes of the DATA64 block of a QOD read, or None without one."""
    answer = service(session, query)
    found = re.search(r"<BIN>\r\n<DATA64>\r\n([A-Za-z0-9+/]*)</DATA64>\r\n</BIN>\r\n", answer)
    if not found:
        return None
    text = found.group(1)
    return base64.b64decode(text + "=" * (-len(text) % 4))


def road(exe):
    work = tempfile.mkdtemp(prefix="dorvan-graph-road-")
    program = Program(exe, work)
    try:
        program.write_settings("[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=%s\n" % PASSWORD)
        program.start()
        password = program.wait_line(r'first start: log in as "Admin" with the password (\S+) ').group(1)
        program.wait_line(r"the web server answers on ")
        console = Console(password)
        admin = http_login("Admin", password)
        make_trace_block(program, console, admin)

        # The session the page gives the control: "/WSID" and 10 digits.
        session = http_login("User", PASSWORD)
        expect(session and re.fullmatch(r"/WSID\d{10}", session), "the User's login: %r" % session)
        listing = {}

        def listed():
            listing["answer"] = service(session, "TRACE&LIST")
            found = re.search(r"\t(\d+)\t", listing["answer"])
            return found is not None and int(found.group(1)) >= 3

        program.wait_until("three samples listed", listed)
        answer = listing["answer"]
        station = station_of(answer)
        count = re.search(r"\t(\d+)\t", answer).group(1)
        expect(answer == frame(station, "<LIST>\r\n<TRACE>\r\n%s\t%s\tFNCT.F0001\r\n</TRACE>\r\n</LIST>\r\n"
                               % (TRACE, count)), "the trace list:\n" + answer)

        # The listed path behind TRACE=, as the control asks: the header, then the samples from far back.
        path = answer.split("<TRACE>\r\n", 1)[1].split("\t", 1)[0]
        header = service(session, "TRACE=%s&HEADER" % path)
        expect(header == frame(station, "<TRACE>\r\n<HEADER>\r\n<!TYPE\t>\r\n<!FORMAT\tReal>\r\n<!NAME\tF0001>\r\n"
                               "<!CAPTION\tFNCT.F0001>\r\n</HEADER>\r\n</TRACE>\r\n"), "the header:\n" + header)
        data = service(session, "TRACE=%s&DATE_START=20000101000000&NB_PAS=5000" % path)
        lines = re.fullmatch(r"(?s)<QOR_ASCII>\r\n<SYSTEM>\r\n.*?</SYSTEM>\r\n<TRACE>\r\n<DATA>\r\n(.*)</DATA>\r\n"
                             r"</TRACE>\r\n</QOR_ASCII>\r\n", data)
        expect(lines, "the samples:\n" + data[:600])
        rows = [tuple(row.split("\t")) for row in lines.group(1).split(CRLF) if row]
        records = trace_records(program.folder)
        expect(len(rows) >= int(count) and rows == [(date, "40") for date, value in records[:len(rows)]]
               and all(value == "40.0" for _, value in records[:len(rows)]),
               "the samples are not the file's records:\n%r\n%r" % (rows[:5], records[:5]))
        tree_form = ":" + path[1:].replace("/", ".")
        expect(service(session, "TRACE=%s&HEADER" % tree_form) == header, "the tree's form gives another header")

        # The preparation file: a PUT by POST, listed by its web name, read back by that path and by the
        # control's own query.
        prepared = bytes([0x17, 0x80, 0x00, 0xFF])
        body = put_body(prepared)
        expect(body == "<QOR_ASCII><DATA64>F4AA/w</DATA64></QOR_ASCII>", body)
        put = service(session, "QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64", body)
        expect(put == frame(station, ""), "the PUT answer:\n" + put)
        files = service(session, "QOD&LIST")
        expect(re.fullmatch(r"(?s).*<LIST>\r\n<QOD>\r\n%s\t4\t[^\r\n]*\r\n</QOD>\r\n</LIST>\r\n</QOR_ASCII>\r\n"
                            % re.escape(PREPARATION), files), "the QOD list:\n" + files)
        for query in ("QOD=%s" % PREPARATION, "QOD=WEB/ActiveX/Param/VexoGraph.QOD&"):
            expect(read_back(session, query) == prepared, "%s does not read back the file" % query)

        # The same PUT in a GET with a body: status 200 (checked by service()), refused with its ERROR block.
        refusal = service(session, "QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64", put_body(b"GET!"), "GET")
        expect(refusal == frame(station, "<ERROR>\r\n<!CMD\tPUT>\r\n<!Libelle\ta PUT must be posted>\r\n"
                                "</ERROR>\r\n"), "a GET with a body answers:\n" + refusal)
        expect(read_back(session, "QOD=%s" % PREPARATION) == prepared, "a GET with a body wrote")

        # The user lowered to Guest: the same session still reads, but puts nothing.
        console.command("NOD :System.User.U1.Kind 1")
        expect(service(session, "TRACE=%s&HEADER" % path) == header, "a Guest no longer reads the trace")
        for query in ("QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64", "QOD=WEB/ActiveX/Param/New.QOD&PUT=DATA64"):
            refused = service(session, query, put_body(b"late"))
            expect(refused == frame(station, "<ERROR>\r\n<!CMD\tPUT>\r\n<!Libelle\tnot allowed>\r\n</ERROR>\r\n"),
                   "a Guest's PUT answers:\n" + refused)
            wlog = service("", "WLOG=User:%s&%s" % (PASSWORD, query), put_body(b"wlog"))
            expect("<!Libelle\tnot allowed>" in wlog, "a Guest's PUT with WLOG answers:\n" + wlog)
        expect(read_back(session, "QOD=%s" % PREPARATION) == prepared, "a Guest's PUT wrote")
        expect(read_back(session, "QOD=WEB/ActiveX/Param/New.QOD") is None, "a Guest's PUT made a file")

        # Lowered to level 0: no service answer at all, for a read as for a PUT, and nothing stored.
        console.command("NOD :System.User.U1.Kind 0")
        for query, body in (("TRACE&LIST", None), ("TRACE=%s&HEADER" % path, None),
                            ("TRACE=%s&DATE_START=20000101000000&NB_PAS=5000" % path, None),
                            ("QOD=%s" % PREPARATION, None),
                            ("QOD=WEB/ActiveX/Param/VexoGraph.QOD&PUT=DATA64", put_body(b"zero"))):
            for prefix in (session, ""):
                if not prefix:
                    query = "WLOG=User:%s&%s" % (PASSWORD, query)
                _, answer = curl(prefix + "/WEB/WebService?" + query, body)
                # The login page (which names the query it was asked, to go on after a login).
                expect("<QOR_ASCII>" not in answer and not re.search(r"<(HEADER|DATA|DATA64|LIST)>|FNCT\.F0001", answer),
                       "a level-0 user is answered %s:\n%s" % (query, answer[:600]))
        # The session is gone with the level (the login page ended it): the file is read with a login.
        console.command("NOD :System.User.U1.Kind 2")
        expect(read_back("", "WLOG=User:%s&QOD=%s" % (PASSWORD, PREPARATION)) == prepared, "a level-0 user's PUT wrote")
        console.close()
        print("graph control road: %d samples by the listed path %s, the preparation file put and read back as "
              "%s; a GET's PUT, a Guest's and a level-0 user's requests refused" % (len(rows), path, PREPARATION))
        return 0
    except AssertionError as error:
        print("FAILED: %s\n%s" % (error, program.output()[-3000:]))
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    in_own_namespace()
    if shutil.which("curl") is None:
        print("skipped: curl is missing")
        return 77
    return road(exe)


if __name__ == "__main__":
    sys.exit(main())
