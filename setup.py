"""Builds the extension zqread._zqread with CMake.

The project's CMake build compiles the module, the host layer and the
extension; the extension and the module (libzqread.so*) are placed in the
package's folder, so the installed package needs nothing from the build tree.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    """The one version of the project, as CMakeLists.txt's project() sets it."""
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*zqread\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if not found:
        raise RuntimeError("no project(zqread VERSION x.y.z) in CMakeLists.txt")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        output = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        # Only what this build puts there goes into the package.
        for stale in output.glob("libzqread.so*"):
            stale.unlink()
        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        jobs = os.environ.get("ZQ_JOBS", str(min(os.cpu_count() or 1, 4)))
        subprocess.run(
            [
                "cmake", "-S", str(ROOT), "-B", str(build),
                "-DCMAKE_BUILD_TYPE=Release",
                "-DZQ_TESTS=OFF", "-DZQ_TOOLS=ON", "-DZQ_PYTHON=ON",
                f"-DPython_EXECUTABLE={sys.executable}",
                f"-DZQ_PYTHON_OUTPUT_DIR={output}",
            ],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", str(build), "--target", "_zqread", "-j", jobs],
            check=True,
        )


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("zqread._zqread")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build/python"}},
)
