#!/usr/bin/python3
"""Runs the processing benchmarks beside Pillow.

usage: /usr/bin/python3 bench/pillow_processing.py [--bench-dir DIR] [--cpu N]

DIR holds bench_processing from a Release build (default build-release/bench).
Everything runs pinned to one CPU (default: the last one this process may
use), Pillow and the benchmark program alike, on the same 4000 x 3000 24-bit
picture (made as bench/pillow_reference.py makes its pictures). Pairs are
measured alternately, three rounds, the best of each side kept.

RGB-to-HSL has no exact peer in Pillow; its conversion to HSV (a hue model
of the same shape) stands beside it. So do, for the point filters and
kernels, the Pillow calls that do the same work: point() with the same curve
for AdjustContrast and AdjustGamma, a hue shift through HSV for AdjustHLS,
ImageFilter.SHARPEN (another 3 x 3 kernel) for Sharpen and BoxBlur(1) for
Smooth(3). Grayscale stands beside convert('L'), which writes one byte a
pixel, and beside convert('L').convert('RGB'), which gives the same 24-bit
grey picture. Pillow's rank filters take about a minute each on this picture at
the larger sizes, so those pairs run one round only. The growth of the rank
filters with their radius is printed after the table (ours alone).
"""
import argparse
import os
import sys
import tempfile

import numpy as np
from PIL import Image, ImageChops, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pillow_reference import best_of, make_picture, run_bench  # noqa: E402

MEGAPIXELS = 12.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench-dir", default="build-release/bench")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    os.sched_setaffinity(0, {args.cpu})  # the benchmark program inherits it

    large = make_picture(4000, 3000, 1)
    big = Image.fromarray(large, "RGB")
    other = big.transpose(Image.Transpose.FLIP_LEFT_RIGHT)  # as the benchmark's second picture
    program = os.path.join(args.bench_dir, "bench_processing")

    contrast = contrast_curve(30)
    gamma = [0] + [int(pow(c * (1.0 / 255), 1.0 / 2.2) * 255.0 + 0.5) for c in range(1, 256)]

    def hue_shift():
        h, s, v = big.convert("HSV").split()
        h = h.point(lambda x: (x + 21) % 256)  # 30 degrees
        return Image.merge("HSV", (h, s, v)).convert("RGB")

    # label, benchmark, Pillow's call, its action, rounds
    pairs = [
        ("Rotate90 counter-clockwise", "BM_Rotate90/0/", "transpose(ROTATE_90)",
         lambda: big.transpose(Image.Transpose.ROTATE_90), 3),
        ("Rotate90 clockwise", "BM_Rotate90/1/", "transpose(ROTATE_270)",
         lambda: big.transpose(Image.Transpose.ROTATE_270), 3),
        ("Flip", "BM_Flip", "transpose(FLIP_TOP_BOTTOM)", lambda: big.transpose(Image.Transpose.FLIP_TOP_BOTTOM), 3),
        ("Mirror", "BM_Mirror", "transpose(FLIP_LEFT_RIGHT)", lambda: big.transpose(Image.Transpose.FLIP_LEFT_RIGHT), 3),
        ("Combine add", "BM_Combine/1/", "ImageChops.add", lambda: ImageChops.add(big, other), 3),
        ("Combine multiply", "BM_Combine/3/", "ImageChops.multiply", lambda: ImageChops.multiply(big, other), 3),
        ("GetHistogram", "BM_Histogram", "histogram()", lambda: big.histogram(), 3),
        ("RGBtoHSL, every pixel", "BM_RgbToHsl", "convert('HSV')", lambda: big.convert("HSV"), 3),
        ("Grayscale", "BM_Grayscale", "convert('L')", lambda: big.convert("L"), 3),
        ("Grayscale, same result", "BM_Grayscale", "convert('L').convert('RGB')",
         lambda: big.convert("L").convert("RGB"), 3),
        ("AdjustContrast(30)", "BM_AdjustContrast", "point(same curve)", lambda: big.point(contrast * 3), 3),
        ("AdjustHLS(30, 0, 0)", "BM_AdjustHLS", "hue + 30 through HSV", hue_shift, 3),
        ("AdjustGamma(2.2)", "BM_AdjustGamma", "point(same curve)", lambda: big.point(gamma * 3), 3),
        ("Sharpen", "BM_Sharpen", "filter(SHARPEN)", lambda: big.filter(ImageFilter.SHARPEN), 3),
        ("Smooth(3)", "BM_Smooth/3/", "filter(BoxBlur(1))", lambda: big.filter(ImageFilter.BoxBlur(1)), 3),
        ("Median(1)", "BM_Median/1/", "filter(MedianFilter(3))", lambda: big.filter(ImageFilter.MedianFilter(3)), 2),
        ("Median(5)", "BM_Median/5/", "filter(MedianFilter(11))", lambda: big.filter(ImageFilter.MedianFilter(11)), 1),
        ("Erode(10)", "BM_Erode/10/", "filter(MinFilter(21))", lambda: big.filter(ImageFilter.MinFilter(21)), 1),
    ]
    growth = ["BM_Median/1/", "BM_Median/5/", "BM_Median/30/", "BM_Erode/1/", "BM_Erode/10/", "BM_Erode/30/"]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        path = os.path.join(tmp, "large.raw")
        np.ascontiguousarray(large[:, :, ::-1]).tofile(path)  # blue, green, red
        env["PXV_BENCH_LARGE"] = path
        ours, pillow = {}, {}
        for round_ in range(3):
            for label, pattern, _peer, action, rounds in pairs:
                if round_ >= rounds:
                    continue
                t = min(run_bench(program, env, pattern, 3).values())
                ours[label] = min(ours.get(label, float("inf")), t)
                pillow[label] = min(pillow.get(label, float("inf")), best_of(1 if rounds == 1 else 3, action))
        radius = {pattern: min(run_bench(program, env, pattern, 1).values()) for pattern in growth}

    print(f"CPU {args.cpu}; 4000 x 3000 24-bit picture; ratio = our speed / Pillow's")
    print()
    print(f"{'operation':26} {'ours ms':>8} {'Mpx/s':>7} {'Pillow':28} {'ms':>7} {'Mpx/s':>7} {'ratio':>6}")
    for label, _pattern, peer, _action, _rounds in pairs:
        t, p = ours[label], pillow[label]
        print(f"{label:26} {t * 1e3:8.1f} {MEGAPIXELS / t:7.1f} {peer:28} {p * 1e3:7.1f} {MEGAPIXELS / p:7.1f}"
              f" {p / t:6.2f}")
    print()
    print("rank filters by radius (ours, ms; time per unit of radius relative to radius 1):")
    for kind in ("BM_Median", "BM_Erode"):
        base = radius[kind + "/1/"]
        cells = [f"r={r}: {radius[f'{kind}/{r}/'] * 1e3:.0f} ({radius[f'{kind}/{r}/'] / base / r:.2f})"
                 for r in (1, 5, 10, 30) if f"{kind}/{r}/" in radius]
        print(f"  {kind[3:]:8} " + ", ".join(cells))
    return 0


def contrast_curve(percent):
    """The curve of AdjustContrast, for Pillow's point()."""
    k = int(percent * 1.27)
    e = (k + 127) * (1.0 / 127) if k < 0 else 127.0 / (127 - k) if k < 127 else 127.0
    table = []
    for i in range(256):
        v = min(i, 255 - i)
        if k < 0 and v == 0:
            v = 1
        t = max(0, min(255, int(127.0 * pow(v * (1.0 / 127), e))))
        table.append(t if i <= 127 else 255 - t)
    return table


if __name__ == "__main__":
    sys.exit(main())
