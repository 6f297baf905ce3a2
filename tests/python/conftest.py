"""What the tests of the Python package share: the repository's files, pcxconvert to compare
with, and the hostile files written by the build.

scripts/test installs the package into a temporary folder and runs these tests against it,
with PCXCONVERT naming the converter and PCXFILTER_HOSTILE_DIR the folder of hostile files.
"""

import os
import subprocess
from pathlib import Path
from typing import List, Tuple

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]
CORPUS = ROOT / "tests" / "corpus"
SAMPLES = ROOT / "samples"
IMAGE_SUFFIXES = {".pcx", ".dcx", ".snp", ".sam"}


def image_files(folder: Path) -> List[Path]:
    return sorted(p for p in folder.rglob("*") if p.suffix.lower() in IMAGE_SUFFIXES)


def corpus_files() -> List[Path]:
    return image_files(CORPUS) + image_files(SAMPLES)


@pytest.fixture(scope="session")
def pcxconvert() -> str:
    path = os.environ.get("PCXCONVERT")
    if not path:
        pytest.skip("PCXCONVERT names no pcxconvert to compare with (scripts/test sets it)")
    return path


@pytest.fixture(scope="session")
def hostile_dir() -> Path:
    path = os.environ.get("PCXFILTER_HOSTILE_DIR")
    if not path:
        pytest.skip("PCXFILTER_HOSTILE_DIR names no folder of hostile files (scripts/test sets it)")
    return Path(path)


def over_white(rgba: np.ndarray) -> np.ndarray:
    """RGBA laid over white: each channel c * a / 255 + 255 - a, to the nearest whole value."""
    colour = rgba[..., :3].astype(np.float64)
    alpha = rgba[..., 3:].astype(np.float64)
    return np.floor(colour * alpha / 255 + (255 - alpha) + 0.5).astype(np.uint8)


def read_ppm_stream(data: bytes) -> List[np.ndarray]:
    """The P6 images of a netpbm stream, one after another."""
    images = []
    at = 0
    while at < len(data):
        fields: List[bytes] = []
        while len(fields) < 4:
            while data[at : at + 1].isspace():
                at += 1
            end = at
            while not data[end : end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        at += 1  # the one white-space byte before the pixels
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        width, height = int(fields[1]), int(fields[2])
        size = width * height * 3
        images.append(np.frombuffer(data[at : at + size], np.uint8).reshape(height, width, 3))
        at += size
    return images


def convert_to_ppm(pcxconvert: str, path: Path) -> Tuple[int, List[np.ndarray], str]:
    """pcxconvert's exit status, its pages as RGB, and what it said on standard error."""
    run = subprocess.run(
        [pcxconvert, "-q", "--format", "ppm", "-o", "-", str(path)], capture_output=True
    )
    return run.returncode, read_ppm_stream(run.stdout), run.stderr.decode()


def pcxconvert_reasons(stderr: str, path: Path) -> List[str]:
    """The reasons of pcxconvert's lines "pcxconvert: FILE: reason"."""
    prefix = f"pcxconvert: {path}: "
    return [line[len(prefix) :] for line in stderr.splitlines() if line.startswith(prefix)]
