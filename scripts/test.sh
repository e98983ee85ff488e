#!/usr/bin/env bash
# Builds, installs and runs the tests in the three environments:
#   pypy, cpython     the whole suite, on our Python stand-in bridge
#   cpython-dotnet    the end-to-end tests (DOTNET_TESTS below) and the
#                     .NET assemblies' own tests, on the real bridge
#                     (pythonnet on Mono) against installations whose
#                     assemblies are compiled from C#; tests that rely on
#                     the Python stand-in's hooks skip there, saying why
# Extra arguments go to pytest in every environment.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}
DOTNET_TESTS=(test_walkthrough.py test_completeness.py test_solve.py test_models.py
              test_projects.py test_studies.py test_inspection.py test_errors_intact.py
              test_bridge_strictness.py standin/test_dotnet_assemblies.py)
status=0
for v in pypy cpython cpython-dotnet; do
  [ -x "$venvs/$v/bin/python" ] || continue
  selected=()
  [ "$v" != cpython-dotnet ] || selected=("${DOTNET_TESTS[@]}")
  echo "== tests under $v"
  # Run from the tests folder so the installed package, not src/, is imported.
  (cd tests && "$venvs/$v/bin/python" -m pytest -q -p no:cacheprovider "${selected[@]}" "$@") \
    || status=$?
  # pytest's 5 means no test ran: a failure here.
  [ "$status" = 0 ] || { echo "== tests under $v failed ($status)"; exit 1; }
done
