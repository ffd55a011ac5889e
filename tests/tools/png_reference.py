"""What a PNG should decode to, from Pillow's pixels and the file's own
chunks, after the transformations the PNG decoder asks libpng for:

- 16-bit samples keep their high byte, 2-bit files are expanded (palette to
  RGB, grey to 8-bit grey), 1-, 4- and 8-bit files stay indexed;
- with a gAMA (or sRGB) chunk, samples are corrected for a screen gamma of
  2.2, unless file gamma x 2.2 is within 0.05 of 1 (libpng then leaves
  them alone);
- every file except RGB with alpha is laid on a background: the file's bKGD
  (in file gamma), or else the caller's colour (in screen gamma) for RGB
  and palette files and black for grey files. With gamma the mixing is done
  on linear values.

Usage: png_reference.py OUTDIR RED GREEN BLUE FILE...

For each FILE it writes OUTDIR/<name>.ref: a text line
"<depth> <width> <height> <entries>", then the lowest and the highest
acceptable value of every pixel (blue, green, red, alpha; 4 bytes each, row
by row, first all lows then all highs), then for indexed results the
Pillow indices (one byte per pixel) and the lowest and highest acceptable
colour-table entries (blue, green, red, 0). Ranges stand for the rounding
that libpng's gamma and compositing tables may do; where nothing is
computed they are exact.
"""
import os
import struct
import sys

from PIL import Image

SCREEN_GAMMA = 2.2


def read_chunks(path):
    data = open(path, "rb").read()
    chunks = {}
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        chunks.setdefault(kind.decode("latin-1"), body)
        pos += 12 + length
    return chunks


class Model:
    def __init__(self, chunks, option_bg):
        ihdr = chunks["IHDR"]
        (self.width, self.height, self.bit_depth, self.color_type, _, _,
         self.interlace) = struct.unpack(">IIBBBBB", ihdr)
        self.max = (1 << self.bit_depth) - 1
        self.palette = []
        if "PLTE" in chunks:
            p = chunks["PLTE"]
            self.palette = [tuple(p[i:i + 3]) for i in range(0, len(p) - 2, 3)]
        file_gamma = None
        if "gAMA" in chunks:
            file_gamma = struct.unpack(">I", chunks["gAMA"])[0] / 100000.0
        elif "sRGB" in chunks:
            file_gamma = 0.45455
        self.gamma = None
        if file_gamma and abs(file_gamma * SCREEN_GAMMA - 1.0) >= 0.05:
            self.gamma = file_gamma
        self.trns = chunks.get("tRNS")
        self.bkgd = chunks.get("bKGD")
        self.option_bg = option_bg

    # ---- samples and their ranges (normalised to 0..1) ----------------------
    def exact(self, value, maxval):
        v = value / maxval
        return (v, v)

    def sixteen_bit(self, value):
        """A whole 16-bit sample. When it is gamma-corrected on its way to
        8 bits, libpng looks it up by its top 11 bits only."""
        if self.gamma is None:
            return self.exact(value, 65535)
        base = value >> 5 << 5
        return (base / 65535.0, (base + 31) / 65535.0)

    def from_high_byte(self, byte):
        """A 16-bit sample of which Pillow gives only the high byte."""
        return (byte * 256 / 65535.0, (byte * 256 + 255) / 65535.0)

    # ---- the transformations --------------------------------------------------
    def linear(self, v):
        return v ** (1.0 / self.gamma)

    def to_screen(self, lin):
        return max(0.0, min(1.0, lin)) ** (1.0 / SCREEN_GAMMA)

    def direct(self, rng, sixteen):
        """An opaque sample as it reaches the bitmap."""
        lo, hi = rng
        if self.gamma is None:
            if sixteen:
                byte = int(round(lo * 65535)) >> 8
                return (byte, byte)
            return (int(round(lo * 255)), int(round(hi * 255)))
        e = 1.0 / (self.gamma * SCREEN_GAMMA)
        return (max(0, int(255 * lo ** e + 0.5) - 1), min(255, int(255 * hi ** e + 0.5) + 1))

    def background_sample(self, channel):
        """The background of one channel: (value as a sample range, from the file?)."""
        if self.bkgd is not None:
            if self.color_type == 3:
                index = self.bkgd[0]
                return self.exact(self.palette[index][channel], 255), True
            if self.color_type in (0, 4):
                value = struct.unpack(">H", self.bkgd[0:2])[0]
            else:
                value = struct.unpack(">H", self.bkgd[2 * channel:2 * channel + 2])[0]
            return self.exact(value, self.max), True
        if self.color_type in (0, 4):
            return (0.0, 0.0), False
        return self.exact(self.option_bg[channel], 255), False

    def composite(self, rng, alpha, channel, sixteen):
        """A sample with alpha laid on the background."""
        bg, from_file = self.background_sample(channel)
        a_lo, a_hi = alpha
        if a_lo >= 1.0:
            return self.direct(rng, sixteen)
        if a_hi <= 0.0:
            if from_file:
                return self.direct(bg, self.bit_depth == 16)
            byte = int(round(bg[0] * 255))
            return (byte, byte)
        if self.gamma is None:
            values = [a * f + (1 - a) * b for a in alpha for f in rng for b in bg]
            return (max(0, int(255 * min(values)) - 1), min(255, int(255 * max(values) + 1) + 1))
        if from_file:
            bg_lin = (self.linear(bg[0]), self.linear(bg[1]))
        else:
            bg_lin = (bg[0] ** SCREEN_GAMMA, bg[1] ** SCREEN_GAMMA)
        lins = [a * self.linear(f) + (1 - a) * b for a in alpha for f in rng for b in bg_lin]
        # libpng mixes 8-bit files on 8-bit linear values and 16-bit files
        # on tables of about 11 bits.
        slack = 1.5 / 255 if not sixteen else 2.0 / 2048
        lo = self.to_screen(min(lins) - slack)
        hi = self.to_screen(max(lins) + slack)
        return (max(0, int(255 * lo + 0.5) - 1), min(255, int(255 * hi + 0.5) + 1))

    def depth(self):
        if self.color_type == 3:
            return 24 if self.bit_depth == 2 else self.bit_depth
        if self.color_type == 0:
            return 8 if self.bit_depth in (2, 16) else self.bit_depth
        return {2: 24, 4: 8, 6: 32}[self.color_type]

    def palette_entry(self, index):
        """The displayed colour of a palette entry: ((r_lo, r_hi), (g..), (b..))."""
        r, g, b = self.palette[index] if index < len(self.palette) else (0, 0, 0)
        alpha = 1.0
        if self.trns is not None and index < len(self.trns):
            alpha = self.trns[index] / 255.0
        return [self.composite(self.exact(c, 255), (alpha, alpha), ch, False)
                for ch, c in enumerate((r, g, b))]


def pixel_ranges(model, im):
    """Per pixel: [(lo, hi) for red, green, blue, alpha] in output bytes."""
    w, h = im.size
    ct, bd = model.color_type, model.bit_depth
    sixteen = bd == 16
    out = []
    if ct == 3:
        entries = [model.palette_entry(i) for i in range(256)]
        for i in im.tobytes():
            out.append(entries[i] + [(255, 255)])
        return out
    if ct == 0:
        if sixteen:
            raw = im.tobytes("raw", "I;16B")
            samples = [struct.unpack(">H", raw[i:i + 2])[0] for i in range(0, len(raw), 2)]
        else:
            samples = [round(v * model.max / 255) for v in im.convert("L").tobytes()]
        trans = struct.unpack(">H", model.trns[0:2])[0] if model.trns is not None else None
        for s in samples:
            rng = model.sixteen_bit(s) if sixteen else model.exact(s, model.max)
            alpha = 0.0 if s == trans else 1.0
            if bd in (1, 4):
                v = quantised_grey(model, rng, alpha)
            else:
                v = model.composite(rng, (alpha, alpha), 0, sixteen)
            out.append([v, v, v, (255, 255)])
        return out
    if ct == 4:
        if sixteen:
            data = im.convert("RGBA").tobytes()
            pairs = [(model.from_high_byte(data[i]), model.from_high_byte(data[i + 3]))
                     for i in range(0, len(data), 4)]
        else:
            data = im.convert("LA").tobytes()
            pairs = [(model.exact(data[i], 255), model.exact(data[i + 1], 255))
                     for i in range(0, len(data), 2)]
        for grey, alpha in pairs:
            v = model.composite(grey, alpha, 0, sixteen)
            out.append([v, v, v, (255, 255)])
        return out
    channels = 3 if ct == 2 else 4
    data = im.convert("RGB" if ct == 2 else "RGBA").tobytes()
    low = low_bytes(im.filename) if sixteen else None
    trans = None
    if ct == 2 and model.trns is not None:
        trans = struct.unpack(">HHH", model.trns[0:6])
    for i in range(0, len(data), channels):
        px = data[i:i + channels]
        if low is not None:
            px = [px[c] << 8 | low[i + c] for c in range(channels)]
            rgb = [model.sixteen_bit(c) for c in px[0:3]]
        elif sixteen:
            rgb = [model.from_high_byte(c) for c in px[0:3]]
        else:
            rgb = [model.exact(c, 255) for c in px[0:3]]
        if ct == 6:
            a = px[3] >> 8 if low is not None else px[3]
            out.append([model.direct(r, sixteen) for r in rgb] + [(a, a)])
            continue
        # Transparent when all three samples equal the tRNS colour; with
        # only high bytes known a 16-bit pixel may be either.
        if trans is None:
            states = [1.0]
        elif low is not None or not sixteen:
            states = [0.0] if all(px[c] == trans[c] for c in range(3)) else [1.0]
        else:
            maybe = all(px[c] == trans[c] >> 8 for c in range(3))
            states = [0.0, 1.0] if maybe else [1.0]
        values = []
        for c in range(3):
            ranges = [model.composite(rgb[c], (s, s), c, sixteen) for s in states]
            values.append((min(r[0] for r in ranges), max(r[1] for r in ranges)))
        out.append(values + [(255, 255)])
    return out


def low_bytes(path):
    """The low bytes of a 16-bit RGB or RGBA file. Pillow keeps only the
    high bytes in its 8-bit modes; reading the rows again with the
    little-endian unpacker of the same width (which unfilters alike) takes
    the other byte of each sample. None when this Pillow cannot."""
    try:
        im = Image.open(path)
        kind, extent, offset, rawmode = im.tile[0]
        if rawmode not in ("RGB;16B", "RGBA;16B"):
            return None
        im.tile = [(kind, extent, offset, rawmode.replace(";16B", ";16L"))]
        im.load()
        return im.tobytes()
    except Exception:
        return None


def quantised_grey(model, rng, alpha):
    """1- and 4-bit grey stays packed: libpng corrects through its 8-bit
    table and keeps the high bits, and the bitmap's ramp gives the colour."""
    bd = model.bit_depth
    step = 255 // model.max
    if alpha == 0.0:
        if model.bkgd is None:
            return (0, 0)
        value = struct.unpack(">H", model.bkgd[0:2])[0]
        rng = model.exact(value, model.max)
    if model.gamma is None or bd == 1:
        v = int(round(rng[0] * model.max)) * step
        return (v, v)
    lo, hi = model.direct(rng, False)
    shift = 8 - bd
    return ((lo >> shift) * step, (hi >> shift) * step)


def main():
    outdir = sys.argv[1]
    option_bg = tuple(int(v) for v in sys.argv[2:5])
    for path in sys.argv[5:]:
        model = Model(read_chunks(path), option_bg)
        im = Image.open(path)
        im.load()
        ranges = pixel_ranges(model, im)
        depth = model.depth()
        indexed = model.color_type == 3 and depth <= 8
        entries = (1 << depth) if indexed else 0
        name = os.path.basename(path)
        with open(os.path.join(outdir, name + ".ref"), "wb") as f:
            f.write(("%d %d %d %d\n" % (depth, im.size[0], im.size[1], entries)).encode())
            for k in (0, 1):
                f.write(bytes(v for px in ranges
                              for v in (px[2][k], px[1][k], px[0][k], px[3][k])))
            if indexed:
                f.write(im.tobytes())
                # Entries the file has no colour for keep whatever the
                # bitmap started with.
                table = [model.palette_entry(i) if i < len(model.palette) else [(0, 255)] * 3
                         for i in range(entries)]
                for k in (0, 1):
                    f.write(bytes(v for e in table for v in (e[2][k], e[1][k], e[0][k], 0)))


if __name__ == "__main__":
    main()
