// PipeHost as the link server uses it: loaded by name, its exports bound by
// name and called on one thread, with raw clients that know only the bytes
// of the protocol.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "link/blocks.h"
#include "link/chunks.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/export_binder.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/thread_queue.h"
#include "platform/window.h"
#include "qor/pipehost.h"
#include "tests/support/raw_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"

using namespace qor;

namespace {

// The tests reach the plug-in only through what this expands to: load and unload, plus one
// callable per export (init, tini, wait_data, ack, reject, write_data and idle). tini can be
// tested for null and set to null, which TearDown relies on.
struct PipeHost {
  QOR_BOUND_EXPORTS(PIPEHOST_EXPORTS)
};

// Each test gets a fresh instance name and its own ini file, then a loaded plug-in on which
// Pipe_Init has returned 1. TearDown runs Pipe_Tini unless a test has already run it and cleared
// tini.
class PipeHostExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so it is shared by every SetUp in the process. Combined with the process id, it
    // gives names such as "QT1234x1", then "QT1234x2", that do not clash between tests or between
    // test processes.
    static std::atomic<int> counter{0};
    // No "_" in the name: DISPATCHER names without one get the instance in front.
    instance_ = "QT" + std::to_string(platform::current_process_id()) + "x" + std::to_string(++counter);
    // The configuration goes into "<instance>.ini", the same name that is later passed to
    // Pipe_Init.
    std::string ini = ".\\" + instance_ + ".ini";
    ASSERT_TRUE(platform::write_profile_string(ini, "Global Parameters", "Default Path", "data"));
    // With TermHeader on, data file lines begin with the terminal as three digits, as in "001|one"
    // further down.
    ASSERT_TRUE(platform::write_profile_string(ini, "Global Parameters", "RxData TermHeader", "Yes"));
    // The fields are kind, name, packet types joined with "-", and terminals. 000 lets terminals 5
    // and 7 through in the tests below. The 001-002 of the file entry takes terminals 1 and 2
    // only.
    ASSERT_TRUE(platform::write_profile_string(ini, "DISPATCHER", "Dispatch_000", "pipe|ORDERS|ORD-INV|000"));
    // The fifth field "Y" marks the pipe persistent, so write_data queues data for it without any
    // OpenPipe.
    ASSERT_TRUE(platform::write_profile_string(ini, "DISPATCHER", "Dispatch_002", "pipe|PERS|PER|000|Y"));
    ASSERT_TRUE(platform::write_profile_string(ini, "DISPATCHER", "Dispatch_005", "file|orders.txt|FIL|001-002"));
    // Runs after the base entries and before Pipe_Init, so entries a subclass adds (such as
    // Dispatch_009) are part of what Pipe_Init loads.
    configure(ini);

    platform::BindResult bound = pipe_.load("PipeHost.dll");
    ASSERT_TRUE(bound) << bound.message();
    // 1 is Pipe_Init's success. Every test starts from an instance whose window and answer pipe
    // exist.
    ASSERT_EQ(pipe_.init(instance_.c_str()), 1);
  }

  // More configuration for a test, before Pipe_Init reads it.
  virtual void configure(const std::string&) {}

  void TearDown() override {
    // A test that has already stopped the plug-in sets tini to null, so Pipe_Tini is never called
    // twice. 0 is its success.
    if (pipe_.tini) {
      EXPECT_EQ(pipe_.tini(), 0);
    }
    pipe_.unload();
  }

  // Polls Pipe_WaitData as a link server does until a request is handed
  // over or `ms` pass; the request's text, or "" when none came.
  std::string next_request(void** handle, std::int32_t* terminal, std::uint32_t ms = 8000) {
    char buffer[1024];
    std::uint32_t start = platform::tick_ms();
    // The subtraction is unsigned, so it stays right when the tick counter wraps. For example,
    // start 0xFFFFFFF0 and now 0x10 give 32 ms.
    while (platform::tick_ms() - start < ms) {
      // A positive result is the length of the request handed over, and 0 means nothing yet.
      // Pipe_Idle gives the plug-in a turn before the next try.
      std::int32_t n = pipe_.wait_data(handle, terminal, 0, buffer, sizeof buffer);
      if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
      pipe_.idle(1);
    }
    return "";
  }

  // Keeps the plug-in polled (settling requests inside it) until `done`.
  template <typename Done>
  void serve_until(Done done, std::uint32_t ms = 8000) {
    std::uint32_t start = platform::tick_ms();
    void* handle = nullptr;
    std::int32_t terminal = 0;
    char buffer[256];
    while (!done() && platform::tick_ms() - start < ms) {
      // Any request handed over is acknowledged at once, so the raw client gets its verdict.
      // Commands such as OpenPipe are settled inside the plug-in and never show up here.
      if (pipe_.wait_data(&handle, &terminal, 0, buffer, sizeof buffer) > 0) pipe_.ack(&handle);
      pipe_.idle(1);
    }
  }

  // This is the local pipe namespace: instance "QT12x1" gives "\\.\PIPE\QT12x1", the answer pipe.
  // Data pipes add "_<name>" to the instance.
  std::string pipe(const std::string& name) { return "\\\\.\\PIPE\\" + name; }

  test::TempFolder folder_;
  std::string instance_;
  PipeHost pipe_;
};

// One request on the answer pipe from another thread; the reply bytes.
std::string exchange(const std::string& path, const std::string& message) {
  auto client = platform::PipeClient::open(path);
  // "no pipe" and "no reply" can never equal a verdict, so a failed exchange shows up in the
  // comparison instead of passing silently.
  if (!client || !client->write_message(message.data(), message.size())) return "no pipe";
  // The verdicts tested here are two bytes, a SYN followed by one verdict byte, so 16 bytes are
  // enough.
  char reply[16];
  auto n = client->read(reply, sizeof reply);
  return n ? std::string(reply, *n) : "no reply";
}

TEST_F(PipeHostExports, HandsRequestsToTheLinkServerAndReturnsItsVerdict) {
  std::string reply;
  // The literal is split after "\x16" because a hex escape takes every following hex digit, and
  // "\x165" would be one character. SYN, terminal 5, and the pipe named with the instance prefix;
  // the link server receives the text without the prefix.
  std::thread host([&] { reply = exchange(pipe(instance_), "\x16" "5|" + instance_ + "_ORDERS|HELLO"); });
  void* handle = nullptr;
  std::int32_t terminal = -1;
  EXPECT_EQ(next_request(&handle, &terminal), "ORDERS|HELLO");
  EXPECT_EQ(terminal, 5);
  ASSERT_NE(handle, nullptr);
  // A verdict returns 1 and clears the handle. The second one then sees a null handle and gets -5,
  // the same result as for bad arguments. A reject reaches the client as SYN 0x07, an ack as SYN
  // 0x06.
  EXPECT_EQ(pipe_.reject(&handle), 1);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(pipe_.ack(&handle), -5) << "a second verdict on the same handle";
  host.join();
  EXPECT_EQ(reply, std::string("\x16\x07"));
}

TEST_F(PipeHostExports, CheckTerminalReachesTheLinkServerAsCT) {
  std::string reply;
  std::thread host([&] { reply = exchange(pipe(instance_), "\x16" "CheckTerminal|12"); });
  void* handle = nullptr;
  std::int32_t terminal = -1;
  // The plug-in renames CheckTerminal to "CT" and hands it over under terminal 99, not under the
  // number in the text.
  EXPECT_EQ(next_request(&handle, &terminal), "CT|12");
  EXPECT_EQ(terminal, 99);
  EXPECT_EQ(pipe_.ack(&handle), 1);
  host.join();
  EXPECT_EQ(reply, std::string("\x16\x06"));
}

TEST_F(PipeHostExports, DataReachesAnOpenedPipeAndPersistentOnesAlways) {
  // -11 means no pipe took the data, here because ORDERS has not been opened. A persistent pipe
  // returns the byte count instead.
  EXPECT_EQ(pipe_.write_data(5, 0, "ORD", "EARLY", 5), -11) << "nobody opened the pipe yet";
  EXPECT_EQ(pipe_.write_data(5, 0, "PER", "KEPT", 4), 4) << "persistent pipes queue without OpenPipe";

  std::string open_reply;
  std::atomic<bool> done{false};
  std::thread host([&] {
    open_reply = exchange(pipe(instance_), "\x16" "OpenPipe|" + instance_ + "_ORDERS");
    done = true;
  });
  // The client gets its OpenPipe reply only while this thread keeps the plug-in polled.
  serve_until([&] { return done.load(); });
  host.join();
  EXPECT_EQ(open_reply, std::string("\x16\x06"));

  EXPECT_EQ(pipe_.write_data(5, 0, "ORD", "DATA", 4), 4);
  // "RD" is part of "ORD-INV", so it matches that entry.
  EXPECT_EQ(pipe_.write_data(7, 0, "RD", "SUB", 3), 3) << "packet types match by substring";

  std::string delivered;
  std::thread reader([&] {
    auto client = platform::PipeClient::open(pipe(instance_ + "_ORDERS"));
    if (!client) return;
    // The host polls with ENQ, receives one queued "terminal|type|data" message, and confirms it
    // with ACK before asking for the next. The two writes come back in the order they were queued.
    for (int i = 0; i < 2; ++i) {
      client->write_message("\x05", 1);
      char buffer[10240];
      auto n = client->read(buffer, sizeof buffer);
      if (!n) return;
      delivered += std::string(buffer, *n) + "\n";
      client->write_message("\x06", 1);
    }
  });
  reader.join();
  EXPECT_EQ(delivered, "5|ORD|DATA\n7|RD|SUB\n");
}

TEST_F(PipeHostExports, FileEntriesAppendLinesUnderTheDefaultPath) {
  EXPECT_EQ(pipe_.write_data(1, 0, "FIL", "one", 3), -11) << "a file delivery is no pipe delivery";
  EXPECT_EQ(pipe_.write_data(2, 0, "FIL", "two", 3), -11);
  // All three results are -11 whatever happens to the line, so the file's contents are the only
  // evidence that terminal 3 was dropped.
  EXPECT_EQ(pipe_.write_data(3, 0, "FIL", "three", 5), -11) << "terminal 3 is not in 001-002";
  // TermHeader turns terminals 1 and 2 into "001" and "002", and each line ends in CRLF.
  EXPECT_EQ(folder_.read("data/orders.txt"), "001|one\r\n002|two\r\n");
}

TEST_F(PipeHostExports, BadArgumentsAreRefused) {
  void* handle = nullptr;
  std::int32_t terminal = 0;
  char buffer[8];
  // Null handle or terminal pointers, negative values and null strings all give -5. The terminal
  // range is 0 to 255, so -1 and 256 are refused.
  EXPECT_EQ(pipe_.wait_data(nullptr, &terminal, 0, buffer, 8), -5);
  EXPECT_EQ(pipe_.wait_data(&handle, nullptr, 0, buffer, 8), -5);
  EXPECT_EQ(pipe_.wait_data(&handle, &terminal, -1, buffer, 8), -5);
  EXPECT_EQ(pipe_.wait_data(&handle, &terminal, 0, buffer, -1), -5);
  for (std::int32_t bad_terminal : {-1, 256}) EXPECT_EQ(pipe_.write_data(bad_terminal, 0, "ORD", "x", 1), -5);
  EXPECT_EQ(pipe_.write_data(5, -1, "ORD", "x", 1), -5);
  EXPECT_EQ(pipe_.write_data(5, 0, nullptr, "x", 1), -5);
  EXPECT_EQ(pipe_.write_data(5, 0, "ORD", nullptr, 1), -5);
  EXPECT_EQ(pipe_.idle(0), 0);
  EXPECT_EQ(pipe_.ack(nullptr), -5);
}

TEST_F(PipeHostExports, WindowTransportOpensReadsAndAnswersAtOnce) {
  // The plug-in posts its replies to this thread, named by the thread id passed with each block,
  // so the thread needs a message queue first.
  ASSERT_TRUE(platform::create_thread_queue());
  platform::WindowHandle window = platform::find_window(instance_);
  ASSERT_NE(window, platform::no_window);
  auto send_block = [&](const std::string& name, const std::string& text) {
    link::RequestBytes bytes;
    EXPECT_TRUE(link::encode_request_block({name, text}, bytes));
    // The block, which holds a pipe name and a text, travels in a copy-data message. A result of 1
    // means the plug-in took it.
    return platform::send_data(window, platform::msg_copydata, platform::current_thread_id(), 0, bytes.data(),
                               static_cast<std::uint32_t>(bytes.size()));
  };
  // Everything the plug-in posted back to this thread, until a verdict.
  auto reply = [&](std::string* text) {
    platform::Message message;
    std::uint32_t start = platform::tick_ms();
    while (platform::tick_ms() - start < 5000) {
      if (!platform::peek_message(message, true)) {
        pipe_.idle(1);
        continue;
      }
      // Data arrives as chunks packed into wparam and lparam and is appended until a verdict
      // message ends the wait. 0 after five seconds matches neither verdict.
      if (message.id == link::MSG_DATA_CHUNK && text) link::append_chunk(*text, {message.wparam, message.lparam});
      link::Verdict verdict;
      if (link::verdict_of_message(message.id, verdict)) return message.id;
    }
    return 0u;
  };

  // "openpipe" in lower case is accepted just like "OpenPipe". An unknown pipe name gets NAK.
  EXPECT_EQ(send_block(instance_ + "_ORDERS", "openpipe"), 1u);
  EXPECT_EQ(reply(nullptr), link::MSG_REPLY_ACK);
  EXPECT_EQ(send_block(instance_ + "_NOSUCH", "OpenPipe"), 1u);
  EXPECT_EQ(reply(nullptr), link::MSG_REPLY_NAK);

  std::string text;
  // An empty text on an opened pipe is a poll. It gets NAK when nothing is queued, and ACK with
  // the queued message in chunks when something is.
  EXPECT_EQ(send_block(instance_ + "_ORDERS", ""), 1u);
  EXPECT_EQ(reply(&text), link::MSG_REPLY_NAK) << "nothing pending";
  ASSERT_EQ(pipe_.write_data(5, 0, "ORD", "0123456789", 10), 10);
  EXPECT_EQ(send_block(instance_ + "_ORDERS", ""), 1u);
  EXPECT_EQ(reply(&text), link::MSG_REPLY_ACK);
  EXPECT_EQ(text, "5|ORD|0123456789");

  // With no name, the text is a raw "terminal|pipe|text" request. Without SYN it is acknowledged
  // at once and still handed to the link server.
  EXPECT_EQ(send_block("", "5|" + instance_ + "_ORDERS|NOSYN"), 1u);
  EXPECT_EQ(reply(nullptr), link::MSG_REPLY_ACK) << "a request without SYN is acknowledged at once";
  void* handle = nullptr;
  std::int32_t terminal = 0;
  EXPECT_EQ(next_request(&handle, &terminal), "ORDERS|NOSYN");
  EXPECT_EQ(pipe_.ack(&handle), 1);
}

}  // namespace

namespace {

TEST_F(PipeHostExports, EmptyTextsAndUntakenDataAreNoSuccess) {
  std::string reply;
  // "5|" carries an empty text. It is answered NAK (0x15) at once and nothing is handed over, so a
  // short wait is enough.
  std::thread host([&] { reply = exchange(pipe(instance_), "\x16" "5|"); });
  void* handle = nullptr;
  std::int32_t terminal = 0;
  EXPECT_EQ(next_request(&handle, &terminal, 1500), "") << "nothing to hand over";
  EXPECT_EQ(handle, nullptr);
  host.join();
  EXPECT_EQ(reply, std::string("\x16\x15")) << "answered NAK at once, not left waiting";

  platform::WindowHandle window = platform::find_window(instance_);
  ASSERT_NE(window, platform::no_window);
  link::DataBytes block;
  ASSERT_TRUE(link::encode_data_block({5, "ORD", "X"}, block));
  // 0 means no entry took the block, because ORDERS is not open. The persistent PER pipe takes the
  // same kind of block and returns 1.
  EXPECT_EQ(platform::send_data(window, platform::msg_copydata, 0, 0, block.data(), 1092), 0u)
      << "the ORDERS pipe is not open: nothing took the data";
  ASSERT_TRUE(link::encode_data_block({5, "PER", "X"}, block));
  EXPECT_EQ(platform::send_data(window, platform::msg_copydata, 0, 0, block.data(), 1092), 1u);
}

}  // namespace

namespace {

TEST_F(PipeHostExports, ASecondProcessFindsTheInstanceTakenAndStaysInert) {
  platform::Process peer =
      platform::start_process(platform::quote_argument(test::helper_program("pipehost_peer")) + " " + instance_ +
                                  " peer.txt",
                              "");
  ASSERT_TRUE(peer.started());
  std::uint32_t code = 1;
  ASSERT_TRUE(peer.wait(20000, &code));
  EXPECT_EQ(code, 0u);
  // The helper's output records each result separated by spaces.
  EXPECT_EQ(folder_.read("peer.txt"), "1 -11 -11 0")
      << "Pipe_Init 1, both polls -11, and the instance window is still this process's";
  EXPECT_NE(platform::find_window(instance_), platform::no_window);
}

// A pipe entry that starts a host program, which is asked to quit when the
// plug-in stops.
class PipeHostPrograms : public PipeHostExports {
 protected:
  // The trailing fields give a count and a program, then its arguments. The test treats ready.txt
  // as proof the program started and done.txt as proof it was asked to quit.
  void configure(const std::string& ini) override {
    ASSERT_TRUE(platform::write_profile_string(
        ini, "DISPATCHER", "Dispatch_009", "pipe|HOSTAPP|APP|000|N|1 " + test::helper_program("wait_quit") + "|ready.txt done.txt"));
  }
};

TEST_F(PipeHostPrograms, StartsConfiguredProgramsAndAsksThemToQuit) {
  std::uint32_t start = platform::tick_ms();
  // The program starts on its own after Pipe_Init, so its file is waited for for up to ten
  // seconds.
  while (!std::filesystem::exists(folder_.path() / "ready.txt") && platform::tick_ms() - start < 10000)
    platform::sleep_ms(20);
  ASSERT_TRUE(std::filesystem::exists(folder_.path() / "ready.txt")) << "the program did not start";
  EXPECT_EQ(pipe_.tini(), 0);
  // This stops TearDown from running Pipe_Tini a second time.
  pipe_.tini = nullptr;  // stopped here already
  start = platform::tick_ms();
  while (!std::filesystem::exists(folder_.path() / "done.txt") && platform::tick_ms() - start < 10000)
    platform::sleep_ms(20);
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "done.txt")) << "the program was not asked to quit";
}

}  // namespace

namespace {

// A host reads one pipe message into 10240 bytes as a NUL-terminated text:
// terminal data that would make a longer message is refused whole, never
// queued to arrive cut. Data files take any length.
TEST_F(PipeHostExports, DataTooLongForOnePipeMessageIsRefusedWhole) {
  // Messages are at most one byte shorter than the host's 10240-byte buffer, leaving room for the
  // NUL. Terminal 5 adds "5|PER|" (6 bytes), so most-6 data bytes make exactly 10239; one byte
  // more is refused.
  const std::size_t most = link::max_message_length;  // 10239
  struct Case {
    std::int32_t terminal;
    std::size_t data;  // bytes of data for the persistent pipe (type PER)
    bool queued;
  } cases[] = {
      {5, most - 6, true},    // "5|PER|" and the data: 10239 bytes
      {5, most - 5, false},   // 10240
      {0, most - 4, true},    // terminal 0 goes out as "PER|" and the data
      {0, most - 3, false},
      {255, most - 8, true},  // "255|PER|"
      {255, most - 7, false},
      {5, 70000, false},      // more than a native pipe socket could take at all
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    std::string data(c.data, 'd');
    std::int32_t length = static_cast<std::int32_t>(data.size());
    // A refused message returns -5, the same as a bad argument, and nothing is queued.
    EXPECT_EQ(pipe_.write_data(c.terminal, 0, "PER", data.c_str(), length), c.queued ? length : -5)
        << c.terminal << " with " << c.data << " bytes";
    // Terminal 0 carries no terminal prefix. Expected messages are kept in queuing order, which is
    // the order they are delivered in.
    if (c.queued) expected.push_back((c.terminal ? std::to_string(c.terminal) + "|" : "") + "PER|" + data);
  }
  std::string long_data(20000, 'f');
  EXPECT_EQ(pipe_.write_data(5, 0, "ORD", long_data.c_str(), 20000), -11) << "no host opened ORDERS: not taken";
  // The length limit applies only to pipes: the 20000-byte line is written whole to the file.
  EXPECT_EQ(pipe_.write_data(1, 0, "FIL", long_data.c_str(), 20000), -11) << "a file delivery";
  EXPECT_EQ(folder_.read("data/orders.txt"), "001|" + long_data + "\r\n");

  std::vector<std::string> delivered;
  std::thread reader([&] {
    auto client = platform::PipeClient::open(pipe(instance_ + "_PERS"));
    if (!client) return;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      client->write_message("\x05", 1);
      std::vector<char> buffer(link::message_buffer_size);
      auto n = client->read(buffer.data(), buffer.size());
      if (!n) return;
      delivered.emplace_back(buffer.data(), *n);
      client->write_message("\x06", 1);
    }
  });
  reader.join();
  ASSERT_EQ(delivered.size(), expected.size());
  // Comparing with == prints only the index on failure, not strings of ten kilobytes.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(delivered[i] == expected[i]) << "message " << i;
}

// OpenPipe and ClosePipe name a pipe: an empty name names none, not the
// first entry without a pipe (here the file entry).
TEST_F(PipeHostExports, OpenAndCloseNeedAPipeName) {
  struct Case {
    std::string request;
    const char* reply;
  } cases[] = {
      {"OpenPipe|", "<22><21>"},
      {"ClosePipe|", "<22><21>"},
      {"OpenPipe|" + instance_ + "_ORDERS", "<22><6>"},
      {"ClosePipe|" + instance_ + "_ORDERS", "<22><6>"},
      {"ClosePipe|" + instance_ + "_ORDERS", "<22><21>"},  // no longer open
  };
  for (const Case& c : cases) {
    std::string reply;
    std::atomic<bool> done{false};
    std::thread host([&] {
      reply = test::exchange(instance_, test::SYN + c.request);
      done = true;
    });
    serve_until([&] { return done.load(); });
    host.join();
    EXPECT_EQ(reply, c.reply) << c.request;
  }
}

// A request text longer than the caller's buffer: `size` bytes are copied,
// with no NUL and nothing beyond them, and the result is the full length.
TEST_F(PipeHostExports, WaitDataCutsTheTextToTheBufferAndReturnsItsFullLength) {
  std::string reply;
  std::thread host([&] { reply = exchange(pipe(instance_), "\x16" "5|" + std::string(300, 'x')); });
  char buffer[200];
  // The 'Z' filler makes any byte written past the given size visible.
  std::memset(buffer, 'Z', sizeof buffer);
  void* handle = nullptr;
  std::int32_t terminal = 0;
  std::int32_t n = 0;
  std::uint32_t start = platform::tick_ms();
  while (n == 0 && platform::tick_ms() - start < 8000) {
    // The size passed is 100 while the buffer holds 200, leaving room to detect an overrun.
    n = pipe_.wait_data(&handle, &terminal, 0, buffer, 100);
    if (n == 0) pipe_.idle(1);
  }
  // The result is the full text length, 300, not the 100 bytes that were copied.
  EXPECT_EQ(n, 300);
  EXPECT_EQ(terminal, 5);
  EXPECT_EQ(std::string(buffer, 100), std::string(100, 'x'));
  EXPECT_EQ(buffer[100], 'Z') << "nothing written past size bytes";
  EXPECT_EQ(pipe_.ack(&handle), 1);
  host.join();
  EXPECT_EQ(reply, std::string("\x16\x06"));
}

// Pipe_Init with an empty name, like a null one, only ensures the running
// instance: nothing is re-targeted or reloaded.
TEST_F(PipeHostExports, InitWithoutANameKeepsTheRunningInstance) {
  // A message is queued before the two unnamed inits. The later read shows it survived them.
  ASSERT_EQ(pipe_.write_data(5, 0, "PER", "KEPT", 4), 4);
  EXPECT_EQ(pipe_.init(""), 1);
  EXPECT_EQ(pipe_.init(nullptr), 1);
  platform::WindowHandle window = platform::find_window(instance_);
  ASSERT_NE(window, platform::no_window);
  // The instance window still belongs to this process after both calls.
  EXPECT_EQ(platform::window_process_id(window), platform::current_process_id());

  std::string message;
  std::thread reader([&] {
    auto client = platform::PipeClient::open(pipe(instance_ + "_PERS"));
    if (!client || !client->write_message("\x05", 1)) return;
    char buffer[256];
    auto n = client->read(buffer, sizeof buffer);
    if (n) message.assign(buffer, *n);
    client->write_message("\x06", 1);
  });
  reader.join();
  EXPECT_EQ(message, "5|PER|KEPT") << "the queue of the first load is still there";
}

}  // namespace
