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

# Values the object cannot take are refused before the call: nothing wraps
# to 32 bits, nothing else is passed on as a left-out argument.
refusals = []
for set_id in (2**32 + 7, -2**31 - 1, 2.0, True, b"7"):
    try:
        ax.Id = set_id
        refusals.append("accepted")
    except (OverflowError, TypeError) as error:
        refusals.append(type(error).__name__)
for call in (lambda: ax.CheckTerminal(2**32 + 1), lambda: ax.Start(2.0), lambda: ax.OpenPipe(b"ORDERS")):
    try:
        call()
        refusals.append("called")
    except (OverflowError, TypeError) as error:
        refusals.append(type(error).__name__)
print("refused", " ".join(refusals), "Id stays", ax.Id)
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
