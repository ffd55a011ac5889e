"""Pillow's view of PNG files the library wrote.

Usage: png_readback.py FILE...

For each FILE it writes FILE.rgba (Pillow's pixels converted to RGBA, so
that tRNS becomes alpha) and prints one block of lines:

    file <path>
    mode <Pillow mode>
    size <width> <height>
    transparency <index> | none | other
    dpi <x> <y> | none
    palette <hex of the RGB palette> | none
    text <keyword> <hex of the text>      (one line per text chunk, in order)
    end
"""
import sys

from PIL import Image


def main():
    for path in sys.argv[1:]:
        im = Image.open(path)
        im.load()  # text chunks after the image data are read here
        print("file", path)
        print("mode", im.mode)
        print("size", im.size[0], im.size[1])
        t = im.info.get("transparency")
        print("transparency", t if isinstance(t, int) else ("none" if t is None else "other"))
        dpi = im.info.get("dpi")
        print("dpi", "none" if dpi is None else "%.4f %.4f" % dpi)
        pal = im.getpalette() if im.mode == "P" else None
        print("palette", "none" if pal is None else bytes(pal).hex())
        for key, value in im.text.items():
            print("text", key, value.encode("latin-1").hex() or "-")
        print("end")
        with open(path + ".rgba", "wb") as f:
            f.write(im.convert("RGBA").tobytes())


if __name__ == "__main__":
    main()
