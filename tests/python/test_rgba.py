"""Pages of 4 planes of 8 bits: every page the corpus's reference table holds ImageMagick's
RGBA decode of comes out of to_numpy(), to_rgba() and the Pillow plugin as those very bytes;
to_rgb() is the same page laid over white; a page ImageMagick reads but whose header is
refused here is refused by every route."""

import csv
import hashlib
from collections import defaultdict
from typing import Dict, List, NamedTuple, Optional

import numpy as np
import pytest
from PIL import Image

import pcxfilter
import pcxfilter.pillow
from conftest import CORPUS, over_white


class Reference(NamedTuple):
    page: int
    width: int
    height: int
    rgba_sha: str
    rgb_sha: Optional[str]  # ImageMagick's RGB decode (its alpha dropped), where recorded


def table(name: str) -> List[Dict[str, str]]:
    with open(CORPUS / name, newline="") as listing:
        return list(csv.DictReader(listing, delimiter="\t"))


def references() -> Dict[str, List[Reference]]:
    rows = table("reference.tsv")
    rgb = {r["file"]: r["sha256"] for r in rows if r["decoder"] == "imagemagick"}
    files: Dict[str, List[Reference]] = defaultdict(list)
    for r in rows:
        if r["decoder"] != "imagemagick-rgba":
            continue
        name, _, page = r["file"].partition("#")
        size = int(r["width"]), int(r["height"])
        files[name].append(Reference(int(page or 0), *size, r["sha256"], rgb.get(r["file"])))
    return files


REFERENCES = references()
HOSTILE = {r["file"] for r in table("MANIFEST.tsv") if r["kind"] == "hostile"}
READABLE = sorted(name for name in REFERENCES if name not in HOSTILE)


def sha(pixels: np.ndarray) -> str:
    return hashlib.sha256(np.ascontiguousarray(pixels).tobytes()).hexdigest()


def test_the_table_holds_the_files_it_should():
    # The real files of four planes, and the generated file of every width from 1 to 70.
    assert {"real/kde_dice_rgba.pcx", "real/kde_write_rgba.pcx"} <= set(READABLE)
    short_rows = "real/sail_TALOS-2025-2217.pcx"
    assert short_rows in REFERENCES and short_rows in HOSTILE
    widths = REFERENCES["gen/imagemagick-rgba-widths-1-to-70.dcx"]
    assert [r.width for r in widths] == list(range(1, 71))


@pytest.mark.parametrize("name", READABLE)
def test_pages_are_imagemagick_s(name):
    expected = sorted(REFERENCES[name])
    with pcxfilter.open(CORPUS / name) as document:
        assert len(document) == len(expected)
        for ref in expected:
            page = document[ref.page]
            assert (page.mode, page.bits_per_pixel) == ("RGBA", 32)
            assert (page.width, page.height) == (ref.width, ref.height)
            values = page.to_numpy()
            rgba = page.to_rgba()
            assert values.shape == rgba.shape == (ref.height, ref.width, 4)
            assert sha(values) == ref.rgba_sha, f"page {ref.page}"
            assert sha(rgba) == ref.rgba_sha, f"page {ref.page}"
            if ref.rgb_sha is not None:
                assert sha(rgba[..., :3]) == ref.rgb_sha, f"page {ref.page}"
            rgb = page.to_rgb()
            assert rgb.shape == (ref.height, ref.width, 3)
            np.testing.assert_array_equal(rgb, over_white(rgba))
            np.testing.assert_array_equal(np.stack(list(page.rows(rgba=True))), rgba)
            np.testing.assert_array_equal(np.stack(list(page.rows(rgb=True))), rgb)


def test_the_pages_hold_transparency_to_composite():
    # Without pixels between opaque and transparent, the compositing would go untested.
    with pcxfilter.open(CORPUS / "real/kde_dice_rgba.pcx") as document:
        alpha = document[0].to_rgba()[..., 3]
    assert (alpha == 0).any() and (alpha == 255).any() and ((alpha > 0) & (alpha < 255)).any()


@pytest.mark.parametrize("name", READABLE)
def test_pillow_gives_the_rgba_image(name):
    pcxfilter.pillow.register()
    with Image.open(CORPUS / name) as image:
        for ref in sorted(REFERENCES[name]):
            image.seek(ref.page)
            image.load()
            assert image.mode == "RGBA"
            assert image.size == (ref.width, ref.height)
            assert sha(np.asarray(image)) == ref.rgba_sha, f"page {ref.page}"
            assert hashlib.sha256(image.tobytes()).hexdigest() == ref.rgba_sha


@pytest.mark.parametrize("name", sorted(n for n in REFERENCES if n in HOSTILE))
def test_a_refused_header_is_refused_by_every_route(name):
    # ImageMagick reads rows longer than the header's bytes per line; the filter refuses them.
    with pytest.raises(pcxfilter.Error, match="too short"):
        pcxfilter.open(CORPUS / name)
    pcxfilter.pillow.register()
    with pytest.raises(pcxfilter.Error, match="too short"):
        Image.open(CORPUS / name).load()

