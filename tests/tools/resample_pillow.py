#!/usr/bin/python3
"""Resamples one axis of a raw 24-bit picture with Pillow in floating point.

usage: resample_pillow.py JOBS

JOBS is a text file of one job per line: IN OUT WIDTH HEIGHT AXIS OUT_EXTENT
FILTER. IN holds WIDTH x HEIGHT pixels of 3 bytes (blue, green, red), rows without
padding. AXIS is "x" or "y"; the other extent is kept. FILTER is bilinear,
bicubic or lanczos. OUT receives float32 samples in the same layout at the
new extent.

The library centres output i on input i / scale, without the half-pixel
offset Pillow uses. The source is padded by edge copies and Pillow's box is
shifted by 0.5 - 0.5 / scale so that both put each output at the same
place; only outputs whose window lies inside the unpadded source are
meaningful.
"""
import sys

import numpy as np
from PIL import Image

FILTERS = {
    "bilinear": Image.BILINEAR,
    "bicubic": Image.BICUBIC,
    "lanczos": Image.LANCZOS,
}


def resample(src, dst, width, height, axis, out_extent, name):
    width, height, out_extent = int(width), int(height), int(out_extent)
    data = np.fromfile(src, dtype=np.uint8).reshape(height, width, 3)
    if axis == "y":
        data = data.transpose(1, 0, 2)
        width, height = height, width
    in_extent = width
    ratio = in_extent / out_extent
    pad = 8 + int(np.ceil(3.0 * max(ratio, 1.0)))
    padded = np.pad(data, ((0, 0), (pad, pad), (0, 0)), mode="edge").astype(np.float32)
    left = pad + 0.5 - 0.5 * ratio
    box = (left, 0.0, left + in_extent, float(height))
    planes = []
    for c in range(3):
        plane = Image.fromarray(np.ascontiguousarray(padded[:, :, c]), mode="F")
        out = plane.resize((out_extent, height), FILTERS[name], box=box)
        planes.append(np.asarray(out, dtype=np.float32))
    result = np.stack(planes, axis=2)
    if axis == "y":
        result = result.transpose(1, 0, 2)
    np.ascontiguousarray(result, dtype=np.float32).tofile(dst)


def main():
    with open(sys.argv[1]) as jobs:
        for line in jobs:
            if line.strip():
                resample(*line.split())


if __name__ == "__main__":
    main()
