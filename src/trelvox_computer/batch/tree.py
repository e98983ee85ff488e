"""Ending a worker process together with everything it started.

On POSIX a worker leads a process group of its own, which the solver
programs it starts join: ending the group ends them all. Windows has no
process groups: there each worker is put into a Job Object whose processes,
the solver programs it starts included, all end when the job is terminated
or when its last handle closes, which the batch's own process dying also
does. The Windows path has not run on Windows yet: its calls are tested
here with kernel32 replaced.
"""
import contextlib
import ctypes
import os
import signal

# kernel32's names for what is used here.
JOB_OBJECT_EXTENDED_LIMIT_INFORMATION_CLASS = 9  # JobObjectExtendedLimitInformation
JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = 0x2000
PROCESS_SET_QUOTA = 0x0100
PROCESS_TERMINATE = 0x0001


def _kill_on_close():
    """A JOBOBJECT_EXTENDED_LIMIT_INFORMATION asking for the end of every
    process of the job when its last handle closes."""
    def structure(name, fields):
        return type(name, (ctypes.Structure,), {"_fields_": fields})

    basic = structure("JOBOBJECT_BASIC_LIMIT_INFORMATION", [
        ("PerProcessUserTimeLimit", ctypes.c_int64),
        ("PerJobUserTimeLimit", ctypes.c_int64),
        ("LimitFlags", ctypes.c_uint32),
        ("MinimumWorkingSetSize", ctypes.c_size_t),
        ("MaximumWorkingSetSize", ctypes.c_size_t),
        ("ActiveProcessLimit", ctypes.c_uint32),
        ("Affinity", ctypes.c_size_t),
        ("PriorityClass", ctypes.c_uint32),
        ("SchedulingClass", ctypes.c_uint32)])
    io = structure("IO_COUNTERS", [(name, ctypes.c_uint64) for name in (
        "ReadOperationCount", "WriteOperationCount", "OtherOperationCount",
        "ReadTransferCount", "WriteTransferCount", "OtherTransferCount")])
    extended = structure("JOBOBJECT_EXTENDED_LIMIT_INFORMATION", [
        ("BasicLimitInformation", basic),
        ("IoInfo", io),
        ("ProcessMemoryLimit", ctypes.c_size_t),
        ("JobMemoryLimit", ctypes.c_size_t),
        ("PeakProcessMemoryUsed", ctypes.c_size_t),
        ("PeakJobMemoryUsed", ctypes.c_size_t)])
    limits = extended()
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
    return limits


def of(process, windows=os.name == "nt", kernel32=None):
    """What ends `process` (a started multiprocessing.Process) and what it started."""
    if not windows:
        return Group(process)
    try:
        return Job(process, kernel32 or _kernel32())
    except OSError:
        # A job it cannot join (a Windows before 8 inside a job of its own):
        # the worker alone, as a last resort.
        return Alone(process)


class Alone:
    """The process by itself."""

    def __init__(self, process):
        self.process = process

    def kill(self):
        if self.process.is_alive():
            self.process.kill()

    def close(self):
        pass


class Group(Alone):
    """The process group the worker leads once it has started."""

    def kill(self):
        # Its group, if it has made one yet: the id stays the group's while
        # any of it lives, a solver program that outlived the worker too.
        with contextlib.suppress(OSError):
            os.killpg(self.process.pid, signal.SIGKILL)
        super().kill()


class Job(Alone):
    """A Job Object holding the worker, and so what it starts."""

    def __init__(self, process, kernel32):
        super().__init__(process)
        self.kernel32 = kernel32
        self.handle = _checked(kernel32.CreateJobObjectW(None, None))
        try:
            limits = _kill_on_close()
            _checked(kernel32.SetInformationJobObject(
                self.handle, JOB_OBJECT_EXTENDED_LIMIT_INFORMATION_CLASS, ctypes.pointer(limits),
                ctypes.sizeof(limits)))
            worker = _checked(kernel32.OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, False,
                                                   process.pid))
            try:
                _checked(kernel32.AssignProcessToJobObject(self.handle, worker))
            finally:
                kernel32.CloseHandle(worker)
        except OSError:
            self.close()
            raise

    def kill(self):
        if self.handle is not None:
            self.kernel32.TerminateJobObject(self.handle, 1)
        super().kill()

    def close(self):
        if self.handle is not None:
            self.kernel32.CloseHandle(self.handle)
            self.handle = None


def _checked(result):
    """A kernel32 result; 0 (a null handle, FALSE) raises its error."""
    if not result:
        error = ctypes.get_last_error() if hasattr(ctypes, "get_last_error") else 0
        raise OSError(error, "kernel32 refused: Windows error %d" % error)
    return result


def _kernel32():
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)  # type: ignore[attr-defined]
    handle, dword, pointer = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p
    for name, result, arguments in (
            ("CreateJobObjectW", handle, [pointer, ctypes.c_wchar_p]),
            ("SetInformationJobObject", ctypes.c_int, [handle, ctypes.c_int, pointer, dword]),
            ("OpenProcess", handle, [dword, ctypes.c_int, dword]),
            ("AssignProcessToJobObject", ctypes.c_int, [handle, handle]),
            ("TerminateJobObject", ctypes.c_int, [handle, ctypes.c_uint]),
            ("CloseHandle", ctypes.c_int, [handle])):
        function = getattr(kernel32, name)
        function.restype, function.argtypes = result, arguments
    return kernel32
