"""Pages written to files by the package are pcxconvert's files: the same netpbm bytes, the
same PNG pixels; nothing is left behind when a page cannot be written."""

import re
import subprocess

import numpy as np
import pytest
from PIL import Image

import pcxfilter
from pcxfilter import _binding
from conftest import CORPUS, SAMPLES

DCX = CORPUS / "gen" / "graphicsmagick-dcx3-pub_bw_runs_70x9_pub_c16_mixed_45x21_pub_rgb_mixed_9x33.dcx"


@pytest.mark.parametrize("format", ["pnm", "pam", "png"])
def test_pages_written_as_pcxconvert_writes_them(pcxconvert, format, tmp_path):
    ours = pcxfilter.convert(DCX, tmp_path / f"ours-%d.{format}")
    subprocess.run(
        [pcxconvert, "-q", "-o", str(tmp_path / f"theirs-%d.{format}"), str(DCX)], check=True
    )
    assert ours == [str(tmp_path / f"ours-{n}.{format}") for n in (1, 2, 3)]
    for n in (1, 2, 3):
        mine = (tmp_path / f"ours-{n}.{format}").read_bytes()
        theirs = (tmp_path / f"theirs-{n}.{format}").read_bytes()
        if format == "png":
            with Image.open(tmp_path / f"ours-{n}.png") as a, Image.open(tmp_path / f"theirs-{n}.png") as b:
                assert a.mode == b.mode and a.tobytes() == b.tobytes()
        else:
            assert mine == theirs


@pytest.mark.parametrize("format", ["png", "pnm", "pam", "pbm"])
def test_a_page_encoded_in_memory_is_the_file_written(format, tmp_path):
    """The bytes the binding answers for a page are those it writes into a file (a refusal
    the same), and a cut page's damage comes with them."""
    data = (CORPUS / "real" / "allegro_mask.pcx").read_bytes()
    sources = [DCX.read_bytes(), data[: len(data) // 2]]
    for number, source in enumerate(sources):
        core = _binding.Document.from_bytes(pcxfilter._library(), source, None, 0, 1 << 30)
        for index in range(core.page_count):
            path = tmp_path / f"{number}-{index}.{format}"
            try:
                damage = core.write(index, str(path), format, None, 1, False, None)
            except pcxfilter.Error as refusal:
                with pytest.raises(pcxfilter.Error, match=re.escape(str(refusal))):
                    core.encode(index, format, None, 1, None)
                continue
            encoded, encoded_damage = core.encode(index, format, None, 1, None)
            assert encoded_damage == damage and (damage is not None) == (number == 1)
            assert encoded == path.read_bytes()
    with pytest.raises(pcxfilter.Error, match="document"):
        core.encode(0, "pdf", None, 1, None)


def test_save_and_its_choices(tmp_path):
    page = pcxfilter.open(SAMPLES / "rgb.pcx")[0]
    page.save(tmp_path / "page.data", "ppm")
    with Image.open(tmp_path / "page.data") as image:
        assert np.array_equal(np.asarray(image), page.to_rgb())
    with pytest.raises(pcxfilter.Error, match="cannot tell the format"):
        page.save(tmp_path / "page.data")
    with pytest.raises(ValueError):
        page.save(tmp_path / "page.png", "gif")
    with pytest.raises(pcxfilter.Error):
        page.save(tmp_path / "page.pbm")  # an RGB page does not fit one bit
    with pytest.raises(pcxfilter.Error, match="several pages"):
        pcxfilter.convert(DCX, tmp_path / "all.png")
    assert pcxfilter.convert(DCX, tmp_path / "second.png", pages=[2]) == [str(tmp_path / "second.png")]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["page.data", "second.png"]


def test_a_damaged_page_is_written_with_its_warning(tmp_path):
    data = (CORPUS / "real" / "allegro_mask.pcx").read_bytes()
    (tmp_path / "cut.pcx").write_bytes(data[: len(data) // 2])
    with pytest.warns(pcxfilter.DamageWarning, match="the data end at row"):
        pcxfilter.convert(tmp_path / "cut.pcx", tmp_path / "cut.png")
    assert (tmp_path / "cut.png").exists()
    with pytest.raises(pcxfilter.Error, match="the data end at row"):
        pcxfilter.convert(tmp_path / "cut.pcx", tmp_path / "strict.png", strict=True)


def test_a_png_records_the_resolution_pcxconvert_records(pcxconvert, tmp_path):
    source = CORPUS / "real" / "allegro_mysha.pcx"  # 300 dpi in its header
    for name, dpi, flags in [("header", None, []), ("chosen", (204, 196), ["--dpi", "204x196"])]:
        pcxfilter.convert(source, tmp_path / f"ours-{name}.png", dpi=dpi)
        subprocess.run(
            [pcxconvert, "-q", *flags, "-o", str(tmp_path / f"theirs-{name}.png"), str(source)], check=True
        )
        assert (tmp_path / f"ours-{name}.png").read_bytes() == (tmp_path / f"theirs-{name}.png").read_bytes()
