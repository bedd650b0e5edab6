// A host on QorLinkAx, as a Windows scripting host runs it:
//
//     regsvr32 QorLinkAx.dll
//     cscript //nologo ship_notice.js INSTANCE TERMINAL PIPE TEXT
//
// It tells a terminal that its order has shipped: is the link server there,
// does it know the terminal, then the text to the terminal as host PIPE.
// A script cannot receive data (WaitData gives its terminal, type and data
// through out parameters, which scripting hosts do not pass), so a script
// host is one that sends.
//
// Every step is caught and the outcome is one line, "RESULT name=value ...":
// an uncaught error would end some script hosts silently, with exit code 0.
var out = [];
function step(name, f) {
  try {
    out.push(name + "=" + f());
  } catch (e) {
    out.push(name + "!" + (e.number >>> 0).toString(16));
  }
}

var ax = null;
try {
  ax = new ActiveXObject("QorTechnologies.QorLink");
} catch (e) {}
if (ax == null) {
  WScript.Echo("RESULT no object (is QorLinkAx.dll registered?)");
  WScript.Quit(1);
}
var args = WScript.Arguments;
ax.Instance = args(0);
step("Version", function () { return ax.Version; });
step("Check", function () { return ax.Check(); });
step("CheckTerminal", function () { return ax.CheckTerminal(parseInt(args(1), 10)); });
step("SendData", function () { return ax.SendData(parseInt(args(1), 10), 5000, args(2), args(3)); });
// An Id outside 0..255 is refused (E_FAIL, 80004005) and the old one kept.
step("Id256", function () { ax.Id = 256; return "accepted"; });
step("Id", function () { return ax.Id; });
WScript.Echo("RESULT " + out.join(" "));
