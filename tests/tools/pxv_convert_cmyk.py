"""Converts CMYK and YCCK JPEG files of the corpus to PNG with pxv-convert
and compares the result with Pillow's decode of the same file.

Pillow reads these Adobe files as inverted CMYK and converts them to RGB as
R = (255 - C) * (255 - K) / 255, and the same for G and B: the conversion the
library's CMYK colour space does. Measured on the corpus's CMYK and YCCK
files, the two decodes differ by at most 4 in a sample and by less than 0.5
on average (rounding of the inverse DCT and of the conversion); a picture
that came out as a negative differs by 44 to 104 on average. The test allows
4 in a sample and 1 on average.

Usage: pxv_convert_cmyk.py PROGRAM DEFAULT_CORPUS_DIR WORK_DIR
The PXV_CORPUS environment variable, when set, names the corpus instead.
Exits 77 (skipped) when the corpus is missing, or Pillow outside CI.
"""
import os
import subprocess
import sys

FILES = ["gm-peacock-cmyk.jpg",         # Adobe CMYK (transform 0)
         "pillow-pil_sample_cmyk.jpg",  # Adobe YCCK (transform 2)
         "tm-cmyk-sample.jpg"]
MAX_SAMPLE = 4
MAX_MEAN = 1.0


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


def main():
    program, corpus, work = sys.argv[1:4]
    corpus = os.environ.get("PXV_CORPUS") or corpus
    try:
        from PIL import Image
    except ImportError:
        if os.environ.get("CI") == "true":
            print("Pillow (python3-pil) is missing; scripts/setup.sh installs it")
            sys.exit(1)
        skip("Pillow (python3-pil) not found")
    folder = os.path.join(corpus, "jpeg")
    if not all(os.path.isfile(os.path.join(folder, f)) for f in FILES):
        skip("no CMYK JPEG files in %s (set PXV_CORPUS)" % folder)
    os.makedirs(work, exist_ok=True)
    failed = False
    for name in FILES:
        source = os.path.join(folder, name)
        target = os.path.join(work, name + ".png")
        run = subprocess.run([program, source, target], capture_output=True, text=True)
        if run.returncode != 0:
            print("%s: pxv-convert failed (%d): %s" % (name, run.returncode, run.stderr))
            failed = True
            continue
        with Image.open(source) as im:
            if im.mode != "CMYK":
                print("%s: Pillow reads it as %s, not CMYK" % (name, im.mode))
                failed = True
                continue
            theirs = im.convert("RGB")
        with Image.open(target) as im:
            mine = im.convert("RGB")
        if mine.size != theirs.size:
            print("%s: %s, Pillow %s" % (name, mine.size, theirs.size))
            failed = True
            continue
        a, b = mine.tobytes(), theirs.tobytes()
        diffs = [abs(x - y) for x, y in zip(a, b)]
        worst, mean = max(diffs), sum(diffs) / len(diffs)
        print("%s: largest difference %d, mean %.3f" % (name, worst, mean))
        if worst > MAX_SAMPLE or mean > MAX_MEAN:
            print("%s: differs from Pillow beyond %d in a sample or %.1f on average" % (name, MAX_SAMPLE, MAX_MEAN))
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
