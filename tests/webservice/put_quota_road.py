#!/usr/bin/python3
"""The data web service's PUT through the real program meets the web store's quotas: the level-2 account
"User" posts 30 parameter files of 2.9 MB to /WEB/WebService?QOD=WEB/ActiveX/Param/big<i>.QOD&PUT as the
controls do (login in the query, the QOR_ASCII body with its DATA64 block): the files that fit in the account's
16 MB are taken and read back, every one after is answered with an ERROR block naming the quota and is not
stored; the saved tree stays within the quota; after a quit and a new start the files still count for the account.
A GET of the same query, and a POST that another site's page sends, store nothing.

    put_quota_road.py <DorvanTool executable>

Runs in a network namespace of its own (root; exit 77, skipped, otherwise).
"""

import base64
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from program_runner import Program, in_own_namespace, request  # noqa: E402

ANSWERS = r"the web server answers on "
USER_PASSWORD = "Worker-Pass1"
FILE_SIZE = int(2.9 * 1024 * 1024)
QUOTA = 16 * 1024 * 1024  # the account's quota by default
REFUSAL = b"<!Libelle\tthe files of the account would exceed its quota (16 MB)>"


def service(query, body=None, method="POST", headers=None):
    path = "/WEB/WebService?WLOG=User:%s&%s" % (USER_PASSWORD, query)
    status, _, answer = request(method, path, body, headers)
    assert status == 200, (status, answer[:300])
    assert answer.startswith(b"<QOR_ASCII>\r\n"), answer[:300]
    return answer


def put_body(data):
    return b"<QOR_ASCII><DATA64>" + base64.b64encode(data).rstrip(b"=") + b"</DATA64></QOR_ASCII>"


def read_back(name):
    answer = service("QOD=WEB/ActiveX/Param/%s" % name, method="GET")
    found = re.search(rb"<DATA64>\r\n(.*?)</DATA64>", answer, re.S)
    if not found:
        return None
    text = found.group(1)
    return base64.b64decode(text + b"=" * (-len(text) % 4))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    in_own_namespace()
    work = tempfile.mkdtemp(prefix="put-quota-")
    program = Program(exe, os.path.join(work, "program"))
    try:
        # The default account "User" (node U1, level 2) gets its password from the settings file's USER lines.
        os.makedirs(os.path.join(program.folder, "Param"), mode=0o700)
        with open(program.param("Dorvan-Tool.INI"), "w") as settings:
            settings.write("[USER]\n:System.User.U1.PSW=%s\n" % USER_PASSWORD)
        os.chmod(program.param("Dorvan-Tool.INI"), 0o600)
        program.start()
        program.wait_line(ANSWERS)

        fits = QUOTA // FILE_SIZE
        taken = []
        for i in range(30):
            data = bytes([i]) * FILE_SIZE
            answer = service("QOD=WEB/ActiveX/Param/big%d.QOD&PUT" % i, put_body(data))
            if b"<ERROR>" in answer:
                assert REFUSAL in answer, answer[:400]
            else:
                taken.append(i)
        assert taken == list(range(fits)), "taken: %s (expected the first %d)" % (taken, fits)
        assert read_back("big0.QOD") == bytes([0]) * FILE_SIZE, "the first file does not read back"
        assert read_back("big%d.QOD" % fits) is None, "a refused file was stored"

        # A GET writes nothing, whatever its query; nor does a POST from another site's page.
        small = put_body(b"small")
        assert b"<ERROR>" in service("QOD=WEB/ActiveX/Param/get.QOD&PUT", small, method="GET")
        status, _, _ = request("POST", "/WEB/WebService?WLOG=User:%s&QOD=WEB/ActiveX/Param/other.QOD&PUT"
                               % USER_PASSWORD, small, {"Origin": "http://elsewhere.example"})
        assert status == 403, status
        assert read_back("get.QOD") is None and read_back("other.QOD") is None, "a GET or a foreign POST wrote"

        program.quit()
        size = os.path.getsize(program.param("Dorvan-Tool.QK2"))
        assert size < QUOTA + 2 * 1024 * 1024, "the saved tree holds %d bytes" % size

        # The files still count for the account after a new start.
        program.start()
        program.wait_line(ANSWERS)
        answer = service("QOD=WEB/ActiveX/Param/late.QOD&PUT", put_body(bytes(FILE_SIZE)))
        assert REFUSAL in answer, answer[:400]
        assert read_back("big1.QOD") == bytes([1]) * FILE_SIZE
        program.quit()
        print("data web service PUT: %d of 30 files taken, the rest refused at the quota; saved tree %d bytes"
              % (fits, size))
        return 0
    except AssertionError as error:
        print("FAILED: %s\n%s" % (error, program.output()[-4000:]))
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
