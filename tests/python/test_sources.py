"""Where the bytes come from does not change what is read: paths, bytes, file objects and
pipes give the same arrays; damage is reported as a warning, in page.damage, or with
strict=True as an error; the limits are pcxconvert's."""

import io
import os
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import pcxfilter
from conftest import CORPUS, SAMPLES

TWO_PAGES = CORPUS / "gen" / "graphicsmagick-dcx3-pub_bw_runs_70x9_pub_c16_mixed_45x21_pub_rgb_mixed_9x33.dcx"
PALETTE_8 = CORPUS / "real" / "allegro_mysha.pcx"


def pages_of(source, **options):
    with pcxfilter.open(source, **options) as document:
        return [(page.mode, page.to_numpy(), page.to_rgb()) for page in document]


def assert_same_pages(got, want):
    assert len(got) == len(want)
    for (mode, values, rgb), (mode_w, values_w, rgb_w) in zip(got, want):
        assert mode == mode_w
        np.testing.assert_array_equal(values, values_w)
        np.testing.assert_array_equal(rgb, rgb_w)


def feed_pipe(data: bytes):
    """The read end of a pipe that a thread fills with `data`."""
    read_fd, write_fd = os.pipe()

    def write():
        with os.fdopen(write_fd, "wb") as out:
            out.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    return os.fdopen(read_fd, "rb"), writer


@pytest.mark.parametrize("path", [TWO_PAGES, PALETTE_8, SAMPLES / "snapshot.snp"], ids=lambda p: p.name)
def test_every_source_gives_the_same_pages(path, tmp_path):
    want = pages_of(path)
    data = path.read_bytes()
    assert_same_pages(pages_of(str(path)), want)
    assert_same_pages(pages_of(os.fsencode(path).decode()), want)
    assert_same_pages(pages_of(data), want)
    assert_same_pages(pages_of(bytearray(data)), want)
    assert_same_pages(pages_of(memoryview(data)), want)
    assert_same_pages(pages_of(io.BytesIO(data)), want)
    with open(path, "rb") as file:
        assert_same_pages(pages_of(file), want)
    pipe, writer = feed_pipe(data)
    with pipe:
        assert_same_pages(pages_of(pipe), want)
    writer.join()
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    filler = threading.Thread(target=fifo.write_bytes, args=(data,))
    filler.start()
    assert_same_pages(pages_of(fifo), want)
    filler.join()


def test_a_file_object_is_read_from_where_it_stands():
    data = PALETTE_8.read_bytes()
    stream = io.BytesIO(b"leading bytes" + data)
    stream.seek(len(b"leading bytes"))
    assert_same_pages(pages_of(stream), pages_of(data))


def test_a_pipe_is_held_to_max_input_size(tmp_path):
    data = PALETTE_8.read_bytes()
    pipe, writer = feed_pipe(data)
    with pipe, pytest.raises(pcxfilter.Error) as raised:
        pcxfilter.open(pipe, max_input_size=1000)
    writer.join()
    assert str(raised.value) == "it cannot seek and holds more than 1000 bytes: raise --max-input-size"
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    filler = threading.Thread(target=lambda: fifo.write_bytes(data) if True else None)
    filler.start()
    with pytest.raises(pcxfilter.Error, match="it cannot seek and holds more than 1000 bytes"):
        pcxfilter.open(fifo, max_input_size=1000)
    filler.join()


def test_document_is_a_sequence_of_pages():
    with pcxfilter.open(TWO_PAGES) as document:
        assert document.type == "dcx" and document.type_name == "DCX"
        assert len(document) == 3
        assert [p.index for p in document] == [0, 1, 2]
        assert document[-1] is document[2]
        assert [p.index for p in document[1:]] == [1, 2]
        assert [p.mode for p in document] == ["1", "P", "RGB"]
        assert [p.bits_per_pixel for p in document] == [1, 8, 24]
        with pytest.raises(IndexError):
            document[3]
    assert document.closed
    with pytest.raises(ValueError):
        document[0].to_numpy()


def test_type_overrides_the_content():
    assert pcxfilter.open(PALETTE_8, type="pcx").type == "pcx"
    with pytest.raises(ValueError):
        pcxfilter.open(PALETTE_8, type="gif")
    # Read as a DCX, the bytes of a PCX header make a page table whose second entry points
    # past the end of the file.
    document = pcxfilter.open(PALETTE_8, type="dcx")
    assert len(document) == 2
    with pytest.raises(pcxfilter.Error, match="^page 2: the page starts at byte .* past the end"):
        document[1]


def test_what_is_not_ours_is_refused(tmp_path):
    with pytest.raises(pcxfilter.Error) as raised:
        pcxfilter.open(b"GIF89a and more")
    assert str(raised.value) == "not a PCX, DCX or Snapshot file"
    assert isinstance(raised.value, OSError)
    with pytest.raises(pcxfilter.Error, match="cannot open"):
        pcxfilter.open(tmp_path / "missing.pcx")
    with pytest.raises(TypeError):
        pcxfilter.open(12)
    with pytest.raises(TypeError):
        pcxfilter.open(io.StringIO("text"))


def truncated(path: Path, keep: float) -> bytes:
    data = path.read_bytes()
    return data[: int(len(data) * keep)]


def test_a_damaged_page_warns_and_keeps_its_padded_rows():
    data = truncated(CORPUS / "real" / "allegro_mask.pcx", 0.7)  # 24-bit: no palette to lose
    document = pcxfilter.open(data)
    page = document[0]
    with pytest.warns(pcxfilter.DamageWarning) as caught:
        values = page.to_numpy()
    assert values.shape == (page.height, page.width, 3)
    message = str(caught[0].message)
    assert message.startswith("page 1: the data end at row ") and message.endswith(f" of {page.height}")
    assert page.damage == message
    row = int(message.split()[7])
    # Rows past the end of the data hold the filter's padding, 0xFF.
    assert (values[row:] == 0xFF).all()
    assert page.info["dataEndRow"] == row
    with pytest.raises(pcxfilter.Error, match=message):
        pcxfilter.open(data, strict=True)[0].to_numpy()


def test_damage_is_known_without_asking_for_pixels():
    page = pcxfilter.open(truncated(PALETTE_8, 0.5))[0]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        damage = page.damage
    assert damage.startswith("page 1: the data end at row ")
    assert damage.endswith("; page 1: no palette colours received: written as grey levels")
    assert page.mode == "L" and page.palette is None
    assert pcxfilter.open(PALETTE_8)[0].damage is None


def test_a_page_without_colours_is_grey_with_a_note():
    data = bytearray(PALETTE_8.read_bytes())
    data[-769] = 0  # no longer the mark of the colours that follow
    page = pcxfilter.open(bytes(data))[0]
    assert page.mode == "L" and page.palette is None
    with pytest.warns(pcxfilter.PaletteWarning) as caught:
        values = page.to_numpy()
    assert str(caught[0].message) == "page 1: no palette colours received: written as grey levels"
    assert page.damage is None
    with pytest.warns(pcxfilter.PaletteWarning):
        rgb = page.to_rgb()
    np.testing.assert_array_equal(rgb, np.repeat(values[..., None], 3, axis=2))
    with pytest.warns(pcxfilter.PaletteWarning):
        pcxfilter.open(bytes(data), strict=True)[0].to_numpy()  # a note, not damage


def test_the_size_guard_is_pcxconvert_s():
    page = pcxfilter.open(PALETTE_8, max_pixels=1000)[0]
    assert (page.width, page.height) == (320, 200)
    with pytest.raises(pcxfilter.Error) as raised:
        page.to_numpy()
    assert str(raised.value) == "page 1: 320 x 200 pixels is more than --max-pixels 1000"
    assert page.info["refused"] == "320 x 200 pixels is more than --max-pixels 1000"
    assert pcxfilter.open(PALETTE_8, max_pixels=0)[0].to_numpy().shape == (200, 320)
    # A small file that announces a huge image is refused before a row is decoded.
    header = bytearray(PALETTE_8.read_bytes()[:128])
    header[8:12] = (30000).to_bytes(2, "little") + (30000).to_bytes(2, "little")
    header[66:68] = (30002).to_bytes(2, "little")  # bytes per line
    with pytest.raises(pcxfilter.Error, match="^page 1: truncated: "):
        pcxfilter.open(bytes(header) + bytes(100))[0].to_numpy()


def test_a_refused_header_names_its_field():
    data = bytearray(PALETTE_8.read_bytes())
    data[65] = 5  # planes
    with pytest.raises(pcxfilter.Error) as raised:
        pcxfilter.open(bytes(data))
    assert str(raised.value) == "planes 5: at most 4"
