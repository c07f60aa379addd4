#!/usr/bin/env python3
"""Draws the frame's fixed 16 x 16 images and the program icon.

Writes, beside this script:
  images.bmp       the 13 fixed images side by side (208 x 16, 24 bits); magenta is transparent
  images-large.bmp the same images at 64 x 64 (832 x 64, 32 bits, straight alpha), enlarged
                   twice by Scale2x so that slopes stay slopes; the program scales them once to
                   the size the screen's resolution needs where that is not 16
  corvanta.ico     the program icon (16 x 16 and 32 x 32, 32 bits with masks)
With --preview DIR it also writes DIR/images-preview.ppm and DIR/icon-preview.ppm, enlarged
eight times on a checkerboard, to look at the drawings.

Every picture is pixel art drawn by hand below; each letter is one palette colour.
Run it again after changing a drawing and commit the outputs with it.
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MASK = (255, 0, 255)

PALETTE = {
    '.': None,
    'k': (0, 0, 0),
    'K': (64, 64, 64),
    'G': (128, 128, 128),
    'g': (192, 192, 192),
    'h': (228, 228, 228),
    'w': (255, 255, 255),
    'B': (0, 40, 128),
    'b': (24, 96, 208),
    'c': (120, 172, 240),
    'C': (200, 224, 255),
    'R': (150, 0, 0),
    'r': (224, 36, 36),
    'p': (255, 140, 130),
    'E': (0, 104, 0),
    'e': (40, 168, 40),
    'l': (140, 222, 110),
    'Y': (184, 128, 0),
    'y': (255, 216, 24),
    'u': (255, 246, 170),
    'O': (104, 56, 16),
    'o': (168, 104, 44),
    'q': (208, 150, 84),
    'S': (196, 128, 84),
    's': (250, 204, 164),
    'm': (110, 60, 160),
}


def grid(rows, size=16):
    assert len(rows) == size, f"{len(rows)} rows"
    for r in rows:
        assert len(r) == size, f"row {r!r} has {len(r)} columns"
        assert all(ch in PALETTE for ch in r), f"unknown colour in {r!r}"
    return [list(r) for r in rows]


def disc(size, radius, fill, outline):
    """A filled circle centred in the square, with a one-pixel outline."""
    c = size / 2
    g = [['.'] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - c, y + 0.5 - c)
            if d <= radius - 1.0:
                g[y][x] = fill
            elif d <= radius:
                g[y][x] = outline
    return g


def paint(g, rows, x0=0, y0=0):
    """Lays the non-transparent letters of rows over g."""
    for dy, r in enumerate(rows):
        for dx, ch in enumerate(r):
            if ch != '.':
                g[y0 + dy][x0 + dx] = ch
    return g


# 0: an exit door, standing open, with a green arrow leading out
EXIT_DOOR = grid([
    "O...............",
    "OO...KKKKKKKKK..",
    "OqO..KGGGGGGGK..",
    "OqoO.KGuuuuuGK..",
    "OqooOKGuuuuuGK..",
    "OqooOKGuuuEuGK..",
    "OqooOKGuuuEEGK..",
    "OqooOKGuuuElEK..",
    "OqyoOEEEEEEllE..",
    "OqyoOElllllllleE",
    "OqooOEEEEEEllE..",
    "OqooOKGuuuElEK..",
    "OqooOKGyyyEEGK..",
    "OqooOKGyyyEyGK..",
    "OqoO.KGyyyyyGK..",
    "OqO..KKKKKKKKK..",
])

# 1: an application window showing a form and a bar chart
APP_FORM_CHART = grid([
    "................",
    "KKKKKKKKKKKKKKKK",
    "KbbbbbbbbbbbbwbK",
    "KhhhhhhhhhhhhhhK",
    "KwwwwwwwwwwwwwwK",
    "KwGGwwwwwwwwrwwK",
    "KwhhhhwwwwwwrwwK",
    "KwgggggwwwwwrwwK",
    "KwwwwwwwwwewrwwK",
    "KwGGwwwwwwewrwbK",
    "KwhhhhwwwwewrwbK",
    "KwgggggwwwewrwbK",
    "KwwwwwwwwwewrwbK",
    "KwwwwwwwwKKKKKKK",
    "KwwwwwwwwwwwwwwK",
    "KKKKKKKKKKKKKKKK",
])

# 2: a globe
GLOBE = paint(disc(16, 8.0, 'b', 'B'), [
    "................",
    "................",
    "....cEEEl.......",
    "...cEeeelEE.....",
    "..cceeeeleeE....",
    "..ccEeeeeeE.....",
    "..c.EeeeE...Eb..",
    "....EeeE...Eeeb.",
    ".....Eee..EeeeE.",
    "......EeE.EeeeE.",
    "......EeeE.EeE..",
    ".......EeE..E...",
    ".......EeE......",
    "........E.......",
    "................",
    "................",
])

# 3: a yellow question mark
QUESTION = grid([
    "................",
    ".....OOOOOO.....",
    "....OyuuyyyO....",
    "...OyuyyyyyYO...",
    "...OuyOOOOyyYO..",
    "...OOO...OyyYO..",
    ".........OyyYO..",
    "........OyyYO...",
    ".......OyyYO....",
    "......OyyYO.....",
    "......OyyYO.....",
    ".......OOO......",
    "......OOOO......",
    "......OyyYO.....",
    "......OyYYO.....",
    ".......OOO......",
])

# 4: three cascaded windows
CASCADE = grid([
    "KKKKKKKKKK......",
    "KbbbbbbbbK......",
    "KwwwwwwwwK......",
    "KwwKKKKKKKKKK...",
    "KwwKbbbbbbbbK...",
    "KwwKwwwwwwwwK...",
    "KKKKwwKKKKKKKKKK",
    "...KwwKbbbbbbbwK",
    "...KwwKwwwwwwwwK",
    "...KKKKwwwwwwwwK",
    "......KwwwwwwwwK",
    "......KwwwwwwwwK",
    "......KwwwwwwwwK",
    "......KKKKKKKKKK",
    "................",
    "................",
])

# 5: a tree list of folders
FOLDER_TREE = grid([
    ".OOO............",
    "OyyyOOOOO.......",
    "OuuuuuuuO.......",
    "OyyyyyyyO.......",
    "OYYYYYYYO.......",
    ".OOOOOOO........",
    "..G.............",
    "..G...OOO.......",
    "..G..OyyyOOOOO..",
    "..GGGOuuuuuuuO..",
    "..G..OyyyyyyyO..",
    "..G...OOOOOOO...",
    "..G...OOO.......",
    "..G..OyyyOOOOO..",
    "..GGGOuuuuuuuO..",
    ".....OYYYYYYYO..",
])

# 6: a program window showing a chart
def app_chart():
    g = grid([
        "................",
        "KKKKKKKKKKKKKKKK",
        "KbbbbbbbbbbbbwbK",
        "KwwwwwwwwwwwwwwK",
    ] + ["KwwwwwwwwwwwwwwK"] * 11 + ["KKKKKKKKKKKKKKKK"])
    cx, cy, radius = 8.0, 9.0, 5.2
    slices = ((0, 'r'), (125, 'y'), (215, 'e'), (270, 'b'))  # start angles, clockwise from top
    for y in range(4, 15):
        for x in range(1, 15):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            d = math.hypot(dx, dy)
            if d > radius:
                continue
            if d > radius - 1.0:
                g[y][x] = 'K'
                continue
            angle = math.degrees(math.atan2(dx, -dy)) % 360
            g[y][x] = [c for start, c in slices if angle >= start][-1]
    return g


APP_CHART = app_chart()

# 7: two green arrows circling each other
RELOAD = grid([
    "................",
    ".....EEEEE......",
    "...EEllllEE.....",
    "..ElleeeeelE.E..",
    ".Elee...EEleEl..",
    ".Ele......EleeE.",
    "Ele.....EllllE..",
    "EE.......EEEE...",
    "...EEEE.......EE",
    "..EllllE.....elE",
    ".EeelE......elE.",
    ".lEelEE...eelE..",
    "..E.ElleeeeelE..",
    ".....EEllllEE...",
    "......EEEEE.....",
    "................",
])

# 8: the overlay for plug-ins without a window: a small box with a red cross
NO_WINDOW = grid([
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "........KKKKKKKK",
    "........KwwwwwwK",
    "........KrrwwrrK",
    "........KwrrrrwK",
    "........KwwrrwwK",
    "........KwrrrrwK",
    "........KrrwwrrK",
    "........KwwwwwwK",
    "........KKKKKKKK",
])

# 9: a green check mark
CHECK = grid([
    "................",
    "................",
    "............EE..",
    "...........EllE.",
    "..........EleeE.",
    ".........EleeE..",
    ".EE.....EleeE...",
    "EllE...EleeE....",
    "EeelE.EleeE.....",
    ".EeelEleeE......",
    "..EeeleeE.......",
    "...EeeeE........",
    "....EeE.........",
    ".....E..........",
    "................",
    "................",
])

# 10: a red cross
CROSS = grid([
    "................",
    "................",
    "..RR.......RR...",
    ".RprR.....RprR..",
    ".RrrrR...RrrrR..",
    "..RrrrR.RrrrR...",
    "...RrrrRrrrR....",
    "....RrrrrrR.....",
    ".....RrrrR......",
    "....RrrrrrR.....",
    "...RrrrRrrrR....",
    "..RrrrR.RrrrR...",
    ".RrrrR...RrrrR..",
    ".RrrR.....RrrR..",
    "..RR.......RR...",
    "................",
])

# 11: a hand holding a card
HAND_CARD = grid([
    ".KKKKKKKKKKKKK..",
    ".KwwwwwwwwwwwK..",
    ".KwbbbbbbwwwwK..",
    ".KwwwwwwwwwwwK..",
    ".KwGGGGGGGGwwK..",
    ".KwwwwwwwwwwwK..",
    ".KwGGGGGGwwwwK..",
    ".KwwwwwwwwwwwK..",
    ".KwwwwSSwwwwwK..",
    ".KwwwSssSwwwwK..",
    ".KKKSsssSKKKKK..",
    "...SsssSsSSSS...",
    "..SssssSsSsSsS..",
    "..SsssssSsSsSS..",
    "...SsssssssssS..",
    "....SSSSSSSSS...",
])

# 12: a blue disc with a white exclamation mark
ATTENTION = paint(disc(16, 8.0, 'b', 'B'), [
    "................",
    "................",
    "......cwwc......",
    "......wwww......",
    "......wwww......",
    "......wwww......",
    ".......ww.......",
    ".......ww.......",
    ".......ww.......",
    "................",
    ".......ww.......",
    "......wwww......",
    ".......ww.......",
    "................",
    "................",
    "................",
])

IMAGES = [EXIT_DOOR, APP_FORM_CHART, GLOBE, QUESTION, CASCADE, FOLDER_TREE, APP_CHART,
          RELOAD, NO_WINDOW, CHECK, CROSS, HAND_CARD, ATTENTION]


def icon32():
    """The program icon: a program window with a bar chart and a rising line."""
    g = [['.'] * 32 for _ in range(32)]

    def rect(x0, y0, x1, y1, ch):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                g[y][x] = ch

    rect(1, 3, 30, 28, 'K')          # frame
    rect(2, 4, 29, 8, 'b')           # title bar
    rect(2, 4, 29, 4, 'c')
    rect(25, 5, 28, 7, 'w')          # close box
    rect(26, 6, 27, 6, 'r')
    rect(2, 9, 29, 27, 'w')          # client
    rect(5, 12, 5, 25, 'K')          # axes
    rect(5, 25, 27, 25, 'K')
    for x0, top, colour in ((8, 19, 'e'), (13, 15, 'b'), (18, 17, 'y'), (23, 12, 'r')):
        rect(x0, top, x0 + 3, 24, colour)
        rect(x0, top, x0, 24, 'K' if colour != 'y' else 'Y')
    line = [(6, 21), (9, 20), (12, 18), (15, 16), (18, 15), (21, 12), (24, 11), (27, 9)]
    for (xa, ya), (xb, yb) in zip(line, line[1:]):
        steps = max(abs(xb - xa), abs(yb - ya))
        for i in range(steps + 1):
            x = xa + (xb - xa) * i // steps
            y = ya + (yb - ya) * i // steps
            g[y][x] = 'm'
    rect(2, 29, 30, 29, 'G')         # shadow
    rect(31, 4, 31, 29, 'G')
    return g


def rgb(ch):
    return PALETTE[ch] or MASK


def write_strip(path):
    width, height = 16 * len(IMAGES), 16
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for img in IMAGES:
            for ch in img[y]:
                r, g, b = rgb(ch)
                row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        pixels += row
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + pixels)


def scale2x(g):
    """Doubles a drawing, each pixel becoming four that follow the edges around it (Scale2x)."""
    size = len(g)

    def at(x, y):
        return g[min(max(y, 0), size - 1)][min(max(x, 0), size - 1)]

    out = [[None] * (2 * size) for _ in range(2 * size)]
    for y in range(size):
        for x in range(size):
            e, b, d, f, h = at(x, y), at(x, y - 1), at(x - 1, y), at(x + 1, y), at(x, y + 1)
            out[2 * y][2 * x] = d if d == b and b != f and d != h else e
            out[2 * y][2 * x + 1] = f if b == f and b != d and f != h else e
            out[2 * y + 1][2 * x] = d if d == h and d != b and h != f else e
            out[2 * y + 1][2 * x + 1] = f if h == f and d != h and b != f else e
    return out


def write_large_strip(path):
    large = [scale2x(scale2x(img)) for img in IMAGES]
    size = len(large[0])
    width, height = size * len(large), size
    pixels = bytearray()
    for y in reversed(range(height)):
        for img in large:
            for ch in img[y]:
                c = PALETTE[ch]
                pixels += bytes((c[2], c[1], c[0], 255)) if c else b'\0\0\0\0'
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + pixels)


def ico_entry(g):
    size = len(g)
    xor = bytearray()
    for y in reversed(range(size)):
        for ch in g[y]:
            c = PALETTE[ch]
            xor += bytes((c[2], c[1], c[0], 255)) if c else b'\0\0\0\0'
    mask_stride = ((size + 31) // 32) * 4
    and_mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x, ch in enumerate(g[y]):
            if PALETTE[ch] is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask += bits
    info = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask),
                       0, 0, 0, 0)
    return info + xor + and_mask


def write_icon(path):
    entries = [(16, ico_entry(APP_CHART)), (32, ico_entry(icon32()))]
    out = struct.pack('<HHH', 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in entries:
        out += data
    with open(path, 'wb') as f:
        f.write(out)


def write_preview(path, images, scale=8, gap=2):
    size = len(images[0])
    width = len(images) * (size + gap) * scale
    height = size * scale
    rows = []
    for py in range(height):
        row = bytearray()
        for i in range(width):
            cell, rest = divmod(i // scale, size + gap)
            if rest >= size:
                row += bytes((90, 90, 90))
                continue
            c = PALETTE[images[cell][py // scale][rest]]
            if c is None:
                c = (238, 238, 238) if ((i // 4 + py // 4) % 2) else (200, 200, 200)
            row += bytes(c)
        rows.append(bytes(row))
    with open(path, 'wb') as f:
        f.write(b'P6 %d %d 255\n' % (width, height) + b''.join(rows))


def main():
    write_strip(os.path.join(HERE, 'images.bmp'))
    write_large_strip(os.path.join(HERE, 'images-large.bmp'))
    write_icon(os.path.join(HERE, 'corvanta.ico'))
    if len(sys.argv) == 3 and sys.argv[1] == '--preview':
        os.makedirs(sys.argv[2], exist_ok=True)
        write_preview(os.path.join(sys.argv[2], 'images-preview.ppm'), IMAGES)
        write_preview(os.path.join(sys.argv[2], 'icon-preview.ppm'), [icon32()])


if __name__ == '__main__':
    main()
