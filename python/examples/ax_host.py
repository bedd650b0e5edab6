"""A host on QorLinkAx, as a Python script drives it: waits for one order on
its data pipe and answers the terminal it came from.

    python3 python/examples/ax_host.py PYTHON_DIR LIB_DIR INSTANCE PIPE ANSWER

Prints one line per step; exit code 0 when the order came and the answer
was acknowledged.
"""
import os
import sys

python_dir, lib_dir, instance, pipe, answer = sys.argv[1:6]
os.environ["QOR_LIB_DIR"] = lib_dir
sys.path.insert(0, python_dir)

from qorax import DispatchError, QorLink  # noqa: E402

ax = QorLink()
ax.Instance = instance
print("defaults", ax.ServerName, ax.Id, ax.Version)
try:
    ax.Id = 256
    print("Id 256 accepted")
    sys.exit(2)
except DispatchError as error:
    print("Id 256 refused:", error, "Id stays", ax.Id)
rc = ax.Check()
print("Check", rc)
if rc != 1:
    sys.exit(1)
rc, terminal, cmd, data = ax.WaitData(pipe, 30000)
print("WaitData", rc, terminal, cmd, data)
if rc <= 0:
    sys.exit(1)
rc = ax.SendData(terminal, 5000, pipe, answer)
print("SendData", rc)
sys.exit(0 if rc == len(answer) else 1)
