#!/usr/bin/env python3
"""Writes the project's sample gallery of ANSI pictures into this folder.

Every picture is drawn here from scratch on an 80-column canvas of code page
437 cells and written as DOS ANSI art: CP437 bytes, SGR colour sequences,
rows of exactly 80 cells with no line end (the console wraps at once), or
shorter rows closed by CR LF, or by LF alone for the one picture saved with
Unix line ends. Run it again to get the same bytes.

    python3 make_samples.py
"""

import math
import os

# DOS colour numbers to ANSI colour numbers (30 + n for foreground, 40 + n for background).
ANSI_OF_DOS = [0, 4, 2, 6, 1, 5, 3, 7]

BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(8, 16)

FULL, DARK, MEDIUM, LIGHT = 0xDB, 0xB2, 0xB1, 0xB0
UPPER_HALF, LOWER_HALF = 0xDF, 0xDC


class Canvas:
    def __init__(self, rows, fg=GREY, bg=BLACK, width=80):
        self.rows = rows
        self.width = width  # cells beyond it stay blank
        self.cells = [[(0x20, fg, bg) for _ in range(80)] for _ in range(rows)]

    def put(self, row, col, ch, fg, bg=None):
        if 0 <= row < self.rows and 0 <= col < self.width:
            if bg is None:
                bg = self.cells[row][col][2]
            self.cells[row][col] = (ch if isinstance(ch, int) else ord(ch), fg, bg)

    def text(self, row, col, s, fg, bg=None):
        for i, ch in enumerate(s):
            self.put(row, col + i, ch, fg, bg)

    def fill(self, row, col, height, width, ch, fg, bg):
        for r in range(row, row + height):
            for c in range(col, col + width):
                self.put(r, c, ch, fg, bg)

    def encode(self, line_end=None):
        """Full rows wrap by themselves (line_end None); otherwise trailing
        black blanks are dropped and the row ends in line_end."""
        out = bytearray()
        state = None
        for row in self.cells:
            cells = row
            if line_end is not None:
                n = 80
                while n > 0 and cells[n - 1][0] == 0x20 and cells[n - 1][2] == BLACK:
                    n -= 1
                cells = row[:n]
            for ch, fg, bg in cells:
                if (fg, bg) != state:
                    codes = ["0"]
                    if fg >= 8:
                        codes.append("1")
                    codes.append(str(30 + ANSI_OF_DOS[fg & 7]))
                    codes.append(str(40 + ANSI_OF_DOS[bg & 7]))
                    out += ("\x1b[" + ";".join(codes) + "m").encode()
                    state = (fg, bg)
                out.append(ch)
            if line_end is not None:
                out += b"\x1b[0m"
                state = None
                out += line_end
        out += b"\x1b[0m"
        return bytes(out)


def shade(level):
    """A dither glyph for 0..4 of the foreground over the background."""
    return [0x20, LIGHT, MEDIUM, DARK, FULL][max(0, min(4, level))]


def sunset():
    c = Canvas(24)
    bands = [(BLUE, MAGENTA), (MAGENTA, RED), (RED, BROWN), (BROWN, YELLOW)]
    for r in range(14):
        lower, upper = bands[min(3, r * 4 // 14)]
        t = (r * 4 / 14) % 1.0
        for col in range(80):
            level = int(t * 4 + ((col * 7 + r * 3) % 5) / 5.0)
            c.put(r, col, shade(level), upper if upper < 8 else upper, lower)
    # the sun, half under the horizon
    for r in range(4, 14):
        for col in range(25, 56):
            d = math.hypot((col - 40) / 2.0, (r - 13) * 1.0)
            if d < 6.5:
                c.put(r, col, FULL, YELLOW, RED)
            elif d < 7.5:
                c.put(r, col, MEDIUM, YELLOW, RED)
    # the sea and the sun's road on it
    for r in range(14, 24):
        for col in range(80):
            wave = (col + r * 5) % 9
            ch = 0xF7 if wave == 0 else (0x7E if wave == 4 else 0x20)
            c.put(r, col, ch, LIGHT_CYAN, BLUE)
        half = 7 - (r - 14) // 2
        for col in range(40 - half, 40 + half):
            if (col + r) % 3 != 0:
                c.put(r, col, LOWER_HALF if r % 2 else UPPER_HALF, YELLOW, BLUE)
    c.text(22, 2, " SUNSET ", WHITE, BLUE)
    return c.encode()


def ocean():
    c = Canvas(40)
    for r in range(40):
        for col in range(80):
            depth = r / 40.0
            bg = CYAN if depth < 0.2 else BLUE
            v = math.sin(col / 6.0 + r * 0.9) + math.sin(col / 13.0 - r * 0.4)
            ch = shade(int((v + 2) * 1.2)) if r > 4 else 0x20
            c.put(r, col, ch, LIGHT_BLUE if bg == BLUE else LIGHT_CYAN, bg)
    title = "  O C E A N  "
    c.text(1, 33, title, WHITE, CYAN)
    for i, (r, col) in enumerate([(9, 10), (14, 52), (21, 30), (27, 64), (33, 8), (37, 45)]):
        fish = "><(((\xb0>" if i % 2 == 0 else "<\xb0)))><"
        c.text(r, col, fish, YELLOW if i % 3 else LIGHT_RED, BLUE)
    for col in range(80):
        c.put(39, col, MEDIUM if col % 4 else DARK, BROWN, BLUE)
    return c.encode()


def rainbow():
    c = Canvas(24)
    colours = [RED, LIGHT_RED, BROWN, YELLOW, GREEN, LIGHT_GREEN, CYAN, LIGHT_CYAN, BLUE, LIGHT_BLUE, MAGENTA,
               LIGHT_MAGENTA]
    for r in range(24):
        for col in range(80):
            k = (r * 2 + col // 10) % len(colours)
            top = colours[k]
            bottom = colours[(k + 1) % len(colours)] & 7
            c.put(r, col, UPPER_HALF, top, bottom)
    c.fill(9, 18, 6, 44, 0x20, WHITE, BLACK)
    c.text(9, 18, "\xc9" + "\xcd" * 42 + "\xbb", WHITE, BLACK)
    for r in range(10, 14):
        c.text(r, 18, "\xba", WHITE, BLACK)
        c.text(r, 61, "\xba", WHITE, BLACK)
    c.text(14, 18, "\xc8" + "\xcd" * 42 + "\xbc", WHITE, BLACK)
    c.text(11, 24, "The ZAN Pro sample gallery", YELLOW, BLACK)
    c.text(12, 24, "16 colours, 8 backgrounds", LIGHT_CYAN, BLACK)
    return c.encode()


def castle():
    c = Canvas(32)
    for r in range(32):
        for col in range(80):
            star = (col * 37 + r * 101) % 53 == 0
            c.put(r, col, 0xFA if star else 0x20, WHITE if (col + r) % 2 else GREY, BLACK)
    # the moon, low enough to stay on the screen when the top rows scroll away
    c.fill(9, 68, 3, 6, FULL, YELLOW, BLACK)
    c.put(9, 68, 0x20, GREY, BLACK)
    c.put(11, 73, 0x20, GREY, BLACK)
    towers = [(12, 10), (33, 14), (58, 10)]
    for col, top in towers:
        c.fill(top, col, 32 - top, 9, FULL, GREY, BLACK)
        for k in range(0, 9, 2):
            c.put(top - 1, col + k, LOWER_HALF, GREY, BLACK)
        c.fill(top + 3, col + 3, 2, 3, FULL, YELLOW, BLACK)
    c.fill(18, 12, 14, 56, FULL, GREY, BLACK)
    for k in range(12, 68, 3):
        c.put(17, k, LOWER_HALF, GREY, BLACK)
    for col in range(16, 66, 8):
        c.fill(21, col, 2, 2, FULL, YELLOW, BLACK)
    c.fill(24, 35, 6, 10, FULL, BROWN, BLACK)
    c.fill(24, 37, 6, 6, MEDIUM, BLACK, BROWN)
    for r in range(26, 32):
        for col in range(80):
            hill = 28 + int(2 * math.sin(col / 9.0))
            if r >= hill and c.cells[r][col][1] not in (GREY, BROWN) or r >= 30:
                c.put(r, col, MEDIUM if (col + r) % 3 else DARK, LIGHT_GREEN, GREEN)
    c.text(8, 2, "CASTLE BY NIGHT", LIGHT_BLUE, BLACK)
    return c.encode()


def flower():
    c = Canvas(20, width=79)
    c.fill(0, 0, 20, 79, 0x20, GREY, BLUE)
    for r in range(20):
        for col in range(80):
            x, y = (col - 40) / 2.0, float(r - 8)
            d = math.hypot(x, y)
            a = math.atan2(y, x)
            petal = 5.5 + 2.0 * math.cos(5 * a)
            if d < 2.2:
                c.put(r, col, FULL, YELLOW, BLUE)
            elif d < petal:
                c.put(r, col, DARK if d < petal - 1 else MEDIUM, LIGHT_MAGENTA, BLUE)
    for r in range(15, 20):
        c.put(r, 40, FULL, GREEN, BLUE)
        c.put(r, 41, FULL, GREEN, BLUE)
    c.text(17, 43, "\xdc\xdb\xdf", LIGHT_GREEN, BLUE)
    c.text(16, 34, "\xdf\xdb\xdc", LIGHT_GREEN, BLUE)
    c.text(1, 2, "My best picture", WHITE, BLUE)
    c.text(18, 56, "\x03 for the gallery \x03", LIGHT_RED, BLUE)
    return c.encode(line_end=b"\r\n")


def forest():
    """Saved with Unix line ends: LF alone after every row."""
    c = Canvas(22, width=79)
    for r in range(22):
        for col in range(79):
            c.put(r, col, 0x20, GREY, BLUE if r < 6 else BLACK)
    for i, col in enumerate(range(4, 76, 9)):
        top = 4 + (i * 5) % 6
        for r in range(top, top + 12):
            half = (r - top) // 3 + 1
            for k in range(-half, half + 1):
                c.put(r, col + k, 0x1E if k == 0 and r == top else FULL, GREEN if (r + k) % 3 else LIGHT_GREEN,
                      BLUE if r < 6 else BLACK)
        c.fill(top + 12, col, 3, 1, FULL, BROWN, BLACK)
    for col in range(79):
        c.put(21, col, LIGHT, GREEN, BLACK)
    c.text(0, 2, "FOREST (saved with Unix line ends)", WHITE, BLUE)
    return c.encode(line_end=b"\n")


def glyphs():
    """The code page 437 chart. Bytes the console acts on are shown as a dot;
    after the 1Ah end mark a record trailer follows that TYPE never shows."""
    c = Canvas(21)
    c.text(0, 19, "Code page 437, as the console shows it", WHITE, BLACK)
    acted_on = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B}
    for hi in range(16):
        c.text(2, 12 + hi * 4, "%X_" % hi, YELLOW, BLACK)
        c.text(3 + hi, 6, "_%X" % hi, YELLOW, BLACK)
    for hi in range(16):
        for lo in range(16):
            b = hi * 16 + lo
            ch = 0xFA if b in acted_on else b
            fg = [LIGHT_CYAN, LIGHT_GREEN, WHITE, LIGHT_MAGENTA][(hi + lo) % 4]
            c.put(3 + lo, 12 + hi * 4, ch, fg, BLUE if (hi + lo) % 2 else BLACK)
    data = c.encode(line_end=b"\r\n")
    return data + b"\x1aSAMPLE-GALLERY-RECORD: made by make_samples.py for the ZAN suite\r\n"


def city():
    c = Canvas(28)
    for r in range(28):
        for col in range(80):
            star = (col * 13 + r * 29) % 47 == 0 and r < 12
            c.put(r, col, 0x2A if star else 0x20, WHITE, BLUE if r < 14 else BLACK)
    c.fill(2, 8, 3, 5, FULL, WHITE, BLUE)
    heights = [14, 9, 17, 11, 7, 15, 10, 13, 8, 16, 12]
    col = 0
    for i, h in enumerate(heights):
        width = 6 + (i * 3) % 5
        top = 28 - h
        c.fill(top, col, h, width, FULL, DARK_GREY, BLACK)
        for r in range(top + 1, 27, 2):
            for k in range(col + 1, col + width - 1, 2):
                if (r * 7 + k * 3 + i) % 4 != 0:
                    c.put(r, k, FULL, YELLOW, BLACK)
        col += width + 1
    c.text(26, 55, "  Night Sky over the City  ", WHITE, RED)
    return c.encode()


def tower():
    """Taller than the screen: 110 rows, each numbered at its left edge, so
    that scrolling shows where it is."""
    rows = 110
    c = Canvas(rows)
    sky = [BLUE, CYAN, BLUE, MAGENTA, RED, BROWN]
    for r in range(rows):
        band = sky[min(len(sky) - 1, r * len(sky) // 90)] if r < 90 else GREEN
        for col in range(80):
            star = r < 60 and (col * 17 + r * 31) % 53 == 0
            c.put(r, col, 0x2A if star else 0x20, WHITE, band)
    # The tower: a shaft with windows, a roof at the top, a door at the foot.
    left, width = 34, 12
    c.fill(12, left, 84, width, FULL, GREY, BLACK)
    for r in range(15, 94, 4):
        c.fill(r, left + 3, 2, 2, FULL, YELLOW, BLACK)
        c.fill(r, left + 7, 2, 2, FULL, YELLOW, BLACK)
    for k in range(8):
        c.fill(4 + k, left + 5 - k, 1, 2 + 2 * k, FULL, LIGHT_RED, BLACK)
    c.fill(88, left + 4, 8, 4, FULL, BROWN, BLACK)
    c.fill(96, 0, rows - 96, 80, LIGHT, LIGHT_GREEN, GREEN)
    c.text(1, 28, "  T H E   T A L L   T O W E R  ", WHITE, RED)
    c.text(rows - 2, 30, "  the foot of the tower  ", WHITE, RED)
    for r in range(rows):
        c.text(r, 0, "%3d" % (r + 1), WHITE, BLACK)
    return c.encode()


PICTURES = [
    ("SUNSET.ANS", sunset),
    ("OCEAN.ANS", ocean),
    ("RAINBOW.ANS", rainbow),
    ("CASTLE.ANS", castle),
    ("My Best Picture.ans", flower),
    ("FOREST.ANS", forest),
    ("GLYPHS.ANS", glyphs),
    ("Night Sky over the City.ans", city),
    ("tall.ans", tower),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES:
        with open(os.path.join(here, name), "wb") as f:
            f.write(draw())


if __name__ == "__main__":
    main()
