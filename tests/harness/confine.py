"""Keeps everything a fuzz run does on disk inside one folder.

We run as root, and the module deletes trees, removes files, changes the
working directory and copies trees, all at paths a hostile script chooses.
Inside `Confinement(root)`:

- the module's globals `os`, `shutil`, `tempfile`, `clr`, `ctypes` and
  `open` are proxies: every call that takes a path resolves it (symbolic
  links included) and raises ConfinementError unless it lies inside root;
- the real `os`, `shutil`, `open`, pathlib and `subprocess` are wrapped the
  same way for writes, deletions and program runs, so the stand-in's own
  file writes (a model saved to a script's path) are held too; on CPython
  an audit hook checks the same events once more;
- the working directory and `tempfile.tempdir` are inside root.

Every refusal is an ordinary exception, so the module reports it as it
would any failing path, and is counted in `refusals`.
"""
import builtins
import contextlib
import errno
import io
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile

PYPY = sys.implementation.name == "pypy"

# Paths to these are never touched; everything else is allowed or refused.
_PURE_OS_PATH = frozenset("""
    join dirname basename splitext split splitdrive normpath normcase isabs
    commonpath commonprefix abspath relpath expanduser sep altsep curdir
    pardir extsep pathsep defpath devnull supports_unicode_filenames
    genericpath os sys stat
""".split())
_PURE_OS = frozenset("""
    getcwd getcwdb fspath fsencode fsdecode getpid cpu_count urandom
    strerror sep altsep curdir pardir extsep pathsep linesep devnull name
    environ getenv error PathLike DirEntry stat_result
""".split())
# Real functions that change the file system, and where their paths are.
_WRITING_OS = {
    "remove": (0,), "unlink": (0,), "rmdir": (0,), "removedirs": (0,),
    "mkdir": (0,), "makedirs": (0,), "rename": (0, 1), "renames": (0, 1),
    "replace": (0, 1), "chdir": (0,), "symlink": (0, 1), "link": (0, 1),
    "truncate": (0,), "chmod": (0,), "lchmod": (0,), "chown": (0,),
    "lchown": (0,), "utime": (0,), "mkfifo": (0,), "mknod": (0,),
}
_FORBIDDEN_OS = ("system", "popen", "execv", "execve", "execl", "execle", "execlp",
                 "execlpe", "execvp", "execvpe", "spawnv", "spawnve", "spawnl",
                 "spawnle", "spawnlp", "spawnlpe", "spawnvp", "spawnvpe",
                 "posix_spawn", "posix_spawnp")
# Real shutil functions that write, and where their target paths are.
_WRITING_SHUTIL = {
    "rmtree": (0,), "copy": (1,), "copy2": (1,), "copyfile": (1,), "copytree": (1,),
    "move": (0, 1), "copymode": (1,), "copystat": (1,), "chown": (0,),
    "make_archive": (0,), "unpack_archive": (1,),
}
_WRITE_FLAGS = os.O_WRONLY | os.O_RDWR | os.O_CREAT | os.O_TRUNC | os.O_APPEND
# The real os.open, as pathlib holds it before 3.10.
_OS_OPEN = os.open
_PATH_MAX = 4096
_COPY_LIMIT_FILES = 400
_COPY_LIMIT_BYTES = 8 << 20


class ConfinementError(PermissionError):
    """A path outside the fuzz folder, refused."""


def _text(path):
    value = os.fspath(path)
    return os.fsdecode(value) if isinstance(value, bytes) else value


def _fd_directory(dir_fd):
    return os.readlink("/proc/self/fd/%d" % dir_fd)


class Confinement:
    def __init__(self, root, module=None):
        self.root = os.path.realpath(str(root))
        self.work = os.path.join(self.root, "work")
        self.tmp = os.path.join(self.root, "tmp")
        self.module = module
        self.refusals = 0
        self.escapes = []  # events only the audit hook caught
        self._undo = contextlib.ExitStack()

    # --- the test -----------------------------------------------------

    def resolve(self, path, dir_fd=None):
        text = _text(path)
        if not isinstance(text, str):
            raise TypeError("path must be str, bytes or os.PathLike, not %s" % type(text).__name__)
        if "\0" in text:
            raise ValueError("embedded null character in path")
        if len(text) > _PATH_MAX:
            # The system refuses it too; resolving it would take minutes.
            raise OSError(errno.ENAMETOOLONG, os.strerror(errno.ENAMETOOLONG), text[:80] + "...")
        if not os.path.isabs(text):
            base = _fd_directory(dir_fd) if dir_fd is not None and dir_fd >= 0 else os.getcwd()
            text = os.path.join(base, text)
        return os.path.realpath(text)

    def inside(self, path, dir_fd=None, allow_root=False):
        real = self.resolve(path, dir_fd)
        return real.startswith(self.root + os.sep) or (allow_root and real == self.root)

    def check(self, path, what, dir_fd=None, allow_root=False):
        if not self.inside(path, dir_fd, allow_root):
            self.refusals += 1
            raise ConfinementError("%s outside the fuzz folder refused: %r" % (what, path))

    def _check_args(self, what, args, kwargs, positions=None, allow_root=False):
        dir_fd = kwargs.get("dir_fd")
        for i, value in enumerate(args):
            if positions is not None and i not in positions:
                continue
            if positions is not None or isinstance(value, (str, bytes, os.PathLike)):
                self.check(value, what, dir_fd, allow_root)
        for key in ("path", "src", "dst", "file", "dir"):
            if key in kwargs and kwargs[key] is not None:
                self.check(kwargs[key], what, dir_fd, allow_root)

    # --- proxies for the module's own globals --------------------------

    def _checking(self, function, what, allow_root=True):
        def checked(*args, **kwargs):
            self._check_args(what, args, kwargs, allow_root=allow_root)
            return function(*args, **kwargs)
        checked.__name__ = getattr(function, "__name__", what)
        return checked

    def _copytree(self, src, dst, *args, **kwargs):
        self.check(src, "shutil.copytree source")
        self.check(dst, "shutil.copytree target")
        source, target = self.resolve(src), self.resolve(dst)
        if (target + os.sep).startswith(source + os.sep) or os.path.realpath(self.tmp).startswith(source + os.sep):
            self.refusals += 1
            raise ConfinementError("copying a tree into itself refused: %r" % (src,))
        files = size = 0
        for folder, _, names in os.walk(source):
            files += len(names)
            size += sum(os.lstat(os.path.join(folder, n)).st_size for n in names)
            if files > _COPY_LIMIT_FILES or size > _COPY_LIMIT_BYTES:
                self.refusals += 1
                raise ConfinementError("copying a tree this big refused: %r" % (src,))
        return shutil.copytree(src, dst, *args, **kwargs)

    def _cdll(self, name, *args, **kwargs):
        self.check(name, "ctypes.CDLL")
        if PYPY:
            # PyPy corrupts its error text for names that are not UTF-8:
            # an interpreter fault, kept out of the runs (docs/pypy-faults.md).
            try:
                os.fsencode(name).decode("utf-8")
            except (UnicodeError, TypeError):
                self.refusals += 1
                raise ConfinementError("non-UTF-8 library name kept out on PyPy")
        return self.module_ctypes.CDLL(name, *args, **kwargs)

    def _add_reference(self, name):
        if isinstance(name, (str, bytes)):
            text = os.fsdecode(name)
            if "/" in text or "\\" in text or os.path.exists(text):
                self.check(name, "clr.AddReference")
        return self.module_clr.AddReference(name)

    def _gettempdir(self):
        return self.tmp

    def proxies(self):
        module = self.module
        self.module_clr = module.clr
        self.module_ctypes = module.ctypes
        return {
            "os": _Proxy(os, self, _PURE_OS, {"path": _Proxy(os.path, self, _PURE_OS_PATH, {})}),
            "shutil": _Proxy(shutil, self, frozenset(), {"copytree": self._copytree}),
            "tempfile": _Proxy(tempfile, self, frozenset(("tempdir", "template")),
                               {"gettempdir": self._gettempdir}),
            "clr": _Proxy(module.clr, self, frozenset(), {"AddReference": self._add_reference}),
            "ctypes": _Proxy(module.ctypes, self, frozenset(), {"CDLL": self._cdll}),
            "open": self._checking(builtins.open, "open"),
        }

    # --- wrappers around the real modules ------------------------------

    def _writing(self, function, what, positions):
        def guarded(*args, **kwargs):
            dir_fd = kwargs.get("dir_fd") if "dir_fd" in kwargs else kwargs.get("src_dir_fd")
            for i in positions:
                if i < len(args):
                    self.check(args[i], what, dir_fd)
            for key in ("path", "src", "dst"):
                if key in kwargs:
                    self.check(kwargs[key], what, dir_fd)
            return function(*args, **kwargs)
        guarded.__name__ = getattr(function, "__name__", what)
        return guarded

    def _forbidden(self, what):
        def refuse(*args, **kwargs):
            self.refusals += 1
            raise ConfinementError("%s refused while fuzzing" % what)
        return refuse

    def _open(self, original):
        def guarded_open(file, mode="r", *args, **kwargs):
            if not isinstance(file, int):
                if any(c in mode for c in "wax+"):
                    self.check(file, "open for writing")
                elif not self.inside(file):
                    # Reads outside stay allowed for regular files only: no
                    # device or pipe a script names can stall the run.
                    try:
                        regular = stat.S_ISREG(os.stat(file).st_mode)
                    except OSError:
                        regular = True  # let open report it
                    if not regular:
                        self.refusals += 1
                        raise ConfinementError("reading a special file refused: %r" % (file,))
            return original(file, mode, *args, **kwargs)
        return guarded_open

    def _os_open(self, original):
        def guarded(path, flags, *args, **kwargs):
            if flags & _WRITE_FLAGS:
                self.check(path, "os.open for writing", kwargs.get("dir_fd"))
            return original(path, flags, *args, **kwargs)
        return guarded

    def _popen(self):
        confinement = self

        class ConfinedPopen(subprocess.Popen):
            def __init__(self, args, *rest, **kwargs):
                program = kwargs.get("executable")
                if program is None:
                    if kwargs.get("shell") or isinstance(args, (str, bytes)):
                        program = args
                    else:
                        program = list(args)[0]
                text = _text(program)
                if os.sep not in text:
                    text = shutil.which(text) or text
                confinement.check(text, "running a program")
                super().__init__(args, *rest, **kwargs)

        return ConfinedPopen

    def _patch(self, owner, name, value):
        if not hasattr(owner, name):
            return
        original = owner.__dict__[name] if isinstance(owner, type) else getattr(owner, name)
        setattr(owner, name, value)
        self._undo.callback(setattr, owner, name, original)

    def _wrap_real_modules(self):
        for name, positions in _WRITING_OS.items():
            if hasattr(os, name):
                self._patch(os, name, self._writing(getattr(os, name), "os." + name, positions))
        for name in _FORBIDDEN_OS:
            self._patch(os, name, self._forbidden("os." + name))
        self._patch(os, "open", self._os_open(os.open))
        for name, positions in _WRITING_SHUTIL.items():
            self._patch(shutil, name, self._writing(getattr(shutil, name), "shutil." + name, positions))
        self._patch(builtins, "open", self._open(builtins.open))
        self._patch(io, "open", self._open(io.open))
        self._patch(subprocess, "Popen", self._popen())
        # PyPy 3.9's pathlib took its os functions at import.
        accessor = getattr(pathlib, "_NormalAccessor", None)
        if accessor is not None:
            for name, positions in _WRITING_OS.items():
                if name in accessor.__dict__:
                    wrapped = self._writing(accessor.__dict__[name], "pathlib " + name, positions)
                    self._patch(accessor, name, staticmethod(wrapped))
            if "link_to" in accessor.__dict__:
                self._patch(accessor, "link_to", staticmethod(
                    self._writing(accessor.__dict__["link_to"], "pathlib link_to", (0, 1))))
            if "open" in accessor.__dict__:
                # os.open in 3.9 (PyPy's too), io.open in 3.10.
                original = accessor.__dict__["open"]
                guard = self._os_open if original is _OS_OPEN else self._open
                self._patch(accessor, "open", staticmethod(guard(original)))

    # --- the audit net (CPython) ----------------------------------------

    def _audit(self, event, args):
        if event == "open":
            path, mode, flags = args
            writing = (any(c in mode for c in "wax+") if mode is not None
                       else bool(flags & _WRITE_FLAGS))
            if isinstance(path, int) or not writing:
                return
            candidates = [(path, None)]
        elif event == "subprocess.Popen":
            if args[0] is None:
                return
            candidates = [(args[0], None)]
        else:
            candidates = [(args[p], args[f] if f is not None and f < len(args) else None)
                          for p, f in _AUDITED[event] if p < len(args)]
        for path, dir_fd in candidates:
            if isinstance(path, int) or not isinstance(dir_fd, (int, type(None))):
                continue
            try:
                ok = self.inside(path, dir_fd)
            except (TypeError, ValueError, OSError):
                continue
            if not ok:
                self.escapes.append((event, path))
                self.refusals += 1
                raise ConfinementError("%s outside the fuzz folder refused: %r" % (event, path))

    # --- entering and leaving ------------------------------------------

    def __enter__(self):
        global _active
        os.makedirs(self.work, exist_ok=True)
        os.makedirs(self.tmp, exist_ok=True)
        undo = self._undo
        cwd = os.getcwd()
        undo.callback(os.chdir, cwd)
        os.chdir(self.work)
        saved_tempdir = tempfile.tempdir
        undo.callback(setattr, tempfile, "tempdir", saved_tempdir)
        tempfile.tempdir = self.tmp
        if self.module is not None:
            namespace = vars(self.module)
            for name, proxy in self.proxies().items():
                had, old = name in namespace, namespace.get(name)
                namespace[name] = proxy
                undo.callback(_restore, namespace, name, had, old)
            self.module_proxies = {n: namespace[n] for n in ("os", "shutil", "tempfile", "clr", "ctypes", "open")}
        self._wrap_real_modules()
        _install_audit_hook()
        _active = self
        undo.callback(_deactivate)
        return self

    def __exit__(self, *exc):
        self._undo.close()
        return False

    def restore_module_globals(self):
        """Puts the proxies back after a script (or a fuzz call) rebound them."""
        namespace = vars(self.module)
        for name, proxy in self.module_proxies.items():
            if namespace.get(name) is not proxy:
                namespace[name] = proxy


class _Proxy:
    """A module seen through the confinement: path-taking calls are checked."""

    def __init__(self, target, confinement, pure, overrides):
        self._target = target
        self._confinement = confinement
        self._pure = pure
        self._overrides = overrides
        self._cache = {}

    def __getattr__(self, name):
        if name in self._overrides:
            return self._overrides[name]
        value = getattr(self._target, name)
        if name in self._pure or not callable(value) or isinstance(value, type):
            return value
        checked = self._cache.get(name)
        if checked is None or checked[0] is not value:
            checked = (value, self._confinement._checking(
                value, "%s.%s" % (getattr(self._target, "__name__", "?"), name)))
            self._cache[name] = checked
        return checked[1]

    def __repr__(self):
        return "<confined %r>" % (self._target,)


def _restore(namespace, name, had, old):
    if had:
        namespace[name] = old
    else:
        namespace.pop(name, None)


# Audited events: (path argument, its dir_fd argument or None) pairs.
_AUDITED = {
    "open": (), "subprocess.Popen": (),
    "os.remove": ((0, 1),), "os.rmdir": ((0, 1),), "os.mkdir": ((0, 2),),
    "os.rename": ((0, 2), (1, 3)), "os.symlink": ((1, 2),), "os.link": ((0, 2), (1, 3)),
    "os.truncate": ((0, None),), "os.chmod": ((0, 2),), "os.chown": ((0, 3),),
    "os.utime": ((0, 3),), "os.chdir": ((0, None),), "shutil.rmtree": ((0, 1),),
    "shutil.move": ((0, None), (1, None)), "shutil.copyfile": ((1, None),),
    "shutil.copytree": ((1, None),), "os.exec": ((0, None),),
    "os.posix_spawn": ((0, None),), "os.spawn": ((1, None),), "os.system": (),
}
_active = None
_hook_installed = False


def _deactivate():
    global _active
    _active = None


def _hook(event, args):
    confinement = _active
    if confinement is not None and event in _AUDITED:
        if event == "os.system":
            confinement.refusals += 1
            raise ConfinementError("os.system refused while fuzzing")
        confinement._audit(event, args)


def _install_audit_hook():
    # Audit hooks stay for the life of the process; this one acts only
    # while a confinement is active.  PyPy raises hardly any events.
    global _hook_installed
    if not _hook_installed and not PYPY:
        sys.addaudithook(_hook)
        _hook_installed = True
