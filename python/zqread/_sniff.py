"""Recognising the format by its first bytes, without opening a document."""

import os

from . import _zqread


class Sniff:
    """What a file's first bytes say: ``bool(result)`` is true for a document
    the reader opens.

    verdict
        ``"document"``, ``"too-short"`` (every byte given agrees, more are
        needed: 45 decide), ``"not-this-format"`` or ``"unknown-version"``.
    version
        The version's three digits (``"441"``), when the signature is there.
    version_code
        The reader's code for the version (0, 2, 3 or 4) of a document, else -1.
    encoding
        The encoding name from the first line of a document, else ``""``.
    """

    __slots__ = ("verdict", "version", "version_code", "encoding")

    def __init__(self, verdict, version, version_code, encoding):
        self.verdict = verdict
        self.version = version
        self.version_code = version_code
        self.encoding = encoding

    def __bool__(self):
        return self.verdict == "document"

    def __eq__(self, other):
        return isinstance(other, Sniff) and all(
            getattr(self, name) == getattr(other, name) for name in self.__slots__)

    __hash__ = None

    def __repr__(self):
        return "Sniff(verdict=%r, version=%r, version_code=%r, encoding=%r)" % (
            self.verdict, self.version, self.version_code, self.encoding)


#: The bytes that always suffice: the head and the rest of the first line.
SNIFF_BYTES = _zqread.SNIFF_BYTES


def sniff(source):
    """Whether ``source`` is a document of this format, and of which version.

    source
        The first bytes of a file (``bytes``, ``bytearray``, ``memoryview``;
        only the first ``SNIFF_BYTES`` are looked at), or a path (``str`` or
        ``os.PathLike``), whose first bytes are read. A file shorter than the
        decision needs is ``"not-this-format"``; bytes that are may be
        ``"too-short"``.

    The judgement is the reader's own, so a file is a document here exactly
    when ``zqread.open`` would take it as one: the signature at offset 0 in
    any letter case, a known version, the encoding field. Raises
    ``UnreadableError`` for a path that cannot be read.
    """
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Sniff(*_zqread.sniff_bytes(memoryview(source).cast("B")))
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return Sniff(*_zqread.sniff_path(path))
    raise TypeError("zqread.sniff takes bytes or a path, not %s" % type(source).__name__)
