#!/usr/bin/python3
"""Draws the library pictures of the resource store (small GIF icons and bars) into src/store/items/img/.

Run by hand when a picture changes; the pictures themselves are committed, so the build needs nothing of
this. Each picture is drawn from a few shapes on a palette of at most 16 colours, index 0 transparent,
and written as a GIF89a with our own LZW encoder.
"""
import os
import struct
import sys

PALETTE = {
    'clear': (255, 255, 255), 'black': (0, 0, 0), 'white': (255, 255, 255), 'grey': (128, 128, 128),
    'light': (212, 208, 200), 'green': (0, 150, 40), 'red': (200, 30, 30), 'blue': (30, 80, 190),
    'sky': (120, 170, 230), 'orange': (240, 150, 0), 'yellow': (250, 220, 60), 'navy': (20, 40, 110),
    'skin': (90, 120, 170), 'skinlight': (160, 185, 220), 'dark': (64, 64, 64), 'purple': (140, 60, 160),
    # The unlit LEDs of the sprites.
    'dimblue': (20, 40, 90), 'dimgreen': (20, 70, 30), 'dimorange': (110, 70, 10), 'dimred': (90, 20, 20),
}
NAMES = list(PALETTE)


def lzw(pixels, minimum):
    clear, end = 1 << minimum, (1 << minimum) + 1
    size, table, following = minimum + 1, {}, end + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 255)
            acc >>= 8
            nbits -= 8

    emit(clear)
    word = (pixels[0],)
    for p in pixels[1:]:
        longer = word + (p,)
        if longer in table or len(longer) == 1:
            word = longer
            continue
        emit(table[word] if len(word) > 1 else word[0])
        if following < 4096:
            table[longer] = following
            following += 1
            if following > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table, following, size = {}, end + 1, minimum + 1
        word = (p,)
    emit(table[word] if len(word) > 1 else word[0])
    emit(end)
    if nbits:
        out.append(acc & 255)
    return bytes(out)


class Canvas:
    def __init__(self, w=16, h=16):
        self.w, self.h = w, h
        self.px = [0] * (w * h)
        # An opaque picture (every pixel painted) has no transparent colour: a smaller GIF.
        self.opaque = False

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = NAMES.index(c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0, c); self.rect(x0, y1, x1, y1, c)
        self.rect(x0, y0, x0, y1, c); self.rect(x1, y0, x1, y1, c)

    def line(self, x0, y0, x1, y1, c, thick=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n)
            y = round(y0 + (y1 - y0) * i / n)
            self.rect(x, y, x + thick - 1, y + thick - 1, c)

    def disc(self, cx, cy, r, c, inner=-1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if inner < d <= r:
                    self.put(x, y, c)

    def triangle(self, pts, c):
        (ax, ay), (bx, by), (qx, qy) = pts
        for y in range(self.h):
            for x in range(self.w):
                def side(px, py, x0, y0, x1, y1):
                    return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)
                s1 = side(x, y, ax, ay, bx, by); s2 = side(x, y, bx, by, qx, qy); s3 = side(x, y, qx, qy, ax, ay)
                if (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0):
                    self.put(x, y, c)

    def gif(self):
        # Only the colours used go into the colour table, transparent first.
        # A picture may paint only a band of rows (self.band = (first, last)): the image then covers that band
        # and the rest of the picture is left transparent, which makes a wide picture small.
        first, last = getattr(self, 'band', (0, self.h - 1))
        shown = self.px[first * self.w:(last + 1) * self.w]
        order = sorted(set(shown) | (set() if self.opaque else {0}))
        index = {colour: n for n, colour in enumerate(order)}
        pixels = [index[p] for p in shown]
        bits = max(1, (len(order) - 1).bit_length())
        colours = 1 << bits
        head = b'GIF89a' + struct.pack('<HHBBB', self.w, self.h, 0x80 | (bits - 1), 0, 0)
        table = b''.join(bytes(PALETTE[NAMES[order[i]]]) if i < len(order) else b'\0\0\0' for i in range(colours))
        control = b'' if self.opaque else b'\x21\xf9\x04\x01\x00\x00\x00\x00'  # index 0 is transparent
        image = b'\x2c' + struct.pack('<HHHHB', 0, first, self.w, last - first + 1, 0)
        minimum = max(2, bits)
        data = lzw(pixels, minimum)
        blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
        return head + table + control + image + bytes([minimum]) + blocks + b'\0;'


def arrow(c, direction, colour='blue'):
    # A filled triangle pointing left, right, up or down.
    shapes = {'left': [(3, 8), (12, 2), (12, 14)], 'right': [(12, 8), (3, 2), (3, 14)],
              'up': [(8, 3), (2, 12), (14, 12)], 'down': [(8, 12), (2, 4), (14, 4)]}
    c.triangle(shapes[direction], colour)


def draw(kind):
    c = Canvas()
    if kind == 'check':
        c.line(2, 8, 6, 12, 'green', 2); c.line(6, 12, 13, 3, 'green', 2)
    elif kind == 'cross':
        c.line(3, 3, 12, 12, 'red', 2); c.line(12, 3, 3, 12, 'red', 2)
    elif kind == 'close':
        c.rect(1, 1, 14, 14, 'light'); c.frame(1, 1, 14, 14, 'grey')
        c.line(4, 4, 10, 10, 'black', 2); c.line(10, 4, 4, 10, 'black', 2)
    elif kind == 'plus':
        c.rect(7, 2, 8, 13, 'green'); c.rect(2, 7, 13, 8, 'green')
    elif kind == 'delete':
        c.rect(3, 4, 12, 14, 'grey'); c.rect(2, 2, 13, 3, 'dark'); c.rect(5, 6, 5, 12, 'white')
        c.rect(7, 6, 8, 12, 'white'); c.rect(10, 6, 10, 12, 'white')
    elif kind == 'refresh':
        c.disc(7.5, 7.5, 6.5, 'blue', 4); c.rect(9, 0, 15, 6, 'clear'); c.triangle([(9, 1), (15, 7), (9, 7)], 'blue')
    elif kind == 'help':
        c.disc(7.5, 7.5, 7, 'blue'); c.rect(6, 3, 9, 4, 'white'); c.rect(9, 4, 10, 7, 'white')
        c.rect(7, 7, 8, 9, 'white'); c.rect(7, 11, 8, 12, 'white')
    elif kind == 'print':
        c.rect(4, 1, 11, 6, 'white'); c.frame(4, 1, 11, 6, 'dark'); c.rect(1, 6, 14, 12, 'grey')
        c.rect(4, 10, 11, 14, 'white'); c.frame(4, 10, 11, 14, 'dark'); c.put(12, 8, 'green')
    elif kind in ('left', 'right', 'up', 'down'):
        arrow(c, kind)
    elif kind == 'first':
        c.rect(2, 2, 3, 13, 'blue'); c.triangle([(4, 8), (13, 2), (13, 14)], 'blue')
    elif kind == 'last':
        c.rect(12, 2, 13, 13, 'blue'); c.triangle([(11, 8), (2, 2), (2, 14)], 'blue')
    elif kind == 'gear':
        c.disc(7.5, 7.5, 7, 'grey'); c.disc(7.5, 7.5, 5, 'light'); c.disc(7.5, 7.5, 2.5, 'grey')
        for x, y in ((7, 0), (7, 14), (0, 7), (14, 7)):
            c.rect(x, y, x + 1, y + 1, 'grey')
    elif kind == 'edit':
        # A pencil across a sheet: the row's edit link of the list grids.
        c.rect(1, 2, 10, 14, 'white'); c.frame(1, 2, 10, 14, 'grey')
        c.line(4, 13, 13, 4, 'orange', 2); c.line(12, 3, 14, 5, 'dark', 2); c.put(3, 14, 'black')
    elif kind == 'wrench':
        # A spanner across the square: the do-it-yourself resource.
        c.line(3, 12, 10, 5, 'grey', 2); c.disc(11.5, 3.5, 3, 'grey', 1.2); c.disc(2.5, 12.5, 2, 'grey')
    elif kind == 'open':
        c.rect(1, 1, 14, 14, 'skinlight'); c.frame(1, 1, 14, 14, 'navy'); c.triangle([(8, 11), (4, 5), (12, 5)], 'navy')
    elif kind == 'closed':
        c.rect(1, 1, 14, 14, 'skinlight'); c.frame(1, 1, 14, 14, 'navy'); c.triangle([(11, 8), (5, 4), (5, 12)], 'navy')
    elif kind == 'details':
        c.rect(1, 1, 14, 14, 'white'); c.frame(1, 1, 14, 14, 'navy')
        for y in (4, 7, 10):
            c.rect(4, y, 11, y, 'navy')
    elif kind in ('auto-on', 'auto-off'):
        colour = 'green' if kind == 'auto-on' else 'grey'
        c.disc(7.5, 7.5, 7, colour, 5); c.rect(7, 3, 8, 8, colour); c.rect(8, 7, 11, 8, colour)
    elif kind == 'warning':
        c.triangle([(7.5, 0), (0, 14), (15, 14)], 'orange'); c.rect(7, 4, 8, 9, 'black'); c.rect(7, 11, 8, 12, 'black')
    elif kind == 'dots':
        c.rect(0, 2, 15, 13, 'light'); c.frame(0, 2, 15, 13, 'grey')
        for x in (3, 7, 11):
            c.rect(x, 9, x + 1, 10, 'black')
    elif kind == 'calc':
        c.rect(2, 0, 13, 15, 'grey'); c.rect(4, 2, 11, 5, 'sky')
        for y in (8, 11):
            for x in (4, 7, 10):
                c.rect(x, y, x + 1, y + 1, 'white')
    elif kind == 'palette':
        for i, colour in enumerate(('red', 'green', 'blue', 'yellow')):
            x, y = (i % 2) * 8, (i // 2) * 8
            c.rect(x, y, x + 7, y + 7, colour)
        c.frame(0, 0, 15, 15, 'black')
    elif kind == 'wait':
        c.disc(7.5, 7.5, 7, 'sky', 4.5); c.rect(0, 0, 7, 7, 'clear')
    elif kind == 'user' or kind == 'user-off':
        colour = 'blue' if kind == 'user' else 'grey'
        c.disc(7.5, 4.5, 3.5, 'orange' if kind == 'user' else 'light'); c.disc(7.5, 15, 7, colour); c.rect(0, 15, 15, 15, colour)
    elif kind == 'sessions':
        c.disc(5, 4.5, 3, 'orange'); c.disc(5, 14, 5.5, 'blue'); c.disc(11, 5.5, 3, 'yellow'); c.disc(11, 15, 5, 'skin')
    elif kind == 'users':
        c.disc(5, 4.5, 3, 'orange'); c.disc(5, 14, 5.5, 'blue'); c.disc(11, 5.5, 3, 'orange'); c.disc(11, 15, 5, 'green')
    elif kind == 'folder':
        c.rect(1, 3, 6, 4, 'orange'); c.rect(1, 5, 14, 13, 'yellow'); c.frame(1, 5, 14, 13, 'orange')
    elif kind == 'section':
        # Little room in the store here: a small arrow on a canvas of its own.
        c = Canvas(9, 9)
        c.triangle([(7, 4), (2, 0), (2, 8)], 'navy')
    elif kind in ('tree-open', 'tree-closed'):
        # The toggles of the tree control have little room in the store: a small box with a sign.
        c = Canvas(9, 9)
        c.frame(0, 0, 8, 8, 'grey'); c.rect(2, 4, 6, 4, 'navy')
        if kind == 'tree-closed':
            c.rect(4, 2, 4, 6, 'navy')
    elif kind == 'tree-leaf':
        # A tree item without children: a short line where the toggle would be.
        c = Canvas(9, 9)
        c.rect(4, 4, 8, 4, 'grey')
    elif kind == 'clear':
        c = Canvas(1, 1)
    elif kind == 'small-node':
        # The default icon has little room in the store: a plain square.
        c.rect(4, 4, 11, 11, 'navy')
    elif kind in ('tree-plus', 'tree-minus'):
        # Little room in the store here: a small box with a sign, on a canvas of its own.
        c = Canvas(9, 9)
        c.frame(0, 0, 8, 8, 'grey'); c.rect(2, 4, 6, 4, 'black')
        if kind == 'tree-plus':
            c.rect(4, 2, 4, 6, 'black')
    elif kind == 'link':
        c.line(2, 13, 6, 9, 'navy', 2); c.line(9, 6, 13, 2, 'navy', 2); c.frame(5, 5, 10, 10, 'blue')
    elif kind == 'node':
        c.rect(3, 3, 12, 12, 'sky'); c.frame(3, 3, 12, 12, 'navy')
    elif kind == 'date':
        c.rect(1, 2, 14, 14, 'white'); c.frame(1, 2, 14, 14, 'dark'); c.rect(1, 2, 14, 5, 'red')
        for x in (4, 7, 10):
            c.rect(x, 8, x + 1, 9, 'dark'); c.rect(x, 11, x + 1, 12, 'dark')
    elif kind == 'number':
        c.rect(1, 3, 14, 12, 'white'); c.frame(1, 3, 14, 12, 'dark'); c.rect(4, 5, 5, 10, 'navy')
        c.rect(8, 5, 11, 5, 'navy'); c.rect(11, 5, 11, 7, 'navy'); c.rect(8, 8, 11, 8, 'navy'); c.rect(8, 8, 8, 10, 'navy'); c.rect(8, 10, 11, 10, 'navy')
    elif kind == 'text':
        c.rect(1, 3, 14, 12, 'white'); c.frame(1, 3, 14, 12, 'dark'); c.rect(4, 5, 11, 5, 'navy'); c.rect(7, 5, 8, 10, 'navy')
    elif kind == 'blob':
        # A block of bytes: a grey sheet with rows of dots.
        c.rect(2, 2, 13, 13, 'light'); c.frame(2, 2, 13, 13, 'dark')
        for y in (5, 8, 11):
            c.rect(4, y, 11, y, 'dark')
    elif kind == 'procedure':
        # An action run once: a green arrow head, as a play button.
        c.triangle([(13, 8), (4, 2), (4, 14)], 'green')
    elif kind == 'hub':
        # The IP hub: one box with links going out to four sides.
        c.rect(7, 0, 8, 15, 'dark'); c.rect(0, 7, 15, 8, 'dark'); c.rect(4, 4, 11, 11, 'sky'); c.frame(4, 4, 11, 11, 'navy')
    elif kind == 'network':
        c.rect(5, 1, 10, 5, 'sky'); c.frame(5, 1, 10, 5, 'navy'); c.rect(7, 6, 8, 8, 'dark'); c.rect(2, 8, 13, 8, 'dark')
        c.rect(2, 9, 2, 10, 'dark'); c.rect(13, 9, 13, 10, 'dark'); c.rect(0, 11, 4, 14, 'sky'); c.rect(11, 11, 15, 14, 'sky')
    elif kind == 'duplicate':
        c.rect(1, 1, 9, 10, 'white'); c.frame(1, 1, 9, 10, 'navy'); c.rect(6, 5, 14, 14, 'sky'); c.frame(6, 5, 14, 14, 'navy')
    elif kind == 'export':
        c.rect(1, 6, 10, 14, 'yellow'); c.frame(1, 6, 10, 14, 'orange'); c.line(6, 9, 13, 2, 'green', 2)
        c.triangle([(15, 0), (9, 1), (14, 6)], 'green')
    elif kind == 'monitor':
        c.rect(1, 2, 14, 11, 'dark'); c.rect(2, 3, 13, 10, 'sky'); c.rect(6, 12, 9, 13, 'dark'); c.rect(3, 14, 12, 14, 'dark')
        c.line(3, 8, 6, 5, 'green'); c.line(6, 5, 9, 8, 'green'); c.line(9, 8, 12, 4, 'green')
    elif kind == 'search-box':
        # The grid's search field: a white box with a magnifier at its left end, 160 by 21.
        c = Canvas(160, 21)
        c.rect(1, 1, 158, 19, 'white'); c.frame(0, 0, 159, 20, 'grey')
        c.disc(10, 9, 5, 'dark', 3.5); c.line(14, 13, 18, 17, 'dark', 2)
    elif kind == 'search-cancel':
        c = Canvas(13, 13)
        c.line(2, 2, 10, 10, 'red', 2); c.line(10, 2, 2, 10, 'red', 2)
    elif kind == 'search-enable':
        c = Canvas(13, 13)
        c.triangle([(11, 6), (3, 1), (3, 11)], 'green')
    elif kind == 'table-setup':
        c.rect(1, 2, 14, 13, 'white'); c.frame(1, 2, 14, 13, 'navy'); c.rect(1, 2, 14, 4, 'skin')
        c.rect(5, 2, 5, 13, 'navy'); c.rect(10, 2, 10, 13, 'navy'); c.rect(1, 8, 14, 8, 'grey')
    # The remote unit's object kinds (class icons of the explorer and the palette). Few colours and plain
    # shapes: each must fit the room its item number leaves before the next kind's.
    elif kind == 'dv-sign':
        c.disc(7.5, 7.5, 6, 'green'); c.disc(7.5, 7.5, 6, 'dark', 5)
    elif kind == 'dv-output':
        c.rect(1, 5, 8, 10, 'orange'); c.triangle([(15, 8), (9, 2), (9, 14)], 'orange')
    elif kind == 'dv-plan':
        c.rect(1, 2, 14, 14, 'white'); c.frame(1, 2, 14, 14, 'navy'); c.rect(1, 2, 14, 4, 'red')
    elif kind == 'dv-measure':
        c.rect(1, 13, 14, 14, 'navy'); c.line(7, 12, 12, 3, 'red', 2)
    elif kind == 'dv-counter':
        c.rect(1, 4, 14, 11, 'dark'); c.rect(5, 4, 5, 11, 'white'); c.rect(10, 4, 10, 11, 'white')
    elif kind == 'dv-flow':
        c.triangle([(8, 1), (3, 10), (13, 10)], 'sky'); c.disc(8, 10, 5, 'sky')
    elif kind == 'dv-cathodic':
        c.triangle([(10, 0), (3, 9), (9, 9)], 'yellow'); c.triangle([(6, 15), (7, 7), (13, 7)], 'yellow')
    elif kind == 'dv-brant':
        c.rect(1, 9, 14, 14, 'navy'); c.line(8, 9, 8, 2, 'navy'); c.disc(8, 2, 2, 'red')
    elif kind == 'dv-export':
        c.rect(1, 4, 14, 12, 'white'); c.frame(1, 4, 14, 12, 'blue'); c.line(1, 4, 8, 9, 'blue'); c.line(8, 9, 14, 4, 'blue')
    elif kind == 'dv-sms':
        c.rect(4, 1, 11, 14, 'dark'); c.rect(5, 3, 10, 8, 'sky')
    elif kind == 'dv-trsii':
        c.line(1, 12, 5, 4, 'purple', 2); c.line(5, 4, 10, 12, 'purple', 2); c.line(10, 12, 14, 4, 'purple', 2)
    elif kind == 'dv-qipsms':
        c.rect(4, 1, 11, 14, 'dark'); c.rect(5, 3, 10, 8, 'orange')
    elif kind == 'dv-gate':
        c.rect(2, 3, 8, 12, 'blue'); c.disc(8, 7.5, 5, 'blue')
    elif kind == 'dv-pulse':
        c.line(0, 12, 4, 12, 'green'); c.line(4, 3, 4, 12, 'green'); c.line(4, 3, 10, 3, 'green'); c.line(10, 3, 10, 12, 'green'); c.line(10, 12, 15, 12, 'green')
    elif kind == 'dv-table':
        c.rect(1, 2, 14, 13, 'white'); c.frame(1, 2, 14, 13, 'navy'); c.rect(7, 2, 7, 13, 'navy')
    elif kind == 'dv-period':
        c.disc(7.5, 7.5, 7, 'navy', 5.5); c.line(8, 8, 8, 3, 'navy'); c.line(8, 8, 11, 8, 'navy')
    elif kind == 'dv-trace':
        c.rect(1, 14, 14, 14, 'dark'); c.line(1, 11, 5, 6, 'red'); c.line(5, 6, 9, 9, 'red'); c.line(9, 9, 14, 2, 'red')
    elif kind == 'dv-trace-digital':
        c.rect(1, 14, 14, 14, 'dark'); c.rect(1, 11, 5, 11, 'green'); c.rect(5, 4, 5, 11, 'green'); c.rect(5, 4, 11, 4, 'green')
    elif kind == 'dv-trace-real':
        c.rect(1, 14, 14, 14, 'dark'); c.line(1, 8, 4, 3, 'blue'); c.line(4, 3, 8, 11, 'blue'); c.line(8, 11, 14, 5, 'blue')
    elif kind == 'dv-trace-long':
        c.rect(1, 14, 14, 14, 'dark'); c.rect(2, 9, 4, 13, 'orange'); c.rect(7, 5, 9, 13, 'orange'); c.rect(12, 2, 14, 13, 'orange')
    # The parameter forms' tool bar (Refresh, Validate, Delete): bolder strokes than the page pictures, as
    # they sit alone on flat buttons.
    elif kind == 'tool-refresh':
        c.disc(7.5, 7.5, 6.5, 'green', 4); c.rect(0, 6, 6, 8, 'clear'); c.rect(9, 7, 15, 9, 'clear')
        c.triangle([(9, 6), (15, 6), (12, 10)], 'green'); c.triangle([(0, 9), (6, 9), (3, 5)], 'green')
    elif kind == 'tool-validate':
        c.line(1, 8, 5, 12, 'green', 3); c.line(5, 12, 13, 2, 'green', 3)
    elif kind == 'tool-delete':
        c.line(2, 2, 12, 12, 'red', 3); c.line(12, 2, 2, 12, 'red', 3)
    else:
        raise SystemExit('unknown picture kind ' + kind)
    return c


def bar(width, height, top, bottom, edge=None):
    # A strip used as a background: two colours, top half and bottom half, an optional edge line below.
    c = Canvas(width, height)
    c.rect(0, 0, width - 1, height // 2 - 1, top)
    c.rect(0, height // 2, width - 1, height - 1, bottom)
    if edge:
        c.rect(0, height - 1, width - 1, height - 1, edge)
    return c


# A 5x7 font for the few words the shell's pictures carry.
FONT = {
    'A': ['01110', '10001', '10001', '11111', '10001', '10001', '10001'],
    'C': ['01111', '10000', '10000', '10000', '10000', '10000', '01111'],
    'D': ['11110', '10001', '10001', '10001', '10001', '10001', '11110'],
    'E': ['11111', '10000', '10000', '11110', '10000', '10000', '11111'],
    'F': ['11111', '10000', '10000', '11110', '10000', '10000', '10000'],
    'G': ['01111', '10000', '10000', '10011', '10001', '10001', '01111'],
    'I': ['01110', '00100', '00100', '00100', '00100', '00100', '01110'],
    'K': ['10001', '10010', '10100', '11000', '10100', '10010', '10001'],
    'L': ['10000', '10000', '10000', '10000', '10000', '10000', '11111'],
    'M': ['10001', '11011', '10101', '10101', '10001', '10001', '10001'],
    'N': ['10001', '11001', '10101', '10011', '10001', '10001', '10001'],
    'O': ['01110', '10001', '10001', '10001', '10001', '10001', '01110'],
    'R': ['11110', '10001', '10001', '11110', '10100', '10010', '10001'],
    'S': ['01111', '10000', '10000', '01110', '00001', '00001', '11110'],
    'T': ['11111', '00100', '00100', '00100', '00100', '00100', '00100'],
    'V': ['10001', '10001', '10001', '10001', '10001', '01010', '00100'],
    'W': ['10001', '10001', '10001', '10101', '10101', '11011', '10001'],
    'Y': ['10001', '10001', '01010', '00100', '00100', '00100', '00100'],
    '-': ['00000', '00000', '00000', '11111', '00000', '00000', '00000'],
    ' ': ['00000'] * 7,
}


def text(c, x, y, word, colour, scale=1):
    # Writes a word in the 5x7 font, each dot scale pixels wide.
    for ch in word:
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == '1':
                    c.rect(x + col * scale, y + row * scale, x + col * scale + scale - 1, y + row * scale + scale - 1, colour)
        x += 6 * scale
    return x


def title(subtitle):
    # The title bar's picture: the product's name and the word of the language, on the title colour.
    c = Canvas(420, 70)
    c.rect(0, 0, 419, 69, 'blue')
    c.disc(34, 35, 26, 'sky'); c.disc(34, 35, 18, 'blue'); c.rect(30, 12, 38, 58, 'white')
    text(c, 76, 12, 'DORVAN-TOOL', 'white', 4)
    text(c, 78, 50, subtitle, 'skinlight', 2)
    return c


def logo(small=False):
    # The maker's logo of the title bar's right end.
    c = Canvas(180, 70)
    c.disc(28, 35, 22, 'blue'); c.disc(28, 35, 14, 'white'); c.rect(25, 16, 31, 54, 'blue')
    text(c, 60, 24, 'DORVAN', 'navy', 3)
    return c


def welcome():
    # The welcome picture of the main frame.
    c = Canvas(113, 149)
    c.disc(56, 56, 48, 'sky'); c.disc(56, 56, 36, 'white'); c.rect(50, 14, 62, 98, 'blue')
    c.disc(56, 56, 10, 'orange')
    text(c, 20, 120, 'DORVAN', 'navy', 2)
    return c


def solid(width, height, colour):
    c = Canvas(width, height)
    c.rect(0, 0, width - 1, height - 1, colour)
    return c


def led(colour):
    # A resource's status: a round lamp of the status's colour.
    c = Canvas()
    c.disc(7.5, 7.5, 6.5, 'dark'); c.disc(7.5, 7.5, 5.5, colour)
    return c


def power():
    # Logging off: a power symbol.
    c = Canvas()
    c.disc(7.5, 8.5, 6.5, 'red', 4.5); c.rect(6, 0, 9, 3, 'clear'); c.rect(7, 0, 8, 8, 'red')
    return c


def tele(kind):
    # The remote actions' phases and results, 20 x 20 as their grids show them.
    c = Canvas(20, 20)
    if kind == 'wait-call':      # waiting for its call: an hourglass
        c.triangle([(4, 2), (15, 2), (9.5, 9.5)], 'sky'); c.triangle([(9.5, 10.5), (4, 17), (15, 17)], 'orange')
        c.rect(3, 1, 16, 1, 'dark'); c.rect(3, 18, 16, 18, 'dark')
    elif kind == 'wait-retry':   # waiting for another attempt: a turning arrow
        c.disc(9.5, 9.5, 8, 'orange', 5); c.rect(11, 0, 19, 8, 'clear')
        c.triangle([(11, 1), (19, 9), (11, 9)], 'orange')
    elif kind == 'init':         # under way: a blue arrow
        c.rect(2, 8, 10, 11, 'blue'); c.triangle([(18, 9.5), (10, 3), (10, 16)], 'blue')
    elif kind == 'transmitted':  # handed over, not confirmed yet: an arrow into a box
        c.frame(11, 4, 18, 15, 'navy'); c.rect(12, 5, 17, 14, 'skinlight')
        c.rect(1, 8, 7, 11, 'green'); c.triangle([(13, 9.5), (7, 4), (7, 15)], 'green')
    elif kind == 'confirmed':    # done: a green tick
        c.line(3, 10, 8, 15, 'green', 3); c.line(8, 15, 16, 4, 'green', 3)
    elif kind == 'failed':       # failed: a red cross
        c.line(4, 4, 14, 14, 'red', 3); c.line(14, 4, 4, 14, 'red', 3)
    elif kind == 'ok':           # result Ok: a green lamp with a tick
        c.disc(9.5, 9.5, 8.5, 'green'); c.line(5, 10, 8, 13, 'white', 2); c.line(8, 13, 14, 6, 'white', 2)
    elif kind == 'refused':      # refused: a no-entry sign
        c.disc(9.5, 9.5, 8.5, 'red'); c.rect(4, 8, 15, 11, 'white')
    elif kind == 'progress':     # in progress: three dots
        for x in (3, 8, 13):
            c.rect(x, 8, x + 3, 11, 'blue')
    elif kind == 'end':          # ended: a black square
        c.rect(5, 5, 14, 14, 'dark')
    elif kind == 'busy':         # busy line: an orange handset
        c.rect(3, 6, 16, 9, 'orange'); c.rect(2, 9, 6, 13, 'orange'); c.rect(13, 9, 17, 13, 'orange')
        c.rect(6, 13, 13, 16, 'dark')
    elif kind == 'no-connection':  # no connection: a broken link
        c.rect(1, 8, 7, 11, 'grey'); c.rect(12, 8, 18, 11, 'grey'); c.line(8, 4, 11, 15, 'red', 2)
    elif kind == 'too-late':     # too late: a clock face with a red rim
        c.disc(9.5, 9.5, 8.5, 'red'); c.disc(9.5, 9.5, 6.5, 'white'); c.rect(9, 4, 10, 10, 'dark')
        c.rect(10, 9, 13, 10, 'dark')
    elif kind == 'abort':        # aborted by hand: a raised hand in a grey square
        c.rect(2, 2, 17, 17, 'light'); c.frame(2, 2, 17, 17, 'grey')
        for x in (6, 8, 10, 12):
            c.rect(x, 5, x + 1, 10, 'orange')
        c.rect(6, 10, 13, 14, 'orange'); c.rect(4, 9, 5, 11, 'orange')
    elif kind == 'error':        # any other error: a warning sign
        c.triangle([(9.5, 1), (1, 18), (18, 18)], 'orange'); c.rect(9, 6, 10, 12, 'black'); c.rect(9, 14, 10, 15, 'black')
    return c


# The segments lit for each character of a seven-segment display (a top, b top right, c bottom right,
# d bottom, e bottom left, f top left, g middle); "#" (a number too long for its digits) lights the three bars.
SEGMENTS = {'0': 'abcdef', '1': 'bc', '2': 'abged', '3': 'abgcd', '4': 'fgbc', '5': 'afgcd', '6': 'afgedc',
            '7': 'abc', '8': 'abcdefg', '9': 'abcdfg', '-': 'g', '#': 'agd'}


def segments(ch):
    # A character of the seven-segment display that sprites show numbers with: red on black, 11 x 19; the
    # signs narrower. Each picture must stay within the room its item number leaves before the next one.
    width = {',': 5, ':': 5, '"': 7, "'": 5}.get(ch, 11)
    c = Canvas(width, 19)
    c.opaque = True
    c.rect(0, 0, width - 1, 18, 'black')
    x0, x1, t, m = 1, width - 2, 2, 9
    bars = {'a': (x0 + t, 1, x1 - t, 2), 'g': (x0 + t, m - 1, x1 - t, m), 'd': (x0 + t, 16, x1 - t, 17),
            'f': (x0, 3, x0 + 1, m - 1), 'b': (x1 - 1, 3, x1, m - 1), 'e': (x0, m + 1, x0 + 1, 15),
            'c': (x1 - 1, m + 1, x1, 15)}
    for segment in SEGMENTS.get(ch, ''):
        c.rect(*bars[segment], 'red')
    if ch == ',':
        c.rect(1, 15, 3, 17, 'red')
    elif ch == ':':
        c.rect(1, 5, 3, 7, 'red'); c.rect(1, 12, 3, 14, 'red')
    elif ch == '"':
        c.rect(1, 1, 2, 5, 'red'); c.rect(4, 1, 5, 5, 'red')
    elif ch == "'":
        c.rect(2, 1, 3, 5, 'red')
    return c


# item number: (file name, picture). The numbers are those the pages ask for.
def valve(kind):
    # The regulated three-point valve's sprite: the regulator's mode, the valve's motion, the temperatures.
    if kind in ('forced-closed', 'forced-open'):     # a valve held shut or open: the valve's bow tie
        c = Canvas(23, 22)
        colour = 'red' if kind == 'forced-closed' else 'green'
        c.triangle([(1, 4), (1, 17), (11, 10.5)], colour); c.triangle([(21, 4), (21, 17), (11, 10.5)], colour)
        c.rect(10, 1, 12, 10, 'dark')
        if kind == 'forced-closed':
            c.rect(3, 19, 19, 20, 'red')
    elif kind == 'automatic':                        # regulated: an A
        c = Canvas(23, 17)
        text(c, 7, 1, 'A', 'blue', 2)
    elif kind in ('opening', 'closing'):             # moving: an arrow up (opening) or down (closing)
        c = Canvas(23, 23)
        if kind == 'opening':
            c.triangle([(11, 2), (3, 12), (19, 12)], 'green'); c.rect(8, 12, 14, 20, 'green')
        else:
            c.triangle([(11, 20), (3, 10), (19, 10)], 'red'); c.rect(8, 2, 14, 10, 'red')
    elif kind == 'sleep':                            # at rest: two bars
        c = Canvas(23, 23)
        c.rect(3, 7, 19, 9, 'grey'); c.rect(3, 13, 19, 15, 'grey')
    else:                                            # a thermometer: red for the measure, blue for the set point
        width = 12 if kind == 'measure' else 16
        colour = 'red' if kind == 'measure' else 'blue'
        c = Canvas(width, 21)
        c.rect(4, 1, 7, 14, 'dark'); c.rect(5, 6, 6, 14, colour); c.disc(5.5, 17, 3.5, colour)
        if kind == 'set-point':
            c.triangle([(15, 4), (10, 1), (10, 7)], 'blue')
    return c


PICTURES = {
    4725: ('tree-plus.gif', lambda: draw('tree-plus')),
    4796: ('tree-minus.gif', lambda: draw('tree-minus')),
    4878: ('node.gif', lambda: draw('small-node')),
    5010: ('user.gif', lambda: draw('user')),
    5200: ('user-off.gif', lambda: draw('user-off')),
    # The class icons of the property and variable families (numbers, texts, byte blocks), of the
    # procedures and of the IP hub.
    203: ('number.gif', lambda: draw('number')),
    307: ('text.gif', lambda: draw('text')),
    407: ('blob.gif', lambda: draw('blob')),
    4148: ('hub.gif', lambda: draw('hub')),
    5365: ('procedure.gif', lambda: draw('procedure')),
    5600: ('users.gif', lambda: draw('users')),
    14569: ('general.gif', lambda: draw('gear')),
    5464: ('date.gif', lambda: draw('date')),
    19299: ('clear.gif', lambda: draw('clear')),
    19428: ('tab-left-on.gif', lambda: bar(4, 20, 'skinlight', 'skin', 'navy')),
    19598: ('tab-right-on.gif', lambda: bar(4, 20, 'skinlight', 'skin', 'navy')),
    19768: ('tab-on.gif', lambda: bar(1, 20, 'skinlight', 'skin')),
    19923: ('tab-left-off.gif', lambda: bar(4, 20, 'light', 'light', 'grey')),
    20033: ('tab-right-off.gif', lambda: bar(4, 20, 'light', 'light', 'grey')),
    20143: ('tab-off.gif', lambda: bar(1, 20, 'white', 'light')),
    20245: ('bar.gif', lambda: bar(1, 18, 'skinlight', 'skin')),
    20354: ('bar-left.gif', lambda: bar(10, 18, 'skinlight', 'skin')),
    20550: ('bar-right.gif', lambda: bar(10, 18, 'skinlight', 'skin')),
    24591: ('link.gif', lambda: draw('link')),
    24740: ('up.gif', lambda: draw('up')),
    24816: ('down.gif', lambda: draw('down')),
    24891: ('first.gif', lambda: draw('first')),
    25034: ('previous.gif', lambda: draw('left')),
    25136: ('next.gif', lambda: draw('right')),
    25244: ('last.gif', lambda: draw('last')),
    25686: ('slide-open.gif', lambda: draw('open')),
    25866: ('slide-closed.gif', lambda: draw('closed')),
    26046: ('button.gif', lambda: draw('node')),
    26610: ('validate.gif', lambda: draw('check')),
    26704: ('cancel.gif', lambda: draw('cross')),
    26860: ('add.gif', lambda: draw('plus')),
    27062: ('delete.gif', lambda: draw('delete')),
    28788: ('edit.gif', lambda: draw('edit')),
    27246: ('not-found.gif', lambda: draw('warning')),
    29343: ('duplicate.gif', lambda: draw('duplicate')),
    29506: ('refresh.gif', lambda: draw('refresh')),
    29669: ('auto-off.gif', lambda: draw('auto-off')),
    30169: ('auto-on.gif', lambda: draw('auto-on')),
    30304: ('back.gif', lambda: draw('left')),
    30478: ('close.gif', lambda: draw('close')),
    31115: ('more.gif', lambda: draw('dots')),
    32006: ('help.gif', lambda: draw('help')),
    32725: ('print.gif', lambda: draw('print')),
    33986: ('value-export.gif', lambda: draw('text')),
    34268: ('slide-details.gif', lambda: draw('details')),
    34979: ('mark.gif', lambda: draw('check')),
    35338: ('hint.gif', lambda: draw('help')),
    37888: ('wait.gif', lambda: draw('wait')),
    40331: ('calc.gif', lambda: draw('calc')),
    40848: ('section.gif', lambda: draw('section')),
    40922: ('title-left.gif', lambda: bar(6, 20, 'skinlight', 'skin')),
    41054: ('title.gif', lambda: bar(1, 20, 'skinlight', 'skin')),
    41239: ('title-right.gif', lambda: bar(6, 20, 'skinlight', 'skin')),
    41372: ('palette.gif', lambda: draw('palette')),
    46679: ('general-layout.gif', lambda: draw('gear')),
    50189: ('network.gif', lambda: draw('network')),
    58891: ('user-page.gif', lambda: draw('users')),
    59108: ('user-layout.gif', lambda: draw('user')),
    99974: ('header.gif', lambda: bar(1, 20, 'skinlight', 'skin')),
    1689282: ('communication-layout.gif', lambda: draw('network')),
    2107986: ('structure-export.gif', lambda: draw('export')),
    2114563: ('monitor.gif', lambda: draw('monitor')),
    2085719: ('tree-open.gif', lambda: draw('tree-open')),
    2085799: ('tree-closed.gif', lambda: draw('tree-closed')),
    2085876: ('tree-leaf.gif', lambda: draw('tree-leaf')),
    # The browser shell: logo, welcome and title pictures, the skin's bars and the choice panel's buttons.
    1034: ('logo.gif', lambda: logo()),
    21630: ('logo-mark.gif', lambda: draw('node')),
    21924: ('welcome.gif', lambda: welcome()),
    38934: ('choice-user.gif', lambda: draw('user')),
    39100: ('logoff.gif', lambda: power()),
    93073: ('title-strip.gif', lambda: solid(1, 70, 'blue')),
    93258: ('menu-left.gif', lambda: bar(7, 25, 'skinlight', 'skin', 'navy')),
    94191: ('menu-middle.gif', lambda: bar(4, 25, 'skinlight', 'skin', 'navy')),
    95085: ('menu-right.gif', lambda: bar(7, 25, 'skinlight', 'skin', 'navy')),
    96018: ('menu-back.gif', lambda: bar(4, 25, 'white', 'light', 'grey')),
    96912: ('submenu-back.gif', lambda: solid(4, 20, 'skin')),
    96974: ('tree-back.gif', lambda: solid(200, 4, 'white')),
    97824: ('ress-title.gif', lambda: draw('folder')),
    99062: ('act-bar.gif', lambda: solid(4, 25, 'light')),
    99126: ('act-bar-sep.gif', lambda: bar(4, 25, 'light', 'grey')),
    100519: ('choice-back.gif', lambda: solid(180, 4, 'skin')),
    101785: ('choice-edge-h.gif', lambda: solid(3, 1, 'navy')),
    101912: ('choice-edge-v.gif', lambda: solid(1, 3, 'navy')),
    102039: ('slide-group.gif', lambda: bar(4, 27, 'skinlight', 'skin')),
    127224: ('choice-fold.gif', lambda: draw('right')),
    127387: ('choice-open.gif', lambda: draw('left')),
    127552: ('title-fr.gif', lambda: title('TELEGESTION')),
    149928: ('title-en.gif', lambda: title('TELEMETRY')),
    172833: ('title-de.gif', lambda: title('FERNWIRKEN')),
    195408: ('title-it.gif', lambda: title('TELECONTROLLO')),
    217282: ('title-es.gif', lambda: title('TELEGESTION')),
    2084985: ('search-box.gif', lambda: draw('search-box')),
    2085332: ('search-cancel.gif', lambda: draw('search-cancel')),
    2085444: ('search-enable.gif', lambda: draw('search-enable')),
    2085555: ('table-setup.gif', lambda: draw('table-setup')),
    # The remote unit's object kinds, at the item numbers their classes quote.
    2109141: ('dv-sign.gif', lambda: draw('dv-sign')),
    2109275: ('dv-output.gif', lambda: draw('dv-output')),
    2109379: ('dv-plan.gif', lambda: draw('dv-plan')),
    2109516: ('dv-measure.gif', lambda: draw('dv-measure')),
    2109608: ('dv-counter.gif', lambda: draw('dv-counter')),
    2109748: ('dv-flow.gif', lambda: draw('dv-flow')),
    2109887: ('dv-cathodic.gif', lambda: draw('dv-cathodic')),
    2110009: ('dv-brant.gif', lambda: draw('dv-brant')),
    2110175: ('dv-export.gif', lambda: draw('dv-export')),
    2110734: ('dv-sms.gif', lambda: draw('dv-sms')),
    2110924: ('dv-trsii.gif', lambda: draw('dv-trsii')),
    2111292: ('dv-qipsms.gif', lambda: draw('dv-qipsms')),
    2111461: ('dv-trace.gif', lambda: draw('dv-trace')),
    2111563: ('dv-trace-digital.gif', lambda: draw('dv-trace-digital')),
    2111672: ('dv-trace-real.gif', lambda: draw('dv-trace-real')),
    2111774: ('dv-trace-long.gif', lambda: draw('dv-trace-long')),
    2111876: ('dv-gate.gif', lambda: draw('dv-gate')),
    2111969: ('dv-pulse.gif', lambda: draw('dv-pulse')),
    2112074: ('dv-table.gif', lambda: draw('dv-table')),
    2112959: ('dv-period.gif', lambda: draw('dv-period')),
    # Attributes and sets.
    2140000: ('attrib-group.gif', lambda: draw('users')),
    2140400: ('attrib-equipment.gif', lambda: draw('gear')),
    2140800: ('attrib-class.gif', lambda: draw('palette')),
    2141200: ('attrib-node.gif', lambda: draw('folder')),
    2141600: ('attrib-unselect.gif', lambda: draw('cross')),
    2142000: ('attrib-select.gif', lambda: draw('check')),
    2142400: ('attrib-parameters.gif', lambda: draw('details')),
    2142800: ('attrib-bulk.gif', lambda: draw('gear')),
    2143200: ('set.gif', lambda: draw('details')),
    2143600: ('set-folder.gif', lambda: draw('folder')),
    2144000: ('set-filter.gif', lambda: draw('search-box')),
    2144400: ('set-submit.gif', lambda: draw('right')),
    # The image list of the parameter forms' tool bar.
    2470000: ('tool-refresh.gif', lambda: draw('tool-refresh')),
    2470400: ('tool-validate.gif', lambda: draw('tool-validate')),
    2470800: ('tool-delete.gif', lambda: draw('tool-delete')),
    # The resources' statuses 0 to 5, and the pictures of the resource pages, folder pages and compact pages.
    1613570: ('ress-status-0.gif', lambda: led('green')),
    1613713: ('ress-status-1.gif', lambda: led('red')),
    1613856: ('ress-status-2.gif', lambda: led('orange')),
    1614009: ('ress-status-3.gif', lambda: led('yellow')),
    1614159: ('ress-status-4.gif', lambda: led('grey')),
    1614302: ('ress-status-5.gif', lambda: led('purple')),
    35159: ('ress-fault.gif', lambda: draw('warning')),
    87255: ('ress-select-all.gif', lambda: draw('check')),
    87538: ('ress-unselect-all.gif', lambda: draw('cross')),
    1588600: ('ress-folder.gif', lambda: draw('folder')),
    1611423: ('ress-picture.gif', lambda: draw('gear')),
    1612579: ('ress-bigger.gif', lambda: draw('details')),
    1614745: ('ress-link-site.gif', lambda: draw('link')),
    1616006: ('ress-info.gif', lambda: draw('help')),
    1616545: ('ress-back.gif', lambda: draw('left')),
    2113088: ('ppc-enable.gif', lambda: draw('check')),
    2113282: ('ppc-refresh.gif', lambda: draw('refresh')),
    # The do-it-yourself resource's class icon.
    1729670: ('ress-diy.gif', lambda: draw('wrench')),
    # The sessions folder's icon (its first number lay across that of the procedures' icon).
    2471200: ('sessions.gif', lambda: draw('sessions')),
    # The remote actions' phases (WaitCall to Failed) and results (Ok, Refused, In Progress, End, Busy,
    # No Connection, Too late, Manual abort; the other codes share the error picture).
    2471600: ('tele-phase-0.gif', lambda: tele('wait-call')),
    2472000: ('tele-phase-1.gif', lambda: tele('wait-retry')),
    2472400: ('tele-phase-2.gif', lambda: tele('init')),
    2472800: ('tele-phase-3.gif', lambda: tele('transmitted')),
    2473200: ('tele-phase-4.gif', lambda: tele('confirmed')),
    2473600: ('tele-phase-5.gif', lambda: tele('failed')),
    2474000: ('tele-result-ok.gif', lambda: tele('ok')),
    2474400: ('tele-result-refused.gif', lambda: tele('refused')),
    2474800: ('tele-result-progress.gif', lambda: tele('progress')),
    2475200: ('tele-result-end.gif', lambda: tele('end')),
    2475600: ('tele-result-busy.gif', lambda: tele('busy')),
    2476000: ('tele-result-no-connection.gif', lambda: tele('no-connection')),
    2476400: ('tele-result-too-late.gif', lambda: tele('too-late')),
    2476800: ('tele-result-abort.gif', lambda: tele('abort')),
    2477200: ('tele-result-error.gif', lambda: tele('error')),
    1532515: ('valve-forced-closed.gif', lambda: valve('forced-closed')),
    1532342: ('valve-forced-open.gif', lambda: valve('forced-open')),
    1531329: ('valve-automatic.gif', lambda: valve('automatic')),
    1530911: ('valve-opening.gif', lambda: valve('opening')),
    1531005: ('valve-closing.gif', lambda: valve('closing')),
    1531099: ('valve-sleep.gif', lambda: valve('sleep')),
    1526360: ('valve-measure.gif', lambda: valve('measure')),
    1526490: ('valve-set-point.gif', lambda: valve('set-point')),
    # The seven-segment display of the sprites: the digits, then the decimal point, the colon, the two quotes,
    # the minus sign and the overflow mark.
    **{number: (f'segment-{ch}.gif', lambda ch=ch: segments(ch)) for number, ch in (
        (1511169, '0'), (1511256, '1'), (1511330, '2'), (1511410, '3'), (1511490, '4'), (1511571, '5'),
        (1511652, '6'), (1511736, '7'), (1511813, '8'), (1511900, '9'))},
    1511985: ('segment-point.gif', lambda: segments(',')),
    1512040: ('segment-colon.gif', lambda: segments(':')),
    1512097: ('segment-quote.gif', lambda: segments('"')),
    1512159: ('segment-apostrophe.gif', lambda: segments("'")),
    1512216: ('segment-minus.gif', lambda: segments('-')),
    1512279: ('segment-overflow.gif', lambda: segments('#')),

}


# ---- the sprites of the resources: pointers, thermometers, gauges, the Boolean styles, the LEDs, the
# counter's icons. Each stays within the room its number leaves before the next item.

def analog(kind):
    if kind in ('pointer', 'bar'):               # the bargraph's pointer: a caret, or a plain bar
        width = 9 if kind == 'pointer' else 7
        c = Canvas(width, 25)
        if kind == 'pointer':
            c.triangle([(4, 0), (0, 5), (8, 5)], 'black'); c.rect(4, 5, 4, 24, 'black')
        else:                                    # the bar fills its picture: the smallest GIF
            c.opaque = True
            c.rect(0, 0, 6, 24, 'dark')
    elif kind in ('thermometer', 'thermometer-alarm'):  # the outline around the fill, its bulb below
        c = Canvas(12, 25)
        edge = 'red' if kind == 'thermometer-alarm' else 'black'
        c.frame(0, 2, 7, 23, edge); c.disc(4, 22, 2.5, edge)
        for y in (6, 11, 16):
            c.rect(9, y, 11, y, edge)
    elif kind in ('low', 'neutral', 'high'):     # the gauge: a dial whose needle shows the level
        c = Canvas(21, 21)
        colour = {'low': 'blue', 'neutral': 'green', 'high': 'red'}[kind]
        c.disc(10, 10, 9.5, colour); c.disc(10, 10, 7.5, 'white')
        end = {'low': (4, 12), 'neutral': (10, 4), 'high': (16, 12)}[kind]
        c.line(10, 12, end[0], end[1], 'black', 2)
    elif kind == 'manual':                       # forced by hand: a hand's H on orange
        c = Canvas(23, 14)
        c.rect(2, 0, 20, 13, 'orange'); c.rect(7, 2, 8, 11, 'black'); c.rect(14, 2, 15, 11, 'black')
        c.rect(9, 6, 13, 7, 'black')
    return c


def sprite_led(colour, state):
    # The LEDs of the Boolean sprites: unlit (dim), lit, flashing (a lit ring around a dim core).
    c = Canvas(21, 21)
    lit, dim = colour, 'dim' + colour
    c.disc(10, 10, 9.5, 'dark')
    if state == 'off':
        c.disc(10, 10, 8, dim)
    elif state == 'lit':
        c.disc(10, 10, 8, lit); c.disc(7, 7, 2, 'white')
    else:
        c.disc(10, 10, 8, lit); c.disc(10, 10, 4, dim)
    return c


def boolean(kind, on):
    # The pictures of the Boolean styles, true (on) and false.
    colour = 'green' if on else 'red'
    if kind == 'checkbox':
        c = Canvas(15, 15)
        c.rect(0, 0, 14, 14, 'white'); c.frame(0, 0, 14, 14, 'dark')
        if on:
            c.line(3, 7, 6, 10, 'green', 2); c.line(6, 10, 11, 3, 'green', 2)
    elif kind == 'contact':                      # a contact: closed bar, or open blade
        if on:
            c = Canvas(24, 4)
            c.rect(0, 1, 23, 2, 'black')
        else:
            c = Canvas(24, 11)
            c.rect(0, 8, 5, 9, 'black'); c.rect(18, 8, 23, 9, 'black'); c.line(6, 8, 17, 1, 'black', 2)
    elif kind == 'switch':                       # a rocker switch
        c = Canvas(34, 23)
        c.rect(0, 4, 33, 18, 'light'); c.frame(0, 4, 33, 18, 'dark')
        if on:
            c.rect(17, 6, 31, 16, 'green')
        else:
            c.rect(2, 6, 16, 16, 'grey')
    elif kind in ('breaker', 'breaker-onoff'):   # a circuit breaker: the lever up (true) or down
        c = Canvas(31, 21)
        c.rect(0, 0, 30, 20, 'light'); c.frame(0, 0, 30, 20, 'dark')
        lever = 'green' if on else 'red'
        if kind == 'breaker':
            c.rect(12, 2 if on else 10, 18, 10 if on else 18, lever)
        else:
            c.rect(3, 7, 27, 13, 'white'); c.rect(16 if on else 4, 8, 26 if on else 14, 12, lever)
    elif kind == 'engine':                       # an engine: a box with an M
        c = Canvas(29, 23)
        c.rect(1, 3, 24, 19, colour); c.rect(25, 9, 28, 13, 'dark')
        text(c, 8, 7, 'M', 'white')
    elif kind == 'pump':                         # a pump: a disc with a triangle
        c = Canvas(26, 23)
        c.disc(12, 11, 10.5, colour); c.triangle([(6, 5), (6, 17), (19, 11)], 'white')
        c.rect(22, 9, 25, 13, 'dark')
    elif kind in ('ball', 'flap'):               # a valve: a bow tie, filled when open
        c = Canvas(36, 25) if kind == 'ball' else Canvas(31, 22)
        w, h = c.w - 1, c.h - 1
        c.triangle([(0, 4), (0, h), (w / 2, (h + 4) / 2)], colour)
        c.triangle([(w, 4), (w, h), (w / 2, (h + 4) / 2)], colour)
        if kind == 'ball':
            c.disc(w / 2, (h + 4) / 2, 4, 'dark')
        c.rect(int(w / 2), 0, int(w / 2) + 1, 6, 'dark')
    elif kind == 'blower':                       # a blower: a volute and its outlet
        c = Canvas(34, 23)
        c.disc(13, 12, 10.5, colour); c.rect(13, 1, 33, 8, colour); c.disc(13, 12, 4, 'white')
    elif kind == 'burner':                       # a burner: a flame when on
        if on:
            c = Canvas(38, 24)
            c.rect(0, 18, 37, 23, 'dark'); c.triangle([(19, 0), (9, 17), (29, 17)], 'orange')
            c.triangle([(19, 7), (14, 17), (24, 17)], 'yellow')
        else:
            c = Canvas(26, 24)
            c.rect(0, 18, 25, 23, 'dark'); c.rect(10, 12, 15, 17, 'grey')
    elif kind == 'flow':                         # a flow rate controller: a narrow gauge
        c = Canvas(12, 23)
        c.rect(2, 0, 9, 22, 'white'); c.frame(2, 0, 9, 22, 'dark'); c.rect(4, 8 if on else 16, 7, 21, colour)
    elif kind == 'filter':                       # a filter: a diamond with a bar
        c = Canvas(21, 21)
        c.triangle([(10, 0), (0, 10), (20, 10)], colour); c.triangle([(10, 20), (0, 10), (20, 10)], colour)
    elif kind == 'float':                        # a float: high or low on its rod
        c = Canvas(23, 21)
        c.rect(11, 0, 11, 20, 'dark'); c.disc(11, 5 if on else 15, 4.5, colour)
    elif kind == 'shutter':                      # a shutter: blades open or shut
        c = Canvas(19, 21)
        c.frame(0, 0, 18, 20, 'dark')
        for y in (4, 9, 14):
            if on:
                c.rect(2, y, 16, y, colour)
            else:
                c.rect(2, y, 16, y + 3, colour)
    else:                                        # a fan: four blades
        c = Canvas(23, 23)
        c.disc(11, 11, 10.5, 'dark', 9.5)
        c.triangle([(11, 11), (11, 2), (17, 5)], colour); c.triangle([(11, 11), (20, 11), (17, 17)], colour)
        c.triangle([(11, 11), (11, 20), (5, 17)], colour); c.triangle([(11, 11), (2, 11), (5, 5)], colour)
    return c


def counter(kind):
    # The counter sprite's icons.
    if kind == 'inhibit':                        # inhibited: a no-entry sign
        c = Canvas(23, 17)
        c.disc(11, 8, 7.5, 'red'); c.rect(6, 7, 16, 9, 'white')
    elif kind in ('up', 'down'):                 # the counting way: an arrow up or down
        c = Canvas(17, 19)
        if kind == 'up':
            c.triangle([(8, 0), (0, 9), (16, 9)], 'green'); c.rect(5, 9, 11, 18, 'green')
        else:
            c.triangle([(8, 18), (0, 9), (16, 9)], 'blue'); c.rect(5, 0, 11, 9, 'blue')
    elif kind == 'shot':                         # the shot value: a target
        c = Canvas(24, 18)
        c.disc(11.5, 8.5, 8, 'red'); c.disc(11.5, 8.5, 5.5, 'white'); c.disc(11.5, 8.5, 2.5, 'red')
    else:                                        # the delta: a triangle
        c = Canvas(13, 13)
        c.triangle([(6, 0), (0, 12), (12, 12)], 'blue'); c.triangle([(6, 5), (3, 10), (9, 10)], 'white')
    return c


SPRITE_PICTURES = {
    2113770: ('sprite-pointer.gif', lambda: analog('pointer')),
    2113708: ('sprite-pointer-bar.gif', lambda: analog('bar')),
    2113948: ('sprite-thermometer.gif', lambda: analog('thermometer')),
    2113847: ('sprite-thermometer-alarm.gif', lambda: analog('thermometer-alarm')),
    1516632: ('sprite-gauge-low.gif', lambda: analog('low')),
    1516840: ('sprite-gauge-neutral.gif', lambda: analog('neutral')),
    1517050: ('sprite-gauge-high.gif', lambda: analog('high')),
    1532200: ('sprite-manual.gif', lambda: analog('manual')),
    **{number: (f'sprite-led-{state}-{colour}.gif', lambda colour=colour, state=state: sprite_led(colour, state))
       for number, state, colour in (
           (1504087, 'off', 'blue'), (1506193, 'off', 'green'), (1507276, 'off', 'orange'), (1505139, 'off', 'red'),
           (1503740, 'lit', 'blue'), (1505843, 'lit', 'green'), (1506927, 'lit', 'orange'), (1504792, 'lit', 'red'),
           (1504340, 'flash', 'blue'), (1506453, 'flash', 'green'), (1507532, 'flash', 'orange'),
           (1505397, 'flash', 'red'))},
    **{number: (f'sprite-{kind}-{"on" if on else "off"}.gif', lambda kind=kind, on=on: boolean(kind, on))
       for number, kind, on in (
           (1529526, 'checkbox', True), (1529655, 'checkbox', False), (1517583, 'contact', True),
           (1517655, 'contact', False), (1517741, 'switch', True), (1517996, 'switch', False),
           (1518247, 'breaker', True), (1518422, 'breaker', False), (1518595, 'breaker-onoff', True),
           (1518769, 'breaker-onoff', False), (1522561, 'engine', True), (1522885, 'engine', False),
           (1522076, 'pump', True), (1522370, 'pump', False), (1518940, 'ball', True), (1519201, 'ball', False),
           (1521262, 'flap', True), (1521446, 'flap', False), (1524157, 'blower', True), (1524940, 'blower', False),
           (1525237, 'burner', True), (1525801, 'burner', False), (1523068, 'flow', True), (1523193, 'flow', False),
           (1523317, 'filter', True), (1523557, 'filter', False), (1523654, 'float', True), (1523790, 'float', False),
           (1523907, 'shutter', True), (1524043, 'shutter', False), (1514531, 'fan', True), (1512360, 'fan', False))},
    1531466: ('sprite-counter-inhibit.gif', lambda: counter('inhibit')),
    1533417: ('sprite-counter-down.gif', lambda: counter('down')),
    1533308: ('sprite-counter-up.gif', lambda: counter('up')),
    1533608: ('sprite-counter-shot.gif', lambda: counter('shot')),
    1533518: ('sprite-counter-delta.gif', lambda: counter('delta')),
}
PICTURES.update(SPRITE_PICTURES)


def kelbus(kind, state):
    # The KelBUS sprites: a channel's state (15 x 17, the valve's 30 x 17), the bus state (200 x 25) and the
    # connection icons (25 x 25).
    colours = {'disabled': 'grey', 'faulty': 'red', 'on': 'green', 'off': 'white', 'value': 'blue',
               'opening': 'green', 'closing': 'red', 'rest': 'grey'}
    if kind in ('di', 'do', 'ai', 'ao'):
        c = Canvas(15, 17)
        c.rect(1, 1, 13, 15, colours[state]); c.frame(1, 1, 13, 15, 'dark')
        if kind in ('do', 'ao') and state != 'disabled':
            c.rect(1, 1, 13, 3, 'dark')            # outputs wear a bar on top
    elif kind == 'valve':
        c = Canvas(30, 17)
        colour = colours[state]
        c.triangle([(1, 1), (1, 15), (14, 8)], colour); c.triangle([(28, 1), (28, 15), (15, 8)], colour)
    elif kind == 'bus':
        c = Canvas(200, 25)
        colour = {'unconnected': 'grey', 'empty': 'light', 'all': 'green', 'some': 'orange'}[state]
        c.rect(0, 10, 199, 14, colour)
        if state in ('unconnected', 'empty'):
            c.band = (10, 14)
        else:
            for x in range(10, 200, 40):
                c.rect(x, 5, x + 9, 19, colour)
    else:                                           # connected: a green plug; unconnected: a red broken one
        c = Canvas(25, 25)
        if state == 'connected':
            c.rect(3, 3, 21, 21, 'green'); c.rect(3, 11, 21, 13, 'white')
            c.band = (3, 21)
        else:
            c.disc(12, 12, 11.5, 'red'); c.rect(6, 10, 10, 14, 'white'); c.rect(14, 10, 18, 14, 'white')
    return c


KELBUS_PICTURES = {
    **{number: (f'sprite-kelbus-{kind}-{state}.gif', lambda kind=kind, state=state: kelbus(kind, state))
       for number, kind, state in (
           (2115334, 'di', 'disabled'), (2115426, 'di', 'faulty'), (2115680, 'di', 'on'), (2115801, 'di', 'off'),
           (2115922, 'do', 'disabled'), (2116014, 'do', 'faulty'), (2116266, 'do', 'on'), (2116387, 'do', 'off'),
           (2116508, 'ai', 'disabled'), (2116600, 'ai', 'faulty'), (2116853, 'ai', 'value'),
           (2116945, 'ao', 'disabled'), (2117037, 'ao', 'faulty'), (2117294, 'ao', 'value'),
           (2117386, 'valve', 'disabled'), (2117489, 'valve', 'faulty'), (2117752, 'valve', 'opening'),
           (2117897, 'valve', 'closing'), (2118042, 'valve', 'rest'),
           (2118500, 'bus', 'unconnected'), (2118768, 'bus', 'empty'), (2119633, 'bus', 'all'),
           (2118897, 'bus', 'some'), (2118181, 'link', 'connected'), (2118289, 'link', 'unconnected'))},
}
PICTURES.update(KELBUS_PICTURES)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src', 'store', 'items', 'img')
    os.makedirs(folder, exist_ok=True)
    for number, (name, make) in sorted(PICTURES.items()):
        data = make().gif()
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)
        print(f'{number}|items/img/{name}  ({len(data)} bytes)')


if __name__ == '__main__':
    sys.exit(main())
