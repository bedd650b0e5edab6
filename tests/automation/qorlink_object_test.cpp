// The QorLink automation object driven through the dispatch surface, against
// the recording QorLink stand-in: what each method passes to QorLink, its
// rc, the settings, and the object's own results.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "automation/qorlink_dispatch.h"
#include "platform/module.h"
#include "tests/automation/dispatch_support.h"
#include "tests/automation/recording_qorlink.h"

using qor::automation::ClientBinding;
using qor::automation::QorLinkDispatch;
using namespace qor::test;

namespace {

// Loads the module by name and binds the four Recorder_ controls by their exported names. If the
// module does not load, all four stay null, and the caller's assertion catches that. Each build is
// its own module with its own log and results, so the partial build needs its own controls.
RecorderControls controls_of(const std::string& module) {
  RecorderControls c;
  void* m = qor::platform::load_module(module);
  if (!m) return c;
  c.log = reinterpret_cast<decltype(c.log)>(qor::platform::find_symbol(m, "Recorder_Log"));
  c.reset = reinterpret_cast<decltype(c.reset)>(qor::platform::find_symbol(m, "Recorder_Reset"));
  c.set_result = reinterpret_cast<decltype(c.set_result)>(qor::platform::find_symbol(m, "Recorder_SetResult"));
  c.set_message = reinterpret_cast<decltype(c.set_message)>(qor::platform::find_symbol(m, "Recorder_SetMessage"));
  return c;
}

class QorLinkObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controls are bound and checked before reset is called, so a missing control fails the
    // test instead of calling a null pointer.
    recorder = controls_of("qorlink_recorder.dll");
    ASSERT_TRUE(recorder.log && recorder.reset && recorder.set_result && recorder.set_message);
    // Starts every test with an empty log and no chosen results, so every export returns 1 until a
    // test says otherwise.
    recorder.reset();
    object = make("qorlink_recorder.dll");
  }

  // The second ClientBinding argument is empty. The tick source defaults to null, and the version
  // source always answers "9.9.9", which the Version checks compare against.
  std::unique_ptr<QorLinkDispatch> make(const std::string& module, qor::automation::QorLinkObject::Ticks ticks = nullptr) {
    return std::make_unique<QorLinkDispatch>(ClientBinding(module, ""), ticks, [] { return u"9.9.9"; });
  }

  // The log is cut at 4095 bytes plus the terminator, so a test's expected log must stay shorter
  // than that. The 200-character pipe line stays well inside it.
  std::string log() {
    char buffer[4096];
    recorder.log(buffer, sizeof buffer);
    return buffer;
  }

  RecorderControls recorder;
  std::unique_ptr<QorLinkDispatch> object;
};

// what labels the trace, and name is the dispatch name, which is matched without regard to case
// ("closepipe"). args are the dispatch arguments in order, and expected_log is the exact log the
// recorder should hold afterwards.
struct MethodCase {
  const char* what;
  std::u16string name;
  std::vector<QorVariant> args;
  std::string expected_log;
};

}  // namespace

// Each method is one QorLink call with the settings first; the two-letter
// commands carry their texts joined by "|" and their byte length.
TEST_F(QorLinkObjectTest, EachMethodCallsItsExportWithTheSettingsAndArguments) {
  const std::u16string a = u"a.txt", b = u"b.txt", orders = u"ORDERS", hello = u"HELLO", script = u"job.scr",
                       params = u"x=1";
  // Worked lengths: "a.txt|b.txt" and "job.scr|x=1" are 11 bytes each, and "HELLO" is 5. Stop and
  // RunScript go to terminal 99, the default Id. Stop also uses a 1000 ms wait. Two null texts in
  // SendFile still join to "|" of length 1, while a null SendData text stays a null pointer of
  // length 0.
  const MethodCase cases[] = {
      {"Check", u"Check", {}, "Check .;QORLINK\n"},
      {"OpenPipe", u"OpenPipe", {text_arg(orders)}, "OpenPipe .;QORLINK;ORDERS\n"},
      {"ClosePipe", u"closepipe", {text_arg(orders)}, "ClosePipe .;QORLINK;ORDERS\n"},
      {"SendData",
       u"SendData",
       {number_arg(5), number_arg(2000), text_arg(orders), text_arg(hello)},
       "SendData .;QORLINK;5;2000;ORDERS;HELLO;5\n"},
      {"CheckTerminal with 3", u"CheckTerminal", {number_arg(7)}, "CheckTerminal .;QORLINK;7;3\n"},
      {"Stop: QX 1 to the Id", u"Stop", {}, "SendData .;QORLINK;99;1000;QX;1;1\n"},
      {"SendFile: TF local|remote",
       u"SendFile",
       {number_arg(5), number_arg(2000), text_arg(a), text_arg(b)},
       "SendData .;QORLINK;5;2000;TF;a.txt|b.txt;11\n"},
      {"ReceiveFile: FR remote|local",
       u"ReceiveFile",
       {number_arg(5), number_arg(2000), text_arg(b), text_arg(a)},
       "SendData .;QORLINK;5;2000;FR;b.txt|a.txt;11\n"},
      {"RunScript: RS to the Id",
       u"RunScript",
       {text_arg(script), number_arg(300), text_arg(params)},
       "SendData .;QORLINK;99;300;RS;job.scr|x=1;11\n"},
      {"SendFile with null texts", u"SendFile",
       {number_arg(1), number_arg(0), null_text_arg(), null_text_arg()}, "SendData .;QORLINK;1;0;TF;|;1\n"},
      {"SendData with a null text: passed on as a null pointer of length 0", u"SendData",
       {number_arg(1), number_arg(0), text_arg(orders), null_text_arg()}, "SendData .;QORLINK;1;0;ORDERS;(null);0\n"},
  };
  // Resetting before each case keeps one method's calls in the log. Every case expects status 0
  // and an I4 rc of 1, the recorder's default.
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.reset();
    CallResult r = method(*object, c.name, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.value.type, QOR_VT_I4);
    EXPECT_EQ(r.rc(), 1);
    EXPECT_EQ(log(), c.expected_log);
  }
}

TEST_F(QorLinkObjectTest, SettingsAreReadAtEachCallAndIdStaysInRange) {
  // Defaults: ServerName ".", Instance "QORLINK" (found here as "INSTANCE", so property names
  // ignore case) and Id 99.
  CallResult r = call(*object, u"ServerName", QOR_DISPATCH_PROPERTYGET);
  EXPECT_EQ(take_text(r.value), u".");
  r = call(*object, u"INSTANCE", QOR_DISPATCH_PROPERTYGET);
  EXPECT_EQ(take_text(r.value), u"QORLINK");
  EXPECT_EQ(call(*object, u"Id", QOR_DISPATCH_PROPERTYGET).value.number, 99);

  // Out of range: E_FAIL, the old value kept; the bounds are accepted.
  for (int32_t bad : {256, -1}) {
    // 256 and -1 are refused and 0 and 255 are kept, so Id takes 0 to 255 inclusive.
    EXPECT_EQ(call(*object, u"Id", QOR_DISPATCH_PROPERTYPUT, {number_arg(bad)}).status, QOR_E_FAIL);
    EXPECT_EQ(call(*object, u"Id", QOR_DISPATCH_PROPERTYGET).value.number, 99);
  }
  for (int32_t good : {0, 255}) {
    EXPECT_EQ(call(*object, u"Id", QOR_DISPATCH_PROPERTYPUT, {number_arg(good)}).status, 0);
    EXPECT_EQ(call(*object, u"Id", QOR_DISPATCH_PROPERTYGET).value.number, good);
  }

  const std::u16string server = u"server1", instance = u"QORLNK01";
  call(*object, u"ServerName", QOR_DISPATCH_PROPERTYPUT, {text_arg(server)});
  call(*object, u"Instance", QOR_DISPATCH_PROPERTYPUT, {text_arg(instance)});
  // Stop shows the new server, the new instance and the last accepted Id, 255. This proves the
  // settings are read at the call, not when the object was made.
  method(*object, u"Stop");
  // A null instance goes to QorLink as a null pointer.
  call(*object, u"Instance", QOR_DISPATCH_PROPERTYPUT, {null_text_arg()});
  r = call(*object, u"Instance", QOR_DISPATCH_PROPERTYGET);
  EXPECT_EQ(r.value.type, QOR_VT_WSTR);
  EXPECT_EQ(r.value.text, nullptr);
  // The null instance reaches Check and is logged as "(null)".
  method(*object, u"Check");
  EXPECT_EQ(log(), "SendData server1;QORLNK01;255;1000;QX;1;1\nCheck server1;(null)\n");

  r = call(*object, u"Version", QOR_DISPATCH_PROPERTYGET);
  EXPECT_EQ(take_text(r.value), u"9.9.9");
}

// Texts the ANSI code page cannot hold go as Windows converts them:
// look-alikes where there is one, "?" otherwise; and come back whole.
TEST_F(QorLinkObjectTest, WideTextsGoThroughTheAnsiCodePage) {
  // The instance has one character with a look-alike and one without, so it goes out as "QA?". The
  // data goes out as 6 bytes: "caf", then one byte each for the accented letter, the space and the
  // euro sign.
  const std::u16string instance = u"Q\u0100\u4e2d", data = u"caf\u00e9 \u20ac";
  call(*object, u"Instance", QOR_DISPATCH_PROPERTYPUT, {text_arg(instance)});
  const std::u16string orders = u"ORDERS";
  method(*object, u"SendData", {number_arg(1), number_arg(0), text_arg(orders), text_arg(data)});
  EXPECT_EQ(log(), "SendData .;QA?;1;0;ORDERS;caf\xe9 \x80;6\n");

  // The chosen result stays 1, so the recorder returns the data's byte count, 6. The data comes
  // back converted to the original wide text.
  recorder.set_message(4, "OR", "caf\xe9 \x80");
  int32_t terminal = 0;
  QorWChar* cmd = nullptr;
  QorWChar* text = nullptr;
  CallResult r = method(*object, u"WaitData",
                        {text_arg(orders), number_out(&terminal), number_arg(10), text_out(&cmd), text_out(&text)});
  EXPECT_EQ(r.rc(), 6);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"caf\u00e9 \u20ac");
  // The out strings belong to the caller and are freed with free_string.
  qor::dispatch::free_string(cmd);
  qor::dispatch::free_string(text);
}

TEST_F(QorLinkObjectTest, WaitDataFillsItsOutParametersOnlyOnData) {
  const std::u16string pipe = u"P";
  recorder.set_message(5, "ORDERS", "HELLO|WORLD");
  int32_t terminal = -1;
  // cmd starts as "old" to show that a delivered message replaces an out string that was already
  // set.
  QorWChar* cmd = qor::dispatch::alloc_string(u"old");
  QorWChar* data = nullptr;
  CallResult r = method(*object, u"WaitData",
                        {text_arg(pipe), number_out(&terminal), number_arg(2000), text_out(&cmd), text_out(&data)});
  EXPECT_EQ(r.status, 0);
  // 11 is the length of "HELLO|WORLD", because the recorder turns its default result 1 into the
  // data length.
  EXPECT_EQ(r.rc(), 11);
  EXPECT_EQ(terminal, 5);
  EXPECT_EQ(std::u16string(cmd), u"OR");  // the type cut to two characters
  EXPECT_EQ(std::u16string(data), u"HELLO|WORLD");
  // A one-letter pipe name reaches QorLink whole, with room for the type.
  EXPECT_EQ(log(), "WaitData .;QORLINK;2000;P;4096\n");

  // For 0, -1 and -11 the recorder writes -77, "ZZ" and "junk" into the buffers. The out
  // parameters still hold the last message, so the object copies results out only on a positive
  // result.
  for (int32_t failure : {0, -1, -11}) {
    SCOPED_TRACE(failure);
    recorder.set_result("WaitData", failure);
    r = method(*object, u"WaitData",
               {text_arg(pipe), number_out(&terminal), number_arg(0), text_out(&cmd), text_out(&data)});
    EXPECT_EQ(r.rc(), failure);
    EXPECT_EQ(terminal, 5);
    EXPECT_EQ(std::u16string(cmd), u"OR");
    EXPECT_EQ(std::u16string(data), u"HELLO|WORLD");
  }
  qor::dispatch::free_string(cmd);
  qor::dispatch::free_string(data);
  // The pointers are reset to null so the next WaitData starts with empty out parameters.
  cmd = data = nullptr;

  // A pipe name longer than any type: the buffer holds it whole.
  recorder.reset();
  // With a 200-character pipe name, the log shows the name reached the export whole. The type
  // buffer is therefore sized to fit the name when it is longer than a type.
  const std::u16string long_pipe(200, u'L');
  recorder.set_message(1, "ORDERS", "x");
  r = method(*object, u"WaitData",
             {text_arg(long_pipe), number_out(&terminal), number_arg(0), text_out(&cmd), text_out(&data)});
  EXPECT_EQ(r.rc(), 1);
  EXPECT_EQ(log(), "WaitData .;QORLINK;0;" + std::string(200, 'L') + ";4096\n");
  qor::dispatch::free_string(cmd);
  qor::dispatch::free_string(data);
}

TEST_F(QorLinkObjectTest, ResultsPassThroughButStopAlwaysReportsOk) {
  recorder.set_result("Check", 0);
  EXPECT_EQ(method(*object, u"Check").rc(), 0);
  recorder.set_result("SendData", -11);
  const std::u16string t = u"T";
  // SendFile, ReceiveFile and RunScript all go through SendData, so its chosen -11 comes back from
  // each. Stop also goes through SendData, yet still reports 1.
  EXPECT_EQ(method(*object, u"SendData", {number_arg(1), number_arg(0), text_arg(t), text_arg(t)}).rc(), -11);
  EXPECT_EQ(method(*object, u"ReceiveFile", {number_arg(1), number_arg(10), text_arg(t), text_arg(t)}).rc(), -11);
  EXPECT_EQ(method(*object, u"RunScript", {text_arg(t), number_arg(10), text_arg(t)}).rc(), -11);
  EXPECT_EQ(method(*object, u"Stop").rc(), 1);
}

// Start asks Check first and starts the server only when Check says no.
TEST_F(QorLinkObjectTest, StartStartsOnlyWhatCheckDoesNotFind) {
  // The default Check answers 1, so Start returns that without calling the Start export.
  EXPECT_EQ(method(*object, u"Start").rc(), 1);
  EXPECT_EQ(log(), "Check .;QORLINK\n");
  recorder.reset();
  recorder.set_result("Check", 0);
  recorder.set_result("Start", -1);
  // With Check at 0, Start calls the export with the given mode 2 and returns its -1.
  EXPECT_EQ(method(*object, u"Start", {number_arg(2)}).rc(), -1);
  EXPECT_EQ(log(), "Check .;QORLINK\nStart .;QORLINK;2\n");
}

// A failing SendFile that took its whole time-out is a time-out; one that
// failed early, or had no time-out, keeps QorLink's result.
TEST_F(QorLinkObjectTest, SendFileTimeOutRuleCountsTicksUnsigned) {
  // before and after are the two tick readings the object sees, and time_out is passed to
  // SendFile. result is what SendData returns, and expected is SendFile's rc.
  struct Case {
    const char* what;
    uint32_t before, after;
    int32_t time_out, result, expected;
  };
  // Worked: 3000-1000=2000 reaches the 2000 ms time-out, giving -1, while 500 keeps -11. Wrapped,
  // 0x800-0xFFFFFF00 is 0x900=2304 unsigned, so -1; 0x10-0xFFFFFF00 is 0x110=272, so -11. A
  // time-out of -1 read unsigned is 0xFFFFFFFF, which exceeds 0x7FFFFFFF.
  const Case cases[] = {
      {"took the whole time", 1000, 3000, 2000, -11, -1},
      {"failed early", 1000, 1500, 2000, -11, -11},
      {"time-out 0 is never a time-out", 1000, 900000, 0, -11, -11},
      {"the counter wrapped", 0xFFFFFF00u, 0x00000800u, 2000, -11, -1},
      {"wrapped, early", 0xFFFFFF00u, 0x00000010u, 2000, -11, -11},
      {"success is kept", 1000, 9000, 2000, 11, 11},
      {"a time-out above 2^31 compares unsigned", 0, 0x7FFFFFFFu, -1, -11, -11},
  };
  const std::u16string a = u"a.txt", b = u"b.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.set_result("SendData", c.result);
    int calls = 0;
    // calls is declared inside the loop, so each case's fresh object reads before first and after
    // on every later reading.
    auto ticks = [&] { return calls++ == 0 ? c.before : c.after; };
    auto timed = make("qorlink_recorder.dll", ticks);
    EXPECT_EQ(method(*timed, u"SendFile", {number_arg(5), number_arg(c.time_out), text_arg(a), text_arg(b)}).rc(),
              c.expected);
  }
}

TEST_F(QorLinkObjectTest, MissingLibraryAndMissingExportsAreTheObjectsOwnResults) {
  const std::u16string t = u"T";
  // With no library, every method returns -100. With a library lacking an export, the methods that
  // need it return -101.
  auto missing = make("no_such_qorlink.dll");
  auto partial = make("qorlink_partial.dll");      // no SendData, no Start
  auto send_only = make("qorlink_send_only.dll");  // SendData, Start and Stop alone
  int32_t terminal = 0;
  QorWChar* cmd = nullptr;
  QorWChar* data = nullptr;
  struct Case {
    std::u16string name;
    std::vector<QorVariant> args;
    int32_t partial_rc, send_only_rc;
  };
  const Case cases[] = {
      {u"Check", {}, 1, -101},
      {u"OpenPipe", {text_arg(t)}, 1, -101},
      {u"ClosePipe", {text_arg(t)}, 1, -101},
      {u"WaitData", {text_arg(t), number_out(&terminal), number_arg(0), text_out(&cmd), text_out(&data)}, 0, -101},
      {u"SendData", {number_arg(1), number_arg(0), text_arg(t), text_arg(t)}, -101, 1},
      {u"CheckTerminal", {number_arg(1)}, 1, -101},
      // Check answers with the partial one, so Start is not needed; without
      // Check, Start starts the server.
      {u"Start", {}, 1, 1},
      {u"Stop", {}, -101, 1},
      {u"SendFile", {number_arg(1), number_arg(1), text_arg(t), text_arg(t)}, -101, 1},
      {u"ReceiveFile", {number_arg(1), number_arg(0), text_arg(t), text_arg(t)}, -101, 1},
      {u"RunScript", {text_arg(t), number_arg(0), text_arg(t)}, -101, 1},
  };
  auto partial_controls = controls_of("qorlink_partial.dll");
  ASSERT_TRUE(partial_controls.set_result);
  // The partial build's WaitData is set to 0 so it delivers nothing, and terminal stays 0 through
  // every case.
  partial_controls.set_result("WaitData", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(method(*missing, c.name, c.args).rc(), -100);
    EXPECT_EQ(method(*partial, c.name, c.args).rc(), c.partial_rc);
    EXPECT_EQ(method(*send_only, c.name, c.args).rc(), c.send_only_rc);
  }
  EXPECT_EQ(terminal, 0) << "no WaitData delivered";
  partial_controls.set_result("Check", 0);
  // Once the partial build's Check answers 0, Start needs the Start export, which that build
  // lacks, so it returns -101.
  EXPECT_EQ(method(*partial, u"Start").rc(), -101);

  // The settings and Version need no QorLink.
  EXPECT_EQ(call(*missing, u"Id", QOR_DISPATCH_PROPERTYPUT, {number_arg(7)}).status, 0);
  CallResult r = call(*missing, u"Version", QOR_DISPATCH_PROPERTYGET);
  EXPECT_EQ(take_text(r.value), u"9.9.9");
}
