"""The installed package stands on its own: it carries the reader module and
works from any folder, with no part of the source or build tree."""

import os
import subprocess
import sys
from pathlib import Path

import zqread
from conftest import ROOT, fixture


def test_the_package_and_its_module_are_installed_outside_the_source_tree():
    package = Path(zqread.__file__).resolve().parent
    assert ROOT not in package.parents, package
    module = Path(zqread._zqread.module_path()).resolve()
    assert module.parent == package and module.name == "libzqread.so"
    assert (package / "__init__.pyi").is_file() and (package / "py.typed").is_file()


def test_a_fresh_interpreter_in_another_folder_reads_a_document(tmp_path):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZQREAD_LIBRARY")}
    script = (
        "import sys, zqread\n"
        "doc = zqread.open(sys.stdin.buffer)\n"
        "print(doc.sheet_names, doc.sheet('Beta').to_python(), doc.sheet('Beta').to_python(values='text'))\n"
        "print(zqread.read_zqs(sys.argv[1], sheet_name=2, header=None, dtype=str).loc[0, 0])\n"
    )
    data = fixture("cells_three_sheets.zqs").read_bytes()
    (tmp_path / "copy.zqs").write_bytes(data)
    done = subprocess.run([sys.executable, "-c", script, "copy.zqs"], input=data, cwd=tmp_path,
                          env=env, capture_output=True, check=True)
    assert done.stdout.decode().splitlines() == [
        "['Alpha', 'Beta', 'Gamma'] [[10.0, 20.0]] [['10.00', '20.00']]", "30"]


def test_the_package_version_is_the_project_version():
    from importlib.metadata import version
    import re
    project = re.search(r"project\(zqread VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    assert zqread.__version__ == zqread._zqread.__version__ == version("zqread") == project.group(1)
