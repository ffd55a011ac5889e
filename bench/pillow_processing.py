#!/usr/bin/python3
"""Runs the composition, geometry and colour benchmarks beside Pillow.

usage: /usr/bin/python3 bench/pillow_processing.py [--bench-dir DIR] [--cpu N]

DIR holds bench_processing from a Release build (default build-release/bench).
Everything runs pinned to one CPU (default: the last one this process may
use), Pillow and the benchmark program alike, on the same 4000 x 3000 24-bit
picture (made as bench/pillow_reference.py makes its pictures). Pairs are
measured alternately, three rounds, the best of each side kept.

RGB-to-HSL has no exact peer in Pillow; its conversion to HSV (a hue model
of the same shape) stands beside it.
"""
import argparse
import os
import sys
import tempfile

import numpy as np
from PIL import Image, ImageChops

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
    pairs = [
        ("Rotate90 counter-clockwise", "BM_Rotate90/0/", "transpose(ROTATE_90)",
         lambda: big.transpose(Image.Transpose.ROTATE_90)),
        ("Rotate90 clockwise", "BM_Rotate90/1/", "transpose(ROTATE_270)",
         lambda: big.transpose(Image.Transpose.ROTATE_270)),
        ("Flip", "BM_Flip", "transpose(FLIP_TOP_BOTTOM)", lambda: big.transpose(Image.Transpose.FLIP_TOP_BOTTOM)),
        ("Mirror", "BM_Mirror", "transpose(FLIP_LEFT_RIGHT)", lambda: big.transpose(Image.Transpose.FLIP_LEFT_RIGHT)),
        ("Combine add", "BM_Combine/1/", "ImageChops.add", lambda: ImageChops.add(big, other)),
        ("Combine multiply", "BM_Combine/3/", "ImageChops.multiply", lambda: ImageChops.multiply(big, other)),
        ("GetHistogram", "BM_Histogram", "histogram()", lambda: big.histogram()),
        ("RGBtoHSL, every pixel", "BM_RgbToHsl", "convert('HSV')", lambda: big.convert("HSV")),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        path = os.path.join(tmp, "large.raw")
        np.ascontiguousarray(large[:, :, ::-1]).tofile(path)  # blue, green, red
        env["PXV_BENCH_LARGE"] = path
        ours, pillow = {}, {}
        for _ in range(3):
            for label, pattern, _peer, action in pairs:
                t = min(run_bench(program, env, pattern, 3).values())
                ours[label] = min(ours.get(label, float("inf")), t)
                pillow[label] = min(pillow.get(label, float("inf")), best_of(3, action))

    print(f"CPU {args.cpu}; 4000 x 3000 24-bit picture; ratio = our speed / Pillow's")
    print()
    print(f"{'operation':26} {'ours ms':>8} {'Mpx/s':>7} {'Pillow':28} {'ms':>7} {'Mpx/s':>7} {'ratio':>6}")
    for label, _pattern, peer, _action in pairs:
        t, p = ours[label], pillow[label]
        print(f"{label:26} {t * 1e3:8.1f} {MEGAPIXELS / t:7.1f} {peer:28} {p * 1e3:7.1f} {MEGAPIXELS / p:7.1f}"
              f" {p / t:6.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
