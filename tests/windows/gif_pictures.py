# Makes the GIF pictures that the decoder's tests read, with Debian's Pillow, and decodes each one with
# Pillow again: one line per picture on stdout,
#   <name> <width> <height> <transparent index or -1> <interlaced 0/1> <indices in hex> <palette RGB in hex>
# The pictures go to the folder given as the only argument.
import os
import random
import sys

from PIL import Image

folder = sys.argv[1]
rng = random.Random(7)


def palette_image(width, height, colours, pixel):
    im = Image.new("P", (width, height))
    pal = []
    for i in range(256):
        pal += [(i * 37) % 256, (i * 91 + 13) % 256, (255 - i * 53) % 256] if i < colours else [0, 0, 0]
    im.putpalette(pal)
    im.putdata([pixel(x, y) for y in range(height) for x in range(width)])
    return im


def save(name, im, **options):
    path = os.path.join(folder, name + ".gif")
    im.save(path, "GIF", **options)
    back = Image.open(path)
    back.seek(0)
    indices = bytes(back.getdata())
    palette = bytes(back.getpalette() or [])
    transparency = back.info.get("transparency", -1)
    interlaced = 1 if (open(path, "rb").read().find(b",") >= 0 and back.info.get("interlace")) else 0
    with open(path, "rb") as f:
        data = f.read()
    # The first image descriptor's flags tell whether it is interlaced.
    interlaced = 0
    at = 13 + (3 * (2 << (data[10] & 7)) if data[10] & 0x80 else 0)
    while at < len(data):
        if data[at] == 0x21:
            at += 2
            while data[at]:
                at += data[at] + 1
            at += 1
        elif data[at] == 0x2C:
            interlaced = 1 if data[at + 9] & 0x40 else 0
            break
        else:
            break
    print(name, back.size[0], back.size[1], transparency, interlaced, indices.hex(), palette.hex() or "-")


checker = lambda x, y: (x + y) % 2
save("two_colours", palette_image(16, 20, 2, checker), interlace=False)
save("two_colours_interlaced", palette_image(16, 20, 2, checker), interlace=True)
save("sixteen_odd_width", palette_image(33, 17, 16, lambda x, y: (x * 3 + y) % 16), interlace=False,
     transparency=5)
noise = [rng.randrange(256) for _ in range(40 * 30)]
save("full_palette", palette_image(40, 30, 256, lambda x, y: noise[y * 40 + x]), interlace=False)
save("full_palette_interlaced", palette_image(40, 30, 256, lambda x, y: noise[y * 40 + x]), interlace=True)
# Long runs: the LZW table fills up and the code size reaches 12 bits, then clears.
runs = [rng.randrange(4) if rng.random() < 0.02 else 0 for _ in range(200 * 150)]
save("long_runs", palette_image(200, 150, 4, lambda x, y: runs[y * 200 + x]), interlace=False)
icon = lambda x, y: 3 if (x - 8) ** 2 + (y - 8) ** 2 < 30 else 0
save("icon_transparent", palette_image(16, 16, 4, icon), interlace=False, transparency=0)
# Two frames: only the first is read.
first = palette_image(12, 10, 4, lambda x, y: 1)
second = palette_image(12, 10, 4, lambda x, y: 2)
first.save(os.path.join(folder, "two_frames.gif"), "GIF", save_all=True, append_images=[second], duration=100)
back = Image.open(os.path.join(folder, "two_frames.gif"))
print("two_frames", 12, 10, back.info.get("transparency", -1), 0, bytes(back.getdata()).hex(),
      bytes(back.getpalette()).hex())
