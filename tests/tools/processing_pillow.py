#!/usr/bin/python3
"""Runs Pillow's channel operations, transposes and histograms on raw pictures.

usage: processing_pillow.py JOBS

JOBS holds one job per line: OP MODE WIDTH HEIGHT OUT IN [IN2]. Pictures are
raw rows without padding in Pillow's own byte order for MODE ("RGB": red,
green, blue; "RGBA"; "P": one index per byte; "I;16": little-endian 16-bit
values). OP is an ImageChops function (add, add_modulo, subtract,
subtract_modulo, difference, lighter, darker, multiply, screen), a transpose
(FLIP_TOP_BOTTOM, FLIP_LEFT_RIGHT, ROTATE_90, ROTATE_270), a rank filter
of ImageFilter with its size (MedianFilter:3, MinFilter:7, MaxFilter:5), or histogram
(OUT gets 768 counts as text, one a line) or colorsys (IN is a text file of
"r g b" lines; OUT gets per line "h s v h l s" from colorsys.rgb_to_hsv and
rgb_to_hls of the bytes / 255, then the six bytes (value x 255 truncated)
that hsv_to_rgb and hls_to_rgb give back from those).
"""
import colorsys
import sys


def main():
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        op, mode, width, height, out = parts[0], parts[1], int(parts[2]), int(parts[3]), parts[4]
        inputs = parts[5:]
        if op == "colorsys":
            with open(out, "w") as f:
                for rgb in open(inputs[0]):
                    r, g, b = (int(v) / 255.0 for v in rgb.split())
                    h, s, v = colorsys.rgb_to_hsv(r, g, b)
                    hh, l, ss = colorsys.rgb_to_hls(r, g, b)
                    back = [int(c * 255) for c in colorsys.hsv_to_rgb(h, s, v) + colorsys.hls_to_rgb(hh, l, ss)]
                    f.write("%.17g %.17g %.17g %.17g %.17g %.17g " % (h, s, v, hh, l, ss))
                    f.write(" ".join(str(c) for c in back) + "\n")
            continue
        from PIL import Image, ImageChops, ImageFilter  # colorsys jobs need no Pillow

        images = [Image.frombytes(mode, (width, height), open(p, "rb").read()) for p in inputs]
        if op == "histogram":
            with open(out, "w") as f:
                f.write("\n".join(str(c) for c in images[0].histogram()) + "\n")
            continue
        if ":" in op:
            name, size = op.split(":")
            result = images[0].filter(getattr(ImageFilter, name)(int(size)))
        elif hasattr(ImageChops, op):
            result = getattr(ImageChops, op)(images[0], images[1])
        else:
            result = images[0].transpose(getattr(Image.Transpose, op))
        with open(out, "wb") as f:
            f.write(result.tobytes())


if __name__ == "__main__":
    main()
