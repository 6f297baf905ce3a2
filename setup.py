"""Builds the Python package pcxfilter: the extension module and the filter library it loads.

Both are built by the project's own CMake rules (driven from here), so the library inside the
package is made exactly as the shipped one: the same sources, the same per-file instruction-set
flags, the same export list. Nothing is downloaded: CMake, Ninja, a C++ compiler, pybind11 and
numpy come from the system (scripts/install-deps).
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).parent.resolve()
FILTER_NAME = "libpcxfilter.so.1"


def version():
    header = (ROOT / "interface" / "pcxfilter.h").read_text()
    parts = [
        re.search(rf"#define PCXFILTER_VERSION_{part} (\d+)", header).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")
    ]
    return ".".join(parts)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    """Configures and builds the targets _binding and pcxfilter, then puts both into the
    package's folder."""

    def build_extension(self, ext):
        # Compilers and flags come from the environment, as CMake takes them (CC, CXX, CFLAGS,
        # CXXFLAGS, LDFLAGS): a sanitizer build gets a build folder of its own.
        settings = "\0".join(
            [sys.executable] + [os.environ.get(v, "") for v in ("CC", "CXX", "CFLAGS", "CXXFLAGS", "LDFLAGS")]
        )
        key = hashlib.sha256(settings.encode()).hexdigest()[:12]
        build_dir = Path(self.build_temp).resolve() / f"cmake-{key}"
        build_dir.mkdir(parents=True, exist_ok=True)
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=Release",
             "-DPCXFILTER_PYTHON=ON",
             "-DPCXFILTER_TESTS=OFF",
             "-DPCXFILTER_BENCH=OFF",
             "-DPCXFILTER_PIXBUF_LOADER=OFF",
             f"-DPython_EXECUTABLE={sys.executable}"],
            check=True,
        )
        jobs = os.environ.get("PCXFILTER_BUILD_JOBS", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "_binding", "pcxfilter", "-j", jobs],
            check=True,
        )
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        module = next((build_dir / "python" / "binding").glob("_binding*.so"))
        shutil.copyfile(module, target)
        shutil.copyfile((build_dir / FILTER_NAME).resolve(), target.parent / FILTER_NAME)


setup(
    version=version(),
    ext_modules=[CMakeExtension("pcxfilter._binding")],
    cmdclass={"build_ext": BuildWithCMake},
    # The CMake trees stay out of build/, the project's own build folder.
    options={"build": {"build_base": "build-python"}, "egg_info": {"egg_base": "build-python"}},
)
