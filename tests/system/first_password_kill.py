#!/usr/bin/python3
"""The first password survives a kill: DorvanTool started in a fresh folder says the Admin password once; killed
with SIGKILL the moment it has said it (no quit, no save of its own), it starts again without saying another, and
the password said logs in through the web server's login form while a wrong one does not. The same after
`--reset-admin-password`: the password it prints logs in at the next start, the old one no longer.

    first_password_kill.py <DorvanTool executable>

Runs in a network namespace of its own (root; exit 77, skipped, otherwise).
"""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from program_runner import Program, http_login, in_own_namespace  # noqa: E402

PASSWORD_LINE = r'first start: log in as "Admin" with the password (\S+) '
ANSWERS = r"the web server answers on "


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    exe = os.path.abspath(sys.argv[1])
    in_own_namespace()
    work = tempfile.mkdtemp(prefix="first-password-")
    program = Program(exe, os.path.join(work, "program"))
    try:
        # Killed the moment the password is said, then again right after the server answers: each time the
        # next start finds the saved tree.
        program.start()
        password = program.wait_line(PASSWORD_LINE).group(1)
        program.kill()
        assert os.path.exists(program.param("Dorvan-Tool.QK2")), "no saved tree after the password was said"

        program.start()
        program.wait_line(ANSWERS)
        assert "with the password" not in program.output(), "a second password was said:\n" + program.output()
        program.kill()

        program.start()
        program.wait_line(ANSWERS)
        assert "with the password" not in program.output(), program.output()
        assert http_login("Admin", password) is not None, "the password said does not log in:\n" + program.output()
        assert http_login("Admin", password + "x") is None, "a wrong password logs in"

        # The reset command saves before it prints (the program is stopped: the command refuses otherwise).
        program.quit()
        program.start("--reset-admin-password")
        assert program.wait_end() == 0, program.output()
        fresh = program.wait_line(r"the Admin password is now (\S+) ").group(1)
        program.start()
        program.wait_line(ANSWERS)
        program.kill()
        program.start()
        program.wait_line(ANSWERS)
        assert http_login("Admin", fresh) is not None, "the reset password does not log in:\n" + program.output()
        assert http_login("Admin", password) is None, "the old password still logs in"
        print("first password: said once, saved before it was said, logs in after SIGKILL; the reset's too")
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
