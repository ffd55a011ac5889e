#!/usr/bin/python3
"""Runs bench_pcx_tga beside Pillow on the same picture and the same files.

usage: /usr/bin/python3 bench/bench_pcx_tga.py [--bench-dir DIR] [--cpu N]

DIR holds bench_pcx_tga from a Release build (default build-release/bench).
Everything runs pinned to one CPU (default: the last one this process may
use). The picture is pillow_reference.py's 4000 x 3000 photograph-like
picture; the benchmark saves it as PCX, run-length Targa and raw Targa and
hands the files back, and Pillow loads those same files from memory and
saves the same picture to memory in the same three forms.
"""
import argparse
import io
import os
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pillow_reference import MEGAPIXELS, best_of, make_picture, run_bench  # noqa: E402

FORMATS = [("pcx", "pcx.pcx", "PCX", {}),
           ("tga_rle", "tga_rle.tga", "TGA", {"compression": "tga_rle"}),
           ("tga_raw", "tga_raw.tga", "TGA", {})]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench-dir", default="build-release/bench")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--reuse-heap", action="store_true",
                        help="let glibc keep the 36 MB pictures on its heap (MALLOC_MMAP_THRESHOLD_), as Pillow's "
                             "blocks of at most 16 MB are kept: the codecs' own speed, without the first touch of "
                             "fresh pages")
    args = parser.parse_args()
    os.sched_setaffinity(0, {args.cpu})

    picture = make_picture(4000, 3000, 1)
    image = Image.fromarray(picture, "RGB")
    program = os.path.join(args.bench_dir, "bench_pcx_tga")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        raw = os.path.join(tmp, "large.raw")
        np.ascontiguousarray(picture[:, :, ::-1]).tofile(raw)  # blue, green, red
        env["PXV_BENCH_LARGE"] = raw
        env["PXV_BENCH_WRITE_DIR"] = tmp
        if args.reuse_heap:
            env["MALLOC_MMAP_THRESHOLD_"] = str(1 << 30)
        # Alternate ours and Pillow's, three rounds, the best of each kept.
        ours, pillow = {}, {}
        for _ in range(3):
            times = run_bench(program, env, "", 3)
            for k, v in times.items():
                ours[k] = min(ours.get(k, float("inf")), v)
            for i, (name, file, fmt, options) in enumerate(FORMATS):
                data = open(os.path.join(tmp, file), "rb").read()
                load = best_of(3, lambda: Image.open(io.BytesIO(data)).load())
                save = best_of(3, lambda: image.save(io.BytesIO(), fmt, **options))
                pillow[f"Load/{i}"] = min(pillow.get(f"Load/{i}", float("inf")), load)
                pillow[f"Save/{i}"] = min(pillow.get(f"Save/{i}", float("inf")), save)

    def mpx(seconds):
        return MEGAPIXELS / seconds

    fresh, reused = ours["MemcpyNew"], ours["MemcpyReused"]
    print(f"CPU {args.cpu}; 4000 x 3000 x 24 bits; Mpx/s; 'x Pillow' = our speed / Pillow's"
          + ("; pictures kept on the heap" if args.reuse_heap else ""))
    print(f"memcpy of the picture's bytes: {mpx(fresh):.1f} Mpx/s into a new block, "
          f"{mpx(reused):.1f} into reused memory; making the picture: {ours['Create'] * 1e3:.1f} ms "
          f"(its pages are first touched by the decode)")
    print()
    print(f"{'operation':16} {'ours ms':>8} {'Mpx/s':>7} {'x memcpy new':>13} {'x reused':>9}"
          f" {'Pillow ms':>10} {'Mpx/s':>7} {'x Pillow':>9}")
    for op in ("Load", "Save"):
        for i, (name, *_rest) in enumerate(FORMATS):
            t, p = ours[f"{op}/{i}"], pillow[f"{op}/{i}"]
            print(f"{op + ' ' + name:16} {t * 1e3:8.1f} {mpx(t):7.1f} {fresh / t:13.2f} {reused / t:9.2f}"
                  f" {p * 1e3:10.1f} {mpx(p):7.1f} {p / t:9.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
