# The program on a virtual X display: an Xvfb server of its own (the server picks a free display number
# itself and says it on a pipe, so that tests running side by side never race for one), the program started
# on it in a network namespace of its own (its web servers take their usual ports there, not the machine's),
# until its main window shows; then the screen is grabbed, kept as a PNG, and checked: the window is drawn
# (several colours, the home page's size) and the program quits on SIGTERM.
#
#   main_window_screen.py <DorvanTool> <folder for the screenshot>
# Exit 77 (skipped) where no namespace can be made. A server that cannot start is tried again, twice; one
# that never starts fails the test with the server's own messages.
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

SERVER_ATTEMPTS = 3
SERVER_START_SECONDS = 20


def start_server():
    """Starts Xvfb on a display it picks; answers (server, display) or (None, what went wrong)."""
    errors = []
    for attempt in range(1, SERVER_ATTEMPTS + 1):
        read_end, write_end = os.pipe()
        log = tempfile.TemporaryFile()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"], pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + SERVER_START_SECONDS
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            chunk = os.read(read_end, 16)
            if not chunk:
                break  # the server ended before it said its display
            number += chunk
        os.close(read_end)
        if number.strip().isdigit() and server.poll() is None:
            return server, ":" + number.strip().decode()
        server.kill()
        server.wait()
        log.seek(0)
        errors.append("attempt %d: %s" % (attempt, log.read().decode(errors="replace").strip() or "no display"))
        time.sleep(0.5 * attempt)
    return None, "\n".join(errors)


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


program, shots = sys.argv[1], sys.argv[2]
if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode != 0:
    print("cannot make a network namespace (unshare -n): skipped")
    sys.exit(77)

server, display = start_server()
if server is None:
    print("the virtual X server could not start:")
    print(display)
    sys.exit(1)

home = tempfile.mkdtemp(prefix="dorvan-xvfb-")
try:
    exe = os.path.join(home, "DorvanTool")
    shutil.copy(program, exe)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0", DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("QT_QPA_PLATFORM", None)
    child = subprocess.Popen(["unshare", "-n", exe], cwd=home, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    screen = None
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and child.poll() is None:
        time.sleep(0.2)
        grab = ImageGrab.grab(xdisplay=display)
        box = grab.getbbox()
        if box and box[2] - box[0] >= 557 and box[3] - box[1] >= 230:
            time.sleep(0.5)  # one more frame, so that every part is painted
            screen = ImageGrab.grab(xdisplay=display)
            break
    child.send_signal(signal.SIGTERM)
    try:
        output = child.communicate(timeout=30)[0].decode(errors="replace")
    except subprocess.TimeoutExpired:
        child.kill()
        output = child.communicate()[0].decode(errors="replace")
        print(output)
        print("the program did not quit on SIGTERM")
        sys.exit(1)
    if screen is None:
        print(output)
        print("no window of the home page's size appeared on the display")
        sys.exit(1)
    os.makedirs(shots, exist_ok=True)
    path = os.path.join(shots, "main_window_xvfb.png")
    window = screen.crop(screen.getbbox())
    window.save(path)
    colours = window.convert("RGB").getcolors(maxcolors=1 << 16)
    print("screenshot:", path, "size", window.size, "colours", len(colours) if colours else "many")
    if colours is not None and len(colours) < 8:
        print("the window is nearly blank")
        sys.exit(1)
    # The home page's white and the menu row's dark blue are both there.
    pixels = window.convert("RGB")
    if pixels.getpixel((300, 120)) != (255, 255, 255):
        print("the home page is not white where expected:", pixels.getpixel((300, 120)))
        sys.exit(1)
    if sum(pixels.getpixel((20, 17))) > 300:
        print("the menu row is not drawn:", pixels.getpixel((20, 17)))
        sys.exit(1)
    if "signal 15: quitting" not in output:
        print(output)
        print("the program did not take SIGTERM as the quit")
        sys.exit(1)
finally:
    shutil.rmtree(home, ignore_errors=True)
    stop_server(server)
