#!/usr/bin/python3
"""Runs the resize and reduction benchmarks beside Pillow on the same pictures.

usage: /usr/bin/python3 bench/pillow_reference.py [--bench-dir DIR] [--cpu N]

DIR holds bench_resample and bench_reduce from a Release build (default
build-release/bench). Everything runs pinned to one CPU (default: the last
one this process may use), Pillow and the benchmark programs alike, so the
two are measured in the same conditions in the same run.

The pictures are made here (smooth colour fields, hard edges and a little
noise, as in a photograph): 4000 x 3000 and 1000 x 750 pixels, handed to the
benchmarks as raw blue, green, red rows. Figures are megapixels of the
4000 x 3000 side per second, so a downscale and an upscale read alike.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

FILTER_NAMES = ["Default", "Box", "Bilinear", "Gaussian", "Hamming", "Blackman",
                "Triangle", "Bell", "BSpline", "Sinc", "Lanczos3", "Mitchell",
                "Quadratic", "Hermite", "Hanning", "CatmullRom", "Cubic", "WindowedSinc"]
SUPPORTS = [1.0, 0.5, 1.0, 3.0, 0.5, 0.5, 1.0, 1.5, 2.0, 4.0, 3.0, 2.0, 1.5, 1.0, 1.0, 2.0, 2.0, 4.0]
# The library's filter that computes what each Pillow filter computes.
PEERS = {"Bilinear": Image.BILINEAR, "CatmullRom": Image.BICUBIC, "Lanczos3": Image.LANCZOS}
MEGAPIXELS = 12.0


def make_picture(width, height, seed):
    y, x = np.mgrid[0:height, 0:width]
    u, v = x / width, y / height
    noise = np.random.default_rng(seed).integers(-8, 8, size=(height, width))
    r = (128 + 100 * np.sin(6 * u + 1) * np.cos(4 * v)).astype(int)
    g = (128 + 90 * np.sin(3 * u * v + 2)).astype(int)
    b = (128 + 110 * np.cos(5 * v - 2 * u)).astype(int)
    r = np.where(((x // 250) + (y // 180)) % 5 == 0, 255 - r, r)
    return np.clip(np.stack([r + noise, g + noise, b + noise], 2), 0, 255).astype(np.uint8)


def best_of(runs, action):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best


def run_bench(program, env, pattern="", repetitions=5):
    """The best of the repetitions of each benchmark, in seconds, as for Pillow."""
    command = [program, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
               "--benchmark_min_time=0.2"]
    if pattern:
        command.append(f"--benchmark_filter={pattern}")
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        name = b["run_name"].replace("/real_time", "")
        times[name] = min(times.get(name, float("inf")), b["real_time"] * unit)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench-dir", default="build-release/bench")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    os.sched_setaffinity(0, {args.cpu})  # the benchmark programs inherit it

    large = make_picture(4000, 3000, 1)
    small = make_picture(1000, 750, 2)
    big, little = Image.fromarray(large, "RGB"), Image.fromarray(small, "RGB")
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        for name, picture in (("LARGE", large), ("SMALL", small)):
            path = os.path.join(tmp, name.lower() + ".raw")
            np.ascontiguousarray(picture[:, :, ::-1]).tofile(path)  # blue, green, red
            env["PXV_BENCH_" + name] = path
        resample = os.path.join(args.bench_dir, "bench_resample")
        reducer = os.path.join(args.bench_dir, "bench_reduce")

        # The pairs measured against each other alternate, three rounds, the
        # best of each side kept, so that a busy moment of the machine does
        # not fall on one side only.
        pairs = []
        for name, f in PEERS.items():
            index = FILTER_NAMES.index(name)
            pairs.append((f"down {name}", resample, f"BM_Downscale/{index}/",
                          lambda f=f: big.resize((1000, 750), f)))
            pairs.append((f"up {name}", resample, f"BM_Upscale/{index}/",
                          lambda f=f: little.resize((4000, 3000), f)))
        pairs.append(("octree", reducer, "BM_Octree256",
                      lambda: big.quantize(256, method=Image.Quantize.FASTOCTREE)))
        ours, pillow = {}, {}
        for _ in range(3):
            for label, program, pattern, action in pairs:
                t = min(run_bench(program, env, pattern, 3).values())
                ours[label] = min(ours.get(label, float("inf")), t)
                pillow[label] = min(pillow.get(label, float("inf")), best_of(3, action))
        every = run_bench(resample, env)
        every.update(run_bench(reducer, env, "BM_MedianCut1"))

    def mpx(seconds):
        return MEGAPIXELS / seconds

    print(f"CPU {args.cpu}; Mpx/s of the 4000 x 3000 picture; ratio = our speed / Pillow's")
    print()
    print(f"{'operation':34} {'ours ms':>8} {'Mpx/s':>7} {'Pillow ms':>10} {'Mpx/s':>7} {'ratio':>6}")
    for direction in ("down", "up"):
        for name, peer in PEERS.items():
            t = ours[f"{direction} {name}"]
            p = pillow[f"{direction} {name}"]
            label = f"{direction}scale {name} (Pillow {Image.Resampling(peer).name.lower()})"
            print(f"{label:34} {t * 1e3:8.1f} {mpx(t):7.1f} {p * 1e3:10.1f} {mpx(p):7.1f} {p / t:6.2f}")
    t, p = ours["octree"], pillow["octree"]
    print(f"{'octree 256 colours (fast octree)':34} {t * 1e3:8.1f} {mpx(t):7.1f} {p * 1e3:10.1f} {mpx(p):7.1f} {p / t:6.2f}")
    t = every["BM_MedianCut1"]
    print(f"{'median cut to 1 bit':34} {t * 1e3:8.1f} {mpx(t):7.1f}")

    # Every filter against Lanczos3: a filter may take up to twice Lanczos3's
    # time, scaled up by its window when that is wider (support 4 against 3).
    print()
    print("every filter; 'x L3' = time / Lanczos3's time, 'limit' = 2 x max(1, taps / Lanczos3's taps)")
    print(f"{'filter':14} {'support':>7} {'down ms':>8} {'Mpx/s':>7} {'x L3':>5} {'limit':>5}"
          f" {'up ms':>8} {'Mpx/s':>7} {'x L3':>5} {'limit':>5}")
    taps = lambda support, factor: 2 * int(np.ceil(support * factor)) + 1
    within = True
    for i, name in enumerate(FILTER_NAMES):
        row = f"{name:14} {SUPPORTS[i]:7.1f}"
        for key, factor in (("BM_Downscale", 4), ("BM_Upscale", 1)):
            t = every[f"{key}/{i}"]
            ratio = t / every[f"{key}/10"]
            limit = 2 * max(1.0, taps(SUPPORTS[i], factor) / taps(3.0, factor))
            within = within and ratio <= limit
            row += f" {t * 1e3:8.1f} {mpx(t):7.1f} {ratio:5.2f} {limit:5.2f}"
        print(row)
    print()
    print("every filter within its limit" if within else "SOME FILTER IS OUTSIDE ITS LIMIT")
    return 0


if __name__ == "__main__":
    sys.exit(main())
