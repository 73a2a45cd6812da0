"""Install hints for the optional features: pip commands that work from a wheel
as well as from a clone, naming the extra's own requirements."""

import sys
from importlib import metadata

import pytest

from tessomat import extras


@pytest.mark.parametrize("extra, package", [("video", "imageio-ffmpeg"),
                                            ("distributed", "dask[distributed]")])
def test_hint_names_the_extras_requirements(extra, package):
    hint = extras.install_hint(extra)
    assert hint.startswith("pip install '")
    assert f"'{package}" in hint
    assert "tessomat[" not in hint


def test_requirements_follow_the_markers(monkeypatch):
    declared = ['numpy<3,>=1.23', 'imageio<3,>=2.31; extra == "video"',
                "dask[distributed]>=2024.1; extra == 'distributed'",
                'pytest>=8; extra == "test" and python_version >= "3.8"']
    monkeypatch.setattr(metadata, "requires", lambda name: declared)
    assert extras.requirements("video") == ["imageio<3,>=2.31"]
    assert extras.requirements("test") == ["pytest>=8"]
    assert extras.requirements("notebook") == []


def test_without_metadata_the_hint_names_the_source_folder(monkeypatch):
    def missing(name):
        raise metadata.PackageNotFoundError(name)
    monkeypatch.setattr(metadata, "requires", missing)
    assert extras.install_hint("video") == "pip install '.[video]' in tessomat's source folder"


def test_the_viewer_without_anywidget_says_what_to_install(monkeypatch):
    monkeypatch.setitem(sys.modules, "anywidget", None)
    monkeypatch.delitem(sys.modules, "tessomat.notebook.viewer", raising=False)
    with pytest.raises(ImportError, match="the live viewer needs anywidget: pip install 'anywidget"):
        import tessomat.notebook.viewer  # noqa: F401
