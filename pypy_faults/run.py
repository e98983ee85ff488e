"""Runs each fault script under an interpreter and says how it ended.

    python3 pypy_faults/run.py [INTERPRETER]     (default: pypy3)

"crashed" is a death by signal or a fatal error of the interpreter;
"fault shown" is the script's exit status 3 (the fault, without a crash);
"not crashed" means the interpreter behaved.
"""
import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = [
    ("ctypes_non_utf8_name.py",),
    ("exception_inside_capi.py", "str"),
    ("exception_inside_capi.py", "signal"),
    ("exception_inside_capi.py", "profiler"),
    ("deep_recursion_through_extension.py",),
]


def outcome(result):
    said = result.stdout.strip().splitlines()
    text = said + result.stderr.strip().splitlines()
    fatal = [line for line in text if line.startswith(("Fatal", "Segmentation"))]
    if result.returncode < 0:
        name = signal.Signals(-result.returncode).name
        return "crashed (%s)%s" % (name, ": " + fatal[0] if fatal else "")
    if fatal:
        return "crashed: %s" % fatal[0]
    if result.returncode == 3:
        return "fault shown: %s" % said[-1]
    if result.returncode != 0:
        return "failed (exit %d): %s" % (result.returncode, text[-1] if text else "")
    return "not crashed: %s" % (said[-1] if said else "")


def main():
    interpreter = sys.argv[1] if len(sys.argv) > 1 else "pypy3"
    version = subprocess.run([interpreter, "-c", "import sys; print(sys.version.split()[0], "
                              "getattr(sys, 'pypy_version_info', ''))"],
                             stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()
    print("%s (%s)" % (interpreter, version))
    for script, *args in RUNS:
        result = subprocess.run([interpreter, os.path.join(HERE, script)] + args, cwd=HERE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                universal_newlines=True, errors="replace", timeout=300)
        print("  %-45s %s" % (" ".join([script] + args), outcome(result)))


if __name__ == "__main__":
    main()
