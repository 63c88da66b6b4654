# The program on a virtual X display: started where xvfb-run gives it a display, in a network namespace of
# its own (its web servers take their usual ports there, not the machine's), until its main window shows;
# then the screen is grabbed, kept as a PNG, and checked: the window is drawn (several colours, the home
# page's size) and the program quits on SIGTERM.
#
#   main_window_screen.py <DorvanTool> <folder for the screenshot>
# Exit 77 (skipped) where no namespace can be made.
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import ImageGrab

program, shots = sys.argv[1], sys.argv[2]
display = os.environ.get("DISPLAY")
if not display:
    print("no DISPLAY: run me under xvfb-run")
    sys.exit(1)
if subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode != 0:
    print("cannot make a network namespace (unshare -n): skipped")
    sys.exit(77)

home = tempfile.mkdtemp(prefix="dorvan-xvfb-")
try:
    exe = os.path.join(home, "DorvanTool")
    shutil.copy(program, exe)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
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
