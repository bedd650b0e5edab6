"""QorLinkAx for Python scripts: the QorLink automation object without COM.

With python/ on sys.path:

    from qorax import QorLink
    ax = QorLink()
    ax.Instance = "QORLNK01"
    rc = ax.Check()
    rc, terminal, cmd, data = ax.WaitData("ORDERS", 2000)

Properties are attributes, methods are called by name (without regard to
case, like a scripting host) and give their rc, followed by their out
parameters when they have any. A property error (E_FAIL for an Id outside
0..255, ...) raises DispatchError; so does a call the object refuses (a
wrong type or count of arguments). Arguments are ints of 32 bits and strs
(None for a null text): a larger int raises OverflowError and any other
type TypeError, before the object is called.

The library (libqorlinkax.so) is looked for in $QOR_LIB_DIR, else in the
native build tree of this checkout (build/native/bin), else (the installed
package) by the dynamic loader in the system's library folders.

The form control of WebPost (libwebpost.so) is here too:

    from qorax import ConnectControl
    c = ConnectControl()
    c.HttpAddress = "http://shop.example/app/"
    c.URL = "http://shop.example/app/order.asp"
    c.Connect()
    for i in range(1, c.NbrField + 1):
        print(c.GetFieldName(i), c.GetValue(c.GetFieldName(i)))
    c.UpdateValue("qty", "12")
    c.PostAnswer()
    print(c.GetValue("result"), c.StatusLine)

Its methods without a result give None; an error the control raises (a
malformed page in GetDataLine) is a DispatchError whose description is the
control's.

The module is a thin layer over the C dispatch interface (qor/dispatch.h):
DispatchObject reads the object's own member table, so another class is a
few lines (see QorLink at the end).
"""

import ctypes
import os

__all__ = ["DispatchObject", "DispatchError", "QorLink", "ConnectControl", "library_path"]

VT_EMPTY, VT_I4, VT_WSTR, VT_ERROR, VT_BOOL, VT_BYREF = 0, 3, 8, 10, 11, 0x4000
METHOD, PROPERTYGET, PROPERTYPUT = 1, 2, 4
PARAM_NUMBER, PARAM_TEXT, PARAM_NUMBER_OUT, PARAM_TEXT_OUT = 1, 2, 3, 4
MAX_PARAMS = 8

_WCHAR_P = ctypes.POINTER(ctypes.c_uint16)

_STATUS_NAMES = {
    0x80004001: "E_NOTIMPL",
    0x80004003: "E_POINTER",
    0x80004005: "E_FAIL",
    0x8007000E: "E_OUTOFMEMORY",
    0x80070057: "E_INVALIDARG",
    0x80020003: "DISP_E_MEMBERNOTFOUND",
    0x80020005: "DISP_E_TYPEMISMATCH",
    0x80020006: "DISP_E_UNKNOWNNAME",
    0x8002000E: "DISP_E_BADPARAMCOUNT",
    0x8002000F: "DISP_E_PARAMNOTOPTIONAL",
}


class DispatchError(Exception):
    """A call the object answered with an error status (an HRESULT)."""

    def __init__(self, member, status, argument=-1, description=None):
        self.member = member
        self.status = status & 0xFFFFFFFF
        self.argument = argument
        self.description = description
        name = _STATUS_NAMES.get(self.status, "0x%08X" % self.status)
        where = " (argument %d)" % argument if argument >= 0 else ""
        said = " %s" % description if description else ""
        super().__init__("%s: %s%s%s" % (member, name, where, said))


class _Variant(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int32),
        ("number", ctypes.c_int32),
        ("text", _WCHAR_P),
        ("number_ref", ctypes.POINTER(ctypes.c_int32)),
        ("text_ref", ctypes.POINTER(_WCHAR_P)),
    ]


class _MemberInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("dispid", ctypes.c_int32),
        ("kind", ctypes.c_int32),
        ("result_type", ctypes.c_int32),
        ("param_count", ctypes.c_int32),
        ("optional_from", ctypes.c_int32),
        ("params", ctypes.c_int32 * MAX_PARAMS),
        ("param_names", ctypes.c_char_p * MAX_PARAMS),
    ]


def library_path(name):
    """Where a native library of ours is: $QOR_LIB_DIR, else the build tree
    of this checkout; installed (no build tree beside the module), the bare
    name, which the dynamic loader looks for in the system's folders."""
    folder = os.environ.get("QOR_LIB_DIR")
    if not folder:
        here = os.path.dirname(os.path.abspath(__file__))
        folder = os.path.join(here, "..", "..", "build", "native", "bin")
        if not os.path.isdir(folder):
            return name
    return os.path.join(folder, name)


_libraries = {}


def _load(name):
    if name not in _libraries:
        lib = ctypes.CDLL(library_path(name))
        lib.QorDispatch_Release.argtypes = [ctypes.c_void_p]
        lib.QorDispatch_Release.restype = None
        lib.QorDispatch_GetIdOfName.argtypes = [ctypes.c_void_p, _WCHAR_P, ctypes.POINTER(ctypes.c_int32)]
        lib.QorDispatch_GetIdOfName.restype = ctypes.c_int32
        lib.QorDispatch_Invoke.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                                           ctypes.POINTER(_Variant), ctypes.c_int32,
                                           ctypes.POINTER(_Variant), ctypes.POINTER(ctypes.c_int32)]
        lib.QorDispatch_Invoke.restype = ctypes.c_int32
        lib.QorDispatch_MemberCount.argtypes = [ctypes.c_void_p]
        lib.QorDispatch_MemberCount.restype = ctypes.c_int32
        lib.QorDispatch_Member.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(_MemberInfo)]
        lib.QorDispatch_Member.restype = ctypes.c_int32
        lib.QorDispatch_AllocString.argtypes = [_WCHAR_P]
        lib.QorDispatch_AllocString.restype = _WCHAR_P
        lib.QorDispatch_FreeString.argtypes = [_WCHAR_P]
        lib.QorDispatch_FreeString.restype = None
        lib.QorDispatch_ErrorDescription.argtypes = [ctypes.c_void_p]
        lib.QorDispatch_ErrorDescription.restype = _WCHAR_P
        _libraries[name] = lib
    return _libraries[name]


def _wide(text):
    """A NUL-terminated UTF-16 copy of a str (None stays a null string)."""
    if text is None:
        return None
    units = str(text).encode("utf-16-le")
    buffer = (ctypes.c_uint16 * (len(units) // 2 + 1))()
    ctypes.memmove(buffer, units, len(units))
    return ctypes.cast(buffer, _WCHAR_P)


def _text(pointer):
    """The str of a UTF-16 string (None for a null one)."""
    if not pointer:
        return None
    n = 0
    while pointer[n] != 0:
        n += 1
    return ctypes.string_at(pointer, 2 * n).decode("utf-16-le", errors="surrogatepass")


class DispatchObject:
    """An object of one of our native libraries, driven like a scripting
    host drives an IDispatch. A subclass names the library and the creator:

        class QorLink(DispatchObject):
            _library = "libqorlinkax.so"
            _creator = "QorLinkAx_Create"
    """

    _library = None
    _creator = None

    def __init__(self):
        lib = _load(self._library)
        create = getattr(lib, self._creator)
        create.argtypes = []
        create.restype = ctypes.c_void_p
        handle = create()
        if not handle:
            raise MemoryError("%s gave no object" % self._creator)
        members = {}
        for i in range(lib.QorDispatch_MemberCount(handle)):
            info = _MemberInfo()
            if lib.QorDispatch_Member(handle, i, ctypes.byref(info)) == 0:
                entry = members.setdefault(info.name.decode("ascii").lower(), {})
                entry[info.kind] = (info.dispid, info.name.decode("ascii"),
                                    [info.params[k] for k in range(info.param_count)],
                                    info.optional_from)
        object.__setattr__(self, "_lib", lib)
        object.__setattr__(self, "_handle", ctypes.c_void_p(handle))
        object.__setattr__(self, "_members", members)

    def close(self):
        if self._handle:
            self._lib.QorDispatch_Release(self._handle)
            object.__setattr__(self, "_handle", None)

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _member(self, name, kind):
        entry = self._members.get(name.lower(), {})
        if kind not in entry:
            raise AttributeError("%s has no %s %s" % (type(self).__name__,
                                                      {METHOD: "method", PROPERTYGET: "property",
                                                       PROPERTYPUT: "settable property"}[kind], name))
        return entry[kind]

    def dispid_of(self, name):
        """The DISPID of a member name, asked of the object itself."""
        dispid = ctypes.c_int32(-1)
        status = self._lib.QorDispatch_GetIdOfName(self._handle, _wide(name), ctypes.byref(dispid))
        if status != 0:
            raise DispatchError(name, status)
        return dispid.value

    def invoke(self, dispid, flags, name, args):
        """One call by DISPID with prepared _Variant arguments: the result."""
        array = (_Variant * max(len(args), 1))(*args)
        result = _Variant()
        bad = ctypes.c_int32(-1)
        status = self._lib.QorDispatch_Invoke(self._handle, dispid, flags, array, len(args),
                                              ctypes.byref(result), ctypes.byref(bad))
        if status != 0:
            raise DispatchError(name, status, bad.value, self._error_description())
        if result.type == VT_I4:
            return result.number
        if result.type == VT_BOOL:
            return result.number != 0
        if result.type == VT_WSTR:
            value = _text(result.text)
            self._lib.QorDispatch_FreeString(result.text)
            return value
        return None

    def _error_description(self):
        text = self._lib.QorDispatch_ErrorDescription(self._handle)
        if not text:
            return None
        value = _text(text)
        self._lib.QorDispatch_FreeString(text)
        return value

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        entry = self._members.get(name.lower(), {})
        if PROPERTYGET in entry and METHOD not in entry:
            dispid, real, _, _ = entry[PROPERTYGET]
            return self.invoke(dispid, PROPERTYGET, real, [])
        dispid, real, params, optional_from = self._member(name, METHOD)
        return lambda *args: self._call(dispid, real, params, optional_from, args)

    def __setattr__(self, name, value):
        dispid, real, params, _ = self._member(name, PROPERTYPUT)
        keep = []
        self.invoke(dispid, PROPERTYPUT, real, [self._in(params[0], value, keep)])

    @staticmethod
    def _in(kind, value, keep):
        """One in argument as a _Variant. The object takes 32-bit numbers and
        texts only: a number outside 32 bits raises OverflowError rather than
        wrap, any other type (float, bool, bytes, ...) raises TypeError
        rather than reach the object as a left-out argument."""
        v = _Variant()
        if isinstance(value, int) and not isinstance(value, bool):
            if not -2**31 <= value < 2**31:
                raise OverflowError("%d does not fit a 32-bit argument" % value)
            v.type, v.number = VT_I4, value
        elif isinstance(value, str) or (value is None and kind == PARAM_TEXT):
            v.type = VT_WSTR
            v.text = _wide(value)
            keep.append(v.text)
        else:
            raise TypeError("a %s cannot be passed to the object (a number or a text)" % type(value).__name__)
        return v

    def _call(self, dispid, name, params, optional_from, args):
        ins = [k for k in params if k in (PARAM_NUMBER, PARAM_TEXT)]
        if len(args) > len(ins):
            raise DispatchError(name, 0x8002000E)
        keep, variants, outs = [], [], []
        given = iter(args)
        remaining = len(args)
        for index, kind in enumerate(params):
            if kind == PARAM_NUMBER_OUT:
                place = ctypes.c_int32(0)
                keep.append(place)
                v = _Variant(type=VT_I4 | VT_BYREF)
                v.number_ref = ctypes.pointer(place)
                outs.append(("number", place))
            elif kind == PARAM_TEXT_OUT:
                place = _WCHAR_P()
                keep.append(place)
                v = _Variant(type=VT_WSTR | VT_BYREF)
                v.text_ref = ctypes.pointer(place)
                outs.append(("text", place))
            elif remaining > 0:
                v = self._in(kind, next(given), keep)
                remaining -= 1
            else:
                v = _Variant(type=VT_ERROR)  # left out: optional ones take their default
            variants.append(v)
        rc = self.invoke(dispid, METHOD, name, variants)
        if not outs:
            return rc
        values = [rc]
        for kind, place in outs:
            if kind == "number":
                values.append(place.value)
            else:
                values.append(_text(place))
                if place:
                    self._lib.QorDispatch_FreeString(place)
        return tuple(values)


class QorLink(DispatchObject):
    """The QorLink automation object (class "QorTechnologies.QorLink")."""

    _library = "libqorlinkax.so"
    _creator = "QorLinkAx_Create"


class ConnectControl(DispatchObject):
    """The form control of WebPost (class "WebPost.ConnectControl")."""

    _library = "libwebpost.so"
    _creator = "ConnectControl_Create"

    @property
    def StatusLine(self):
        """The status line: what the control's label shows on Windows."""
        status_line = self._lib.ConnectControl_StatusLine
        status_line.argtypes = [ctypes.c_void_p]
        status_line.restype = _WCHAR_P
        text = status_line(self._handle)
        value = _text(text)
        if text:
            self._lib.QorDispatch_FreeString(text)
        return value
