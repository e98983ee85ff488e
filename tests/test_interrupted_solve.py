"""A script interrupted during solve exits cleanly, whenever its worker comes back.

Each case runs a script in a new interpreter: it starts a solve whose solver
takes a second, gets Ctrl-C (SIGINT) 0.3 s later, in the join, and exits
while the solver still runs.  An exit that something delays (a finalizer
late in the interpreter's shutdown, an atexit handler) lets the worker
thread come back during the shutdown, where CPython ends the thread by
unwinding its stack.
"""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from trelvox_standin.installation import solver_delay_variable

SCRIPT = textwrap.dedent("""
    import atexit
    import os
    import sys
    import time

    from trelvox_computer import trelvox_core as core
    from trelvox_standin import testing

    root, late = sys.argv[1:]
    installation = testing.make_installation(os.path.join(root, "trelvox"))
    core._settingsPath_ = str(installation.settings_file)
    core._dataSourcesPath_ = str(installation.data_sources_file)
    core.setup_trelvox_computer(str(installation.install_dir), core.TrelvoxModule.Quendra)
    model = os.path.join(root, "pump.tovix")
    core.saveTovix(core.createPipingTovix(), model)


    class Late:
        def __del__(self):
            time.sleep(2)


    if late == "finalizer":
        held = Late()  # dropped when the shutdown clears this module
    elif late == "atexit":
        atexit.register(time.sleep, 2)
    print("solving", flush=True)
    try:
        core.solve(model, "PipeStress", False)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


@pytest.mark.parametrize("late", ["finalizer", "atexit", "none"])
def test_an_interrupted_solve_exits_with_an_ordinary_status(tmp_path, late):
    env = dict(os.environ, **{solver_delay_variable("pipestress"): "1"})
    script = subprocess.Popen([sys.executable, "-c", SCRIPT, str(tmp_path), late],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=env)
    try:
        while script.stdout.readline() not in ("solving\n", ""):
            pass
        time.sleep(0.3)
        script.send_signal(signal.SIGINT)
        out, err = script.communicate(timeout=60)
    finally:
        script.kill()
        script.wait()
    assert script.returncode == 0, err
    assert out.splitlines()[-1:] == ["interrupted"], err
