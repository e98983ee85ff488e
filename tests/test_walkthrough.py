"""The walkthrough runs end to end against a fresh stand-in installation."""
import os
import subprocess
import sys

WALKTHROUGH = os.path.join(os.path.dirname(__file__), os.pardir, "examples", "walkthrough.py")


def test_walkthrough_runs_and_cleans_up(tmp_path):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    done = subprocess.run([sys.executable, WALKTHROUGH], capture_output=True, text=True,
                          cwd=str(tmp_path), env=env, timeout=600)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    assert done.stdout.rstrip().endswith("walkthrough complete")
    assert "Traceback" not in done.stdout + done.stderr
    # Its temporary folder and sandboxes are gone; the stand-in's own
    # build cache of the native library may stay.
    left = [n for n in os.listdir(tmp_path) if not n.startswith("trelvox-standin")]
    assert left == []
