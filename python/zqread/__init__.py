"""Read spreadsheet documents of the "*BEGIN SPREADSHEETS VERSION=" format."""

from . import _zqread  # noqa: F401
