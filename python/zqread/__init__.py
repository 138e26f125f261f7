"""Read spreadsheet documents of the "*BEGIN SPREADSHEETS VERSION=" text format.

    import zqread
    with zqread.open("accounts.zqs") as doc:
        print(doc.sheet_names)
        rows = doc.sheet("Orders").to_python()
        frame = zqread.read_zqs("accounts.zqs", sheet_name="Orders")

``zqread.open`` gives a ``Document``; its ``Sheet`` objects stream their
records (``records()``, ``cells()``: each ``Cell`` has its display text and
its stored value, ``Cell.value``) or give the whole grid of stored values
(``to_python()``, ``to_pandas()``; ``values="text"`` for the display texts).
Errors are ``zqread.Error`` subclasses.
"""

import os as _os

from . import _zqread
from ._document import Document, Sheet, open
from ._document import DEFAULT_MAX_MEMORY
from ._errors import BY_KIND as _BY_KIND
from ._errors import Error, ReadWarning
from ._frames import read_zqs
from ._sniff import SNIFF_BYTES, Sniff, sniff

Anchor = _zqread.Anchor
Border = _zqread.Border
Borders = _zqread.Borders
Cell = _zqread.Cell
Extent = _zqread.Extent
Font = _zqread.Font
GraphicObject = _zqread.GraphicObject
Link = _zqread.Link
Shading = _zqread.Shading
SheetHeader = _zqread.SheetHeader
SheetOption = _zqread.SheetOption
RecordIterator = _zqread.RecordIterator
RowStream = _zqread.RowStream

# One class per error kind of the host layer ("not-this-format" gives
# NotThisFormatError), each a zqread.Error.
_ERROR_NAMES = []
for _cls in _BY_KIND.values():
    globals()[_cls.__name__] = _cls
    _ERROR_NAMES.append(_cls.__name__)
del _cls

__version__ = _zqread.__version__

__all__ = [
    "open", "read_zqs", "sniff", "Sniff", "SNIFF_BYTES", "Document", "Sheet", "RecordIterator",
    "RowStream",
    "Cell", "GraphicObject", "SheetHeader", "SheetOption", "Extent",
    "Font", "Border", "Borders", "Shading", "Anchor", "Link",
    "Error", "ReadWarning", "DEFAULT_MAX_MEMORY",
] + _ERROR_NAMES


def _module_path():
    """The reader module: ZQREAD_LIBRARY, else the one installed beside the
    extension."""
    chosen = _os.environ.get("ZQREAD_LIBRARY")
    if chosen:
        return chosen
    here = _os.path.dirname(_os.path.abspath(__file__))
    module = _os.path.join(here, "libzqread.so")
    if not _os.path.isfile(module):
        raise ImportError("zqread: the reader module libzqread.so is missing from " + here)
    return module


_zqread.load_module(_module_path())

# The public names belong to the package, whichever module defines them.
for _name in __all__:
    _value = globals()[_name]
    if getattr(_value, "__module__", "").startswith("zqread."):
        try:
            _value.__module__ = "zqread"
        except (AttributeError, TypeError):
            pass
del _name, _value
