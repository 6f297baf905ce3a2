"""Documents written by the package are pcxconvert's documents: every chosen page of an input
in one PDF or TIFF, byte for byte the file pcxconvert writes for the same input, pages and
resolution; a damaged page goes in as delivered and is reported; a refused page leaves no file."""

import struct
import subprocess
import warnings
from pathlib import Path

import pytest
from PIL import Image

import pcxfilter
from conftest import CORPUS, SAMPLES, corpus_files

DCX = CORPUS / "gen" / "graphicsmagick-dcx3-pub_bw_runs_70x9_pub_c16_mixed_45x21_pub_rgb_mixed_9x33.dcx"


def page_count(path: Path) -> int:
    if path.suffix == ".pdf":
        info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True)
        return int(next(l for l in info.stdout.splitlines() if l.startswith("Pages:")).split()[1])
    with Image.open(path) as image:
        return image.n_frames


@pytest.mark.parametrize("extension", [".pdf", ".tif"])
def test_every_file_gives_pcxconvert_s_document(pcxconvert, extension, tmp_path):
    documents = 0
    for source in corpus_files():
        ours, theirs = tmp_path / f"ours{extension}", tmp_path / f"theirs{extension}"
        run = subprocess.run(
            [pcxconvert, "-q", "--no-sync", "-o", str(theirs), str(source)], capture_output=True
        )
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                pcxfilter.convert(source, ours, sync=False)
                refused = None
            except pcxfilter.Error as error:
                refused = str(error)
        damaged = [w for w in caught if w.category is pcxfilter.DamageWarning]
        if not theirs.exists():
            # pcxconvert refuses the file, or one of its pages: no document, from either.
            assert run.returncode == 1 and refused and not ours.exists(), source
            continue
        assert refused is None and (run.returncode == 1) == bool(damaged), source
        assert ours.read_bytes() == theirs.read_bytes(), source
        with pcxfilter.open(source) as document:
            assert page_count(ours) == len(document), source
        documents += 1
        ours.unlink()
        theirs.unlink()
    assert documents > 50  # the test saw the corpus


@pytest.mark.parametrize("format", ["pdf", "tiff", "tif"])
def test_pages_dpi_and_format_as_pcxconvert_s(pcxconvert, format, tmp_path):
    ours = pcxfilter.convert(DCX, tmp_path / "ours.doc", format, pages=[1, 3], dpi=(204, 196))
    subprocess.run(
        [pcxconvert, "-q", "--format", format, "--pages", "1,3", "--dpi", "204x196",
         "-o", str(tmp_path / "theirs.doc"), str(DCX)],
        check=True,
    )
    assert ours == [str(tmp_path / "ours.doc")]
    assert (tmp_path / "ours.doc").read_bytes() == (tmp_path / "theirs.doc").read_bytes()


@pytest.mark.parametrize("extension", [".pdf", ".tiff"])
def test_a_pattern_and_save_give_one_document_a_page(pcxconvert, extension, tmp_path):
    written = pcxfilter.convert(DCX, tmp_path / f"page-%d{extension}")
    assert written == [str(tmp_path / f"page-{n}{extension}") for n in (1, 2, 3)]
    pcxfilter.open(DCX)[1].save(tmp_path / f"saved{extension}", dpi=300)
    subprocess.run(
        [pcxconvert, "-q", "--pages", "2", "--dpi", "300", "-o", str(tmp_path / f"theirs{extension}"),
         str(DCX)],
        check=True,
    )
    assert (tmp_path / f"saved{extension}").read_bytes() == (tmp_path / f"theirs{extension}").read_bytes()
    for path in written:
        assert page_count(Path(path)) == 1
    if extension == ".tiff":
        with Image.open(written[1]) as image:
            assert image.size == (45, 21) and image.info["dpi"] == (72, 72)
    with pytest.raises(ValueError, match="dpi"):
        pcxfilter.convert(DCX, tmp_path / f"bad{extension}", dpi=0)
    assert not (tmp_path / f"bad{extension}").exists()


def test_a_damaged_page_is_written_and_reported(pcxconvert, tmp_path):
    data = (CORPUS / "real" / "allegro_mask.pcx").read_bytes()
    (tmp_path / "cut.pcx").write_bytes(data[: len(data) // 2])
    with pytest.warns(pcxfilter.DamageWarning, match="the data end at row"):
        pcxfilter.convert(tmp_path / "cut.pcx", tmp_path / "ours.pdf")
    run = subprocess.run([pcxconvert, "-q", "-o", str(tmp_path / "theirs.pdf"), str(tmp_path / "cut.pcx")])
    assert run.returncode == 1
    assert (tmp_path / "ours.pdf").read_bytes() == (tmp_path / "theirs.pdf").read_bytes()
    with pytest.raises(pcxfilter.Error, match="the data end at row"):
        pcxfilter.convert(tmp_path / "cut.pcx", tmp_path / "strict.tif", strict=True)
    assert page_count(tmp_path / "strict.tif") == 1  # written, then reported


def test_a_refused_page_leaves_no_document(tmp_path):
    data = bytearray(DCX.read_bytes())
    second = struct.unpack_from("<I", data, 8)[0]
    data[second + 66 : second + 68] = b"\0\0"  # bytes per line 0
    (tmp_path / "bad.dcx").write_bytes(bytes(data))
    with pytest.raises(pcxfilter.Error, match="page 2: bytes per line 0"):
        pcxfilter.convert(tmp_path / "bad.dcx", tmp_path / "bad.pdf")
    assert pcxfilter.convert(tmp_path / "bad.dcx", tmp_path / "first.tif", pages=[1])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bad.dcx", "first.tif"]


def test_an_image_format_still_needs_a_page_number(tmp_path):
    with pytest.raises(pcxfilter.Error, match="or write a document"):
        pcxfilter.convert(SAMPLES / "rgb.pcx", tmp_path / "x.png", pages=[1, 1])
    with pytest.raises(ValueError, match="pdf, tiff"):
        pcxfilter.convert(DCX, tmp_path / "x.pdf", "gif")
