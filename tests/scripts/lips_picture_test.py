#!/usr/bin/env python3
"""scripts/make-lips-picture: the committed picture is what the pixel map in
the script draws, and a map with a row of the wrong width is refused."""

import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "make-lips-picture")
COMMITTED = os.path.join(ROOT, "resources", "Settings", "lips-36x22.png")
_loader = importlib.machinery.SourceFileLoader("make_lips_picture", SCRIPT)
lips = importlib.util.module_from_spec(importlib.util.spec_from_loader("make_lips_picture", _loader))
_loader.exec_module(lips)


def pixels(png):
    """The RGBA rows of an 8-bit RGBA PNG with one IDAT chunk and no filters."""
    width = int.from_bytes(png[16:20], "big")
    start = png.index(b"IDAT") + 4
    length = int.from_bytes(png[start - 8:start - 4], "big")
    raw = zlib.decompress(png[start:start + length])
    stride = 1 + 4 * width
    return [raw[row * stride + 1:(row + 1) * stride] for row in range(len(raw) // stride)]


class LipsPicture(unittest.TestCase):
    def test_the_committed_picture_is_the_maps(self):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "lips.png")
            subprocess.run([sys.executable, SCRIPT, output], check=True, stdout=subprocess.DEVNULL)
            with open(output, "rb") as made, open(COMMITTED, "rb") as committed:
                self.assertEqual(made.read(), committed.read(), "run scripts/make-lips-picture")

    def test_each_character_is_one_pixel_of_its_colour(self):
        rows = pixels(lips.png(lips.PIXELS))
        self.assertEqual((len(rows), len(rows[0]) // 4), (22, 36))
        for y, line in enumerate(lips.PIXELS):
            for x, character in enumerate(line):
                self.assertEqual(tuple(rows[y][4 * x:4 * x + 4]), lips.COLOURS[character], (x, y))

    def test_a_ragged_map_is_refused(self):
        with self.assertRaises(SystemExit):
            lips.png(["..", "..."])


if __name__ == "__main__":
    unittest.main()
