"""A host that fills a web form through the form control: fetch the form,
list its fields, change one, post, and print the reply's fields and the
status line.

    python3 form_host.py PYTHON_DIR LIB_DIR FORM_URL BASE_ADDRESS FIELD=VALUE

Prints one line per step.
"""

import sys

sys.path.insert(0, sys.argv[1])
import os  # noqa: E402

os.environ["QOR_LIB_DIR"] = sys.argv[2]
from qorax import ConnectControl, DispatchError  # noqa: E402

url, base, change = sys.argv[3], sys.argv[4], sys.argv[5]
name, value = change.split("=", 1)

with ConnectControl() as form:
    # Nothing is fetched before both addresses are given.
    form.URL = url
    form.Connect()
    print("before base", form.NbrField, repr(form.ErrMessage))
    form.HttpAddress = base
    form.Connect()
    print("fields", form.NbrField, " ".join(
        "%s=%s" % (form.GetFieldName(i), form.GetValue(form.GetFieldName(i))) for i in range(1, form.NbrField + 1)))
    print("update", form.UpdateValue(name, value))
    form.PostAnswer()
    print("reply", form.NbrField, form.GetValue("result"), form.InProcess, repr(form.ErrMessage))
    # A page the control cannot read: GetDataLine raises its error.
    form.URL = url.rsplit("/", 1)[0] + "/broken"
    form.Connect()
    print("status", form.StatusLine)
    try:
        form.GetDataLine()
        print("GetDataLine raised nothing")
    except DispatchError as error:
        print("raised 0x%08X %s" % (error.status, error.description))
