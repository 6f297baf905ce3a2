"""Every file of the conformance corpus and of the samples, read through the package, gives
what pcxconvert gives: the same RGB pixels page by page, the same reasons for what it refuses
or finds damaged, and the same fields as its JSON listing."""

import json
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import pcxfilter
from conftest import ROOT, convert_to_ppm, corpus_files, over_white, pcxconvert_reasons


def rendered(page: pcxfilter.Page, values: np.ndarray) -> np.ndarray:
    """The RGB that the delivered values and the palette stand for, by the hosts' rules."""
    if page.mode == "1":
        return np.repeat(np.where(values, 255, 0).astype(np.uint8)[..., None], 3, axis=2)
    if page.mode == "P":
        colours = np.zeros((256, 3), np.uint8)
        colours[: len(page.palette)] = page.palette
        return colours[values]
    if page.mode == "L":
        levels = values * 17 if page.bits_per_pixel == 4 else values
        return np.repeat(levels.astype(np.uint8)[..., None], 3, axis=2)
    if page.mode == "RGBA":
        return over_white(values)
    return values


def read_all(path: Path):
    """Each page's RGB, the reasons given for faults, and the notes of pages without colours."""
    images, reasons, notes = [], [], []
    try:
        document = pcxfilter.open(path)
    except pcxfilter.Error as error:
        return images, [str(error)], []
    for index in range(len(document)):
        try:
            page = document[index]
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                # PPM keeps the colour of an RGBA page alone, without laying it over white.
                images.append(page.to_rgba()[..., :3] if page.mode == "RGBA" else page.to_rgb())
            reasons += [str(w.message) for w in caught if w.category is pcxfilter.DamageWarning]
            notes += [str(w.message) for w in caught if w.category is pcxfilter.PaletteWarning]
        except pcxfilter.Error as error:
            reasons.append(str(error))
    return images, reasons, notes


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: str(p.relative_to(ROOT)))
def test_pages_are_pcxconvert_s(pcxconvert, path):
    status, expected, stderr = convert_to_ppm(pcxconvert, path)
    images, reasons, notes = read_all(path)
    # pcxconvert prints one line a fault or note; the package joins a page's faults with "; ".
    # That PPM drops an alpha is pcxconvert's note on its output: to_rgb() has none by name.
    said = [r for r in pcxconvert_reasons(stderr, path) if "PPM holds no alpha" not in r]
    assert "; ".join(reasons + notes) == "; ".join(said)
    assert len(images) == len(expected)
    for got, want in zip(images, expected):
        np.testing.assert_array_equal(got, want)
    if reasons:
        assert status != 0


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: str(p.relative_to(ROOT)))
def test_values_and_palette_agree_with_rgb(path):
    try:
        document = pcxfilter.open(path)
    except pcxfilter.Error:
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pcxfilter.DamageWarning)
        warnings.simplefilter("ignore", pcxfilter.PaletteWarning)
        for index in range(len(document)):
            try:
                page = document[index]
                values = page.to_numpy()
            except pcxfilter.Error:
                continue
            rgb = page.to_rgb()
            assert values.shape[:2] == (page.height, page.width)
            assert values.shape[2:] == {"RGB": (3,), "RGBA": (4,)}.get(page.mode, ())
            assert values.dtype == (bool if page.mode == "1" else np.uint8)
            assert (page.palette is not None) == (page.mode == "P")
            np.testing.assert_array_equal(rendered(page, values), rgb)
            np.testing.assert_array_equal(np.asarray(page), values)
            np.testing.assert_array_equal(np.concatenate([r[None] for r in page.rows()]), values)
            np.testing.assert_array_equal(np.stack(list(page.rows(rgb=True))), rgb)
            rgba = page.to_rgba()
            if page.mode == "RGBA":
                np.testing.assert_array_equal(rgba, values)
            else:
                np.testing.assert_array_equal(rgba[..., :3], rgb)
                assert (rgba[..., 3] == 255).all()


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: str(p.relative_to(ROOT)))
def test_info_holds_the_json_fields(pcxconvert, path):
    run = subprocess.run(
        [pcxconvert, "--json", "-v", str(path)], capture_output=True, text=True, check=False
    )
    listed = json.loads(run.stdout)["files"][0]
    try:
        document = pcxfilter.open(path)
    except pcxfilter.Error as error:
        assert listed["reason"] == str(error)
        return
    assert listed["type"] == document.type_name
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", pcxfilter.DamageWarning)
        for fields in listed["pages"]:
            page = document[fields["page"] - 1]
            if page.mode is None:
                # Rows this host cannot render are not decoded: what --verbose found in them
                # is not known here.
                for unknown in ("data", "dataEndRow"):
                    del fields[unknown]
                assert {k: v for k, v in page.info.items() if k in fields} == fields
                continue
            if "refused" not in fields:
                page.damage  # decodes the rows, as --verbose does
            assert page.info == fields
