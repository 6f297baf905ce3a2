"""Threads decode at once: eight threads on eight files, or on the pages of one document,
give the arrays one thread gives."""

import io
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

import pcxfilter
from conftest import CORPUS

THREADS = 8


def large_files():
    """Eight files of every kind, large enough that decoding overlaps."""
    rng = np.random.default_rng(5)
    files = []
    for i, mode in enumerate(["1", "L", "P", "RGB"] * 2):
        shape = (900 + 10 * i, 700, 3) if mode == "RGB" else (900 + 10 * i, 700)
        pixels = rng.integers(0, 256, size=shape, dtype=np.uint8) // (1 + 40 * (i % 2))
        image = Image.fromarray(pixels, "RGB" if mode == "RGB" else "L")
        if mode == "1":
            image = image.convert("1")
        elif mode == "P":
            image = image.quantize(64)
        out = io.BytesIO()
        image.save(out, format="PCX")
        files.append(out.getvalue())
    return files


def decode(data):
    page = pcxfilter.open(data)[0]
    return page.to_numpy(), page.to_rgb()


def test_eight_threads_on_eight_files():
    files = large_files()
    alone = [decode(data) for data in files]
    with ThreadPoolExecutor(THREADS) as pool:
        for _ in range(3):
            together = list(pool.map(decode, files))
            for (values, rgb), (values_1, rgb_1) in zip(together, alone):
                np.testing.assert_array_equal(values, values_1)
                np.testing.assert_array_equal(rgb, rgb_1)


def test_eight_threads_on_the_pages_of_one_document():
    path = CORPUS / "gen" / "graphicsmagick-dcx3-pub_bw_runs_70x9_pub_c16_mixed_45x21_pub_rgb_mixed_9x33.dcx"
    document = pcxfilter.open(path)
    alone = [page.to_rgb() for page in document]

    def read(task):
        page = document[task % len(document)]
        if task % 2:
            return task, np.stack(list(page.rows(rgb=True)))
        return task, page.to_rgb()

    with ThreadPoolExecutor(THREADS) as pool:
        for task, rgb in pool.map(read, range(16 * THREADS)):
            np.testing.assert_array_equal(rgb, alone[task % len(document)])


def test_readings_of_one_page_interleaved(monkeypatch):
    monkeypatch.setattr(pcxfilter, "_ROWS_AT_ONCE_BYTES", 1)  # one row at a time
    document = pcxfilter.open(CORPUS / "real" / "allegro_mysha.pcx")
    page = document[0]
    whole = page.to_numpy()
    first, second = page.rows(), page.rows()
    rows_first = [next(first) for _ in range(50)]
    rows_second = list(second)
    rows_first += list(first)
    np.testing.assert_array_equal(np.stack(rows_first), whole)
    np.testing.assert_array_equal(np.stack(rows_second), whole)
