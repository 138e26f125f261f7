"""The exceptions of zqread: one base class, and one class per kind of
failure, made from the host layer's own list of kinds (so a kind added there
has its class here without a second table)."""

import os
import sys
import warnings

from . import _zqread


class Error(Exception):
    """Base of every error zqread raises about a document.

    ``str(error)`` names the document, then says what the zqdump tool says
    of the same failure; ``error.kind`` is the failure's short stable name
    ("damaged", ...), ``error.document`` the document's name and
    ``error.reason`` the message without it.
    """

    kind = "error"

    def __init__(self, message, document=None):
        text = message if document is None else "%s: %s" % (document, message)
        super().__init__(text)
        self.message = text
        self.reason = message
        self.document = document

    def __str__(self):
        return self.message


class ReadWarning(UserWarning):
    """Something met while reading that does not stop it: an error with
    on_error="warn", lines the reader cut, a document that ends inside a
    line."""


# What some kinds are besides a zqread.Error: the built-in class a caller
# would catch for that failure, or the kind it is a case of.
_ALSO = {
    "unreadable": (OSError,),
    "no-such-sheet": (LookupError,),
    "timed-out": (TimeoutError,),
    "no-library": (ImportError,),
}
_CASE_OF = {"bad-cell-address": "damaged"}


def _class_name(kind):
    return "".join(part.capitalize() for part in kind.split("-")) + "Error"


def _make_classes():
    classes = {}
    for kind, summary in _zqread.error_kinds():
        base = classes[_CASE_OF[kind]] if kind in _CASE_OF else Error
        cls = type(_class_name(kind), (base,) + _ALSO.get(kind, ()),
                   {"kind": kind, "__doc__": summary, "__module__": "zqread"})
        classes[kind] = cls
    return classes


BY_KIND = _make_classes()


def _unreadable_init(self, message, document=None, code=0):
    # errno, strerror and filename as an OSError of the failed open has them.
    Error.__init__(self, message, document)
    OSError.__init__(self, code or None, os.strerror(code) if code else message, document)


BY_KIND["unreadable"].__init__ = _unreadable_init
BY_KIND["unreadable"].__str__ = Error.__str__
BY_KIND["unreadable"].__reduce__ = lambda self: (_rebuild, (self.reason, self.document,
                                                            self.errno or 0))

# The unreadable error of each errno with a built-in OSError subclass of its
# own (FileNotFoundError, PermissionError, IsADirectoryError, ...), made as
# it is first needed: also a zqread.UnreadableError.
_UNREADABLE_BY_CLASS = {}


def _unreadable_class(code):
    builtin = type(OSError(code, "")) if code else OSError
    if builtin is OSError:
        return BY_KIND["unreadable"]
    cls = _UNREADABLE_BY_CLASS.get(builtin)
    if cls is None:
        cls = type("Unreadable" + builtin.__name__, (BY_KIND["unreadable"], builtin),
                   {"__doc__": BY_KIND["unreadable"].__doc__, "__module__": "zqread"})
        _UNREADABLE_BY_CLASS[builtin] = cls
    return cls


def _rebuild(message, document, code):
    return _unreadable_class(code)(message, document, code)


def make_error(kind, message, code, document):
    """The exception for an error of the host layer: the class of its kind
    (an unknown kind gets the base class), the message naming the document."""
    if kind == "unreadable":
        return _rebuild(message, document, code)
    cls = BY_KIND.get(kind, Error)
    return cls(message, document)


_PACKAGE = os.path.dirname(os.path.abspath(__file__))


def _caller_level():
    """The stack level of the first frame outside this package and pandas,
    for a warning that names the caller's line."""
    level, frame = 1, sys._getframe(1)
    while frame is not None:
        where = frame.f_code.co_filename
        if not (where.startswith(_PACKAGE) or os.sep + "pandas" + os.sep in where):
            return level
        frame, level = frame.f_back, level + 1
    return level


def warn(what):
    """A ReadWarning of an error or a text, its place the caller's line."""
    warnings.warn(ReadWarning(str(what)), stacklevel=_caller_level())


_zqread.set_error_handlers(make_error, warn)
