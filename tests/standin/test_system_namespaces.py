import builtins
import threading

import pytest

import clr
from trelvox_standin.System.Threading import DEFAULT_CULTURE


@pytest.fixture
def System():
    clr.AddReference("mscorlib")
    import System
    import System.Collections.Generic
    import System.Globalization
    import System.IO
    import System.Threading
    return System


def run_in_thread(function):
    result = []
    thread = threading.Thread(target=lambda: result.append(function()))
    thread.start()
    thread.join()
    return result[0]


def test_culture_info_compares_by_name(System):
    CultureInfo = System.Globalization.CultureInfo
    assert CultureInfo("en-US").Name == "en-US"
    assert CultureInfo("en-US") == CultureInfo("en-US")
    assert CultureInfo("en-US") != CultureInfo("en-GB")
    assert len({CultureInfo("en-US"), CultureInfo("en-US")}) == 1
    assert repr(CultureInfo("de-DE")) == "CultureInfo('de-DE')"
    with pytest.raises(System.ArgumentNullException):
        CultureInfo(None)


def test_current_thread_is_one_object_per_thread(System):
    Thread = System.Threading.Thread
    main = Thread.CurrentThread
    assert Thread.CurrentThread is main
    other = run_in_thread(lambda: (Thread.CurrentThread, Thread.CurrentThread))
    assert other[0] is other[1]
    assert other[0] is not main
    assert other[0].ManagedThreadId != main.ManagedThreadId


@pytest.mark.parametrize("attribute", ["CurrentCulture", "CurrentUICulture"])
def test_cultures_are_set_per_thread(System, attribute):
    CultureInfo, Thread = System.Globalization.CultureInfo, System.Threading.Thread
    setattr(Thread.CurrentThread, attribute, CultureInfo("en-US"))

    def in_other_thread():
        before = getattr(Thread.CurrentThread, attribute)
        setattr(Thread.CurrentThread, attribute, CultureInfo("de-DE"))
        return before, getattr(Thread.CurrentThread, attribute)

    assert run_in_thread(in_other_thread) == (CultureInfo(DEFAULT_CULTURE), CultureInfo("de-DE"))
    assert getattr(Thread.CurrentThread, attribute) == CultureInfo("en-US")
    with pytest.raises(System.ArgumentNullException):
        setattr(Thread.CurrentThread, attribute, None)
    with pytest.raises(TypeError):
        setattr(Thread.CurrentThread, attribute, "en-US")


def test_reset_gives_threads_their_default_culture_back(System):
    from trelvox_standin import bridge

    System.Threading.Thread.CurrentThread.CurrentCulture = System.Globalization.CultureInfo("en-US")
    bridge.reset()
    from trelvox_standin.System.Threading import Thread
    assert Thread.CurrentThread.CurrentCulture.Name == DEFAULT_CULTURE


def test_point_holds_doubles(installation):
    from trelvox_standin.testing import load_assemblies
    load_assemblies(installation, "Trelvox.Quendra.Project")
    from System.Windows import Point

    point = Point(1, 2.5)
    assert (point.X, point.Y) == (1.0, 2.5)
    assert isinstance(point.X, float)
    point.X = 3
    assert point == Point(3, 2.5) and point != Point(2.5, 3)
    assert Point() == Point(0, 0)


@pytest.mark.parametrize("path", [
    "Exception", "SystemException", "ArgumentException", "ArgumentNullException",
    "InvalidOperationException", "NotSupportedException", "FormatException",
    "BadImageFormatException", "IO.IOException", "IO.FileNotFoundException",
    "IO.DirectoryNotFoundException", "Collections.Generic.KeyNotFoundException",
])
def test_dotnet_exceptions_share_one_base_under_python_exception(System, path):
    error = System
    for part in path.split("."):
        error = getattr(error, part)
    assert issubclass(error, System.Exception) and issubclass(System.Exception, builtins.Exception)
    default = error()
    assert default.Message and str(default) == default.Message
    assert error(message="custom").Message == "custom"


def test_argument_null_names_the_parameter(System):
    error = System.ArgumentNullException("section")
    assert error.ParamName == "section"
    assert "section" in error.Message
