"""The Pillow plugin: files Pillow writes read back through it with the same mode, size and
pixels; DCX pages through seek; Pillow's conventions kept; other formats untouched."""

import gc
import io
import warnings
import numpy as np
import pytest
from PIL import Image, PcxImagePlugin

import pcxfilter
import pcxfilter.pillow
from conftest import CORPUS, SAMPLES, corpus_files

DCX_SIGNATURE = (987654321).to_bytes(4, "little")


@pytest.fixture(autouse=True, scope="module")
def plugin():
    pcxfilter.pillow.register()


def pillow_image(mode: str, width: int, height: int, seed: int) -> Image.Image:
    """Noise with long flat stretches, so that runs of every length occur."""
    rng = np.random.default_rng(seed)
    shape = (height, width, 3) if mode == "RGB" else (height, width)
    top = 2 if mode == "1" else 256
    pixels = rng.integers(0, top, size=shape, dtype=np.uint8)
    flat = rng.random(height) < 0.5
    pixels[flat] = pixels[flat][:, :1]
    if mode == "1":
        return Image.fromarray(pixels.astype(bool))
    image = Image.fromarray(pixels, "RGB" if mode == "RGB" else "L")
    if mode == "P":
        image = Image.frombytes("P", image.size, image.tobytes())
        image.putpalette(rng.integers(0, 256, size=768, dtype=np.uint8).tobytes())
    return image


def written_by_pillow(image: Image.Image) -> bytes:
    out = io.BytesIO()
    image.save(out, format="PCX")
    return out.getvalue()


def assert_same_image(got: Image.Image, want: Image.Image):
    assert got.mode == want.mode
    assert got.size == want.size
    assert got.tobytes() == want.tobytes()
    if want.mode == "P":
        assert got.convert("RGB").tobytes() == want.convert("RGB").tobytes()


SIZES = [(3, 5), (511, 7), (1, 9), (640, 3)]


# Pillow writes a one pixel wide RGB file short: test_pillow_s_one_pixel_wide_rgb_is_short.
ROUND_TRIPS = [
    (mode, size)
    for mode in ["1", "L", "P", "RGB"]
    for size in SIZES
    if not (mode == "RGB" and size[0] == 1)
]


@pytest.mark.parametrize("mode, size", ROUND_TRIPS, ids=[f"{m}-{w}x{h}" for m, (w, h) in ROUND_TRIPS])
def test_what_pillow_writes_reads_back(mode, size, tmp_path):
    original = pillow_image(mode, *size, seed=size[0] * 7 + size[1])
    data = written_by_pillow(original)
    with Image.open(io.BytesIO(data)) as image:
        assert isinstance(image, pcxfilter.pillow.PcxImageFile)
        assert image.format == "PCX"
        assert_same_image(image, original)
    path = tmp_path / "image.pcx"
    path.write_bytes(data)
    with Image.open(path) as image:
        assert_same_image(image, original)


@pytest.mark.parametrize("mode", ["1", "L", "P", "RGB"])
def test_pixels_shared_or_copied_read_alike(mode, monkeypatch):
    original = pillow_image(mode, 29, 13, seed=4)
    data = written_by_pillow(original)
    with Image.open(io.BytesIO(data)) as shared:
        assert_same_image(shared, original)
        # The decoded rows are Pillow's image memory until the image is changed.
        shared.putpixel((0, 0), 0 if mode != "RGB" else (1, 2, 3))
        assert shared.getpixel((0, 0)) == (0 if mode != "RGB" else (1, 2, 3))

    def unavailable(*args):
        raise AttributeError("map_buffer")

    # A Pillow that cannot share a buffer gets the rows copied in.
    monkeypatch.setattr(Image.core, "map_buffer", unavailable)
    with Image.open(io.BytesIO(data)) as copied:
        assert_same_image(copied, original)


def test_pillow_s_one_pixel_wide_rgb_is_short():
    # Pillow pads the one byte of each plane's row to two but encodes four bytes a row, not
    # six: its own reader refuses the file as truncated. It is read as a damaged page.
    data = written_by_pillow(pillow_image("RGB", 1, 9, seed=1))
    with pytest.raises(OSError, match="truncated"):
        PcxImagePlugin.PcxImageFile(io.BytesIO(data)).load()
    with Image.open(io.BytesIO(data)) as image:
        with pytest.warns(pcxfilter.DamageWarning, match="the data end at row 7 of 9"):
            image.load()
        assert image.mode == "RGB" and image.size == (1, 9)


@pytest.mark.parametrize("mode", ["L", "RGB"])
def test_runs_across_pillow_s_block_size(mode):
    # Pillow encodes into blocks of ImageFile.MAXBLOCK bytes: an image of several blocks with
    # long runs has runs that end one block and begin the next.
    width = 3001
    original = pillow_image(mode, width, 200, seed=11)
    data = written_by_pillow(original)
    assert len(data) > 2 * 65536
    with Image.open(io.BytesIO(data)) as image:
        assert_same_image(image, original)


def dcx_of(pages):
    """A DCX file of PCX files: the signature, the page table ended by 0, the pages."""
    table_size = 4 * (len(pages) + 2)
    offsets, at = [], table_size
    for page in pages:
        offsets.append(at)
        at += len(page)
    table = DCX_SIGNATURE + b"".join(o.to_bytes(4, "little") for o in offsets) + bytes(4)
    return table + b"".join(pages)


@pytest.mark.parametrize("mode", ["1", "P"])
def test_dcx_pages_through_seek(mode):
    originals = [pillow_image(mode, 37 + 10 * i, 11 + i, seed=i) for i in range(3)]
    data = dcx_of([written_by_pillow(o) for o in originals])
    with Image.open(io.BytesIO(data)) as image:
        assert image.format == "DCX" and image.format_description == "Intel DCX"
        assert image.get_format_mimetype() == "image/x-dcx"
        assert image.n_frames == 3 and image.is_animated
        for frame in [0, 2, 1, 0]:
            image.seek(frame)
            assert image.tell() == frame
            assert_same_image(image, originals[frame])
        with pytest.raises(EOFError):
            image.seek(3)


def test_pillow_s_conventions(tmp_path):
    with Image.open(CORPUS / "real" / "allegro_mysha.pcx") as image:
        assert image.format == "PCX" and image.format_description == "Paintbrush"
        assert image.get_format_mimetype() == "image/x-pcx"
        assert image.info["dpi"] == (
            pcxfilter.open(CORPUS / "real" / "allegro_mysha.pcx")[0].dpi
        )
        assert image.n_frames == 1 and not image.is_animated
    with Image.open(SAMPLES / "snapshot.snp") as image:
        assert image.format == "SNAPSHOT"
        assert image.get_format_mimetype() == "image/x-ami-pro-snapshot"
        assert "dpi" not in image.info
        rgb = pcxfilter.open(SAMPLES / "snapshot.snp")[0].to_rgb()
        assert np.array_equal(np.asarray(image.convert("RGB")), rgb)
    # Pillow still writes PCX, and reads other formats through its own plugins.
    image = pillow_image("P", 5, 4, seed=3)
    image.save(tmp_path / "written.pcx")
    image.save(tmp_path / "written.png")
    image.save(tmp_path / "written.bmp")
    with Image.open(tmp_path / "written.pcx") as back:
        assert_same_image(back, image)
    for name, format in [("written.png", "PNG"), ("written.bmp", "BMP")]:
        with Image.open(tmp_path / name) as other:
            assert other.format == format
            assert_same_image(other, image)


def test_a_page_with_alpha_is_rgba():
    path = CORPUS / "real" / "kde_dice_rgba.pcx"
    page = pcxfilter.open(path)[0]
    assert page.mode == "RGBA" and page.bits_per_pixel == 32
    with Image.open(path) as image:
        assert image.mode == "RGBA"
        np.testing.assert_array_equal(np.asarray(image), page.to_numpy())


def test_modes_are_the_ones_pillow_chooses():
    for path in corpus_files():
        if path.suffix.lower() != ".pcx":
            continue
        try:
            with PcxImagePlugin.PcxImageFile(str(path)) as own:
                own_mode = own.mode
                own.load()
        except (OSError, SyntaxError, ValueError):
            continue  # a file Pillow's own reader cannot read
        if own_mode == "RGBA":
            continue
        with Image.open(path) as image:
            assert image.mode == own_mode, path


def test_decoding_waits_for_load():
    data = (CORPUS / "real" / "allegro_mask.pcx").read_bytes()
    damaged = data[: len(data) // 2]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        image = Image.open(io.BytesIO(damaged))
    assert image.size == (420, 300)
    with pytest.warns(pcxfilter.DamageWarning, match="the data end at row"):
        image.load()


def test_no_file_is_left_open():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for path in [CORPUS / "real" / "allegro_mysha.pcx", SAMPLES / "two-pages.dcx"]:
            with Image.open(path) as image:
                image.load()
                if image.n_frames > 1:
                    image.seek(1)
                    image.load()
            image = Image.open(path)
            image.load()
            image.close()
            del image
            gc.collect()


def test_pillow_s_decompression_bomb_limit(monkeypatch):
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 1000)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(CORPUS / "real" / "allegro_mysha.pcx")
