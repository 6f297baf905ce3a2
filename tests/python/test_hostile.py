"""Hostile files through both paths, the package and the Pillow plugin: each is read or
refused with an exception of the documented kinds, and never brings the interpreter down
(scripts/test runs this under AddressSanitizer and UndefinedBehaviorSanitizer too).

The files: the library's table of hostile files (written by the build into
PCXFILTER_HOSTILE_DIR), the fuzzing regressions and the fuzzing seed corpus."""

import io
import warnings
from pathlib import Path

import pytest
from PIL import Image

import pcxfilter
import pcxfilter.pillow
from conftest import ROOT

# What the package documents that it raises for a file it cannot read.
PACKAGE_ERRORS = (pcxfilter.Error, MemoryError)
# And the plugin: Pillow's own refusals besides.
PILLOW_ERRORS = (OSError, Image.DecompressionBombError, MemoryError)
OUR_FORMATS = ["PCX", "DCX", "SNAPSHOT"]


def fuzz_files():
    folders = [ROOT / "fuzz" / "regressions", ROOT / "fuzz" / "corpus"]
    return sorted(p for folder in folders for p in folder.iterdir() if p.is_file() and p.suffix != ".md")


def through_the_package(data: bytes, type):
    try:
        document = pcxfilter.open(data, type)
    except PACKAGE_ERRORS:
        return
    for index in range(len(document)):
        try:
            page = document[index]
            page.info
            page.damage
            page.to_numpy()
            page.to_rgb()
            for _ in page.rows():
                pass
        except PACKAGE_ERRORS:
            pass


def through_pillow(data: bytes):
    try:
        with Image.open(io.BytesIO(data), formats=OUR_FORMATS) as image:
            for frame in range(getattr(image, "n_frames", 1)):
                try:
                    image.seek(frame)
                    image.load()
                    image.convert("RGB")
                except PILLOW_ERRORS:
                    pass
    except PILLOW_ERRORS:
        pass


def read_every_way(data: bytes):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pcxfilter.DamageWarning)
        warnings.simplefilter("ignore", pcxfilter.PaletteWarning)
        warnings.simplefilter("ignore", Image.DecompressionBombWarning)
        for type in [None, "pcx", "dcx", "snapshot"]:
            through_the_package(data, type)
        through_pillow(data)


@pytest.fixture(autouse=True, scope="module")
def plugin():
    pcxfilter.pillow.register()


def test_the_hostile_table(hostile_dir):
    files = sorted(hostile_dir.iterdir())
    assert len(files) > 20
    for path in files:
        read_every_way(path.read_bytes())


@pytest.mark.parametrize("path", fuzz_files(), ids=lambda p: p.name)
def test_fuzzing_inputs(path: Path):
    read_every_way(path.read_bytes())


def test_truncations_of_every_length():
    data = (ROOT / "samples" / "two-pages.dcx").read_bytes()
    for length in list(range(0, 300)) + list(range(300, len(data), 97)):
        read_every_way(data[:length])
