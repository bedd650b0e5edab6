// The client's own rules against scripted servers: which replies count as
// positive, how long it waits, how two threads share a data pipe, and what
// happens to answers that come late.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "link/connection_texts.h"
#include "link/cqornet_pipe.h"
#include "link/cqornet_win_pipe.h"
#include "link/chunks.h"
#include "link/late_messages.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "tests/connection/scripted_peers.h"
#include "tests/support/test_support.h"

using namespace qor;
using test::ScriptedPipe;
using test::ScriptedWindow;

namespace {

const std::string SYN(1, link::SYN), ACK(1, link::ACK), NAK(1, link::NAK), ENQ(1, link::ENQ);

std::uint32_t elapsed_since(std::uint32_t start) { return platform::tick_ms() - start; }

// A pipe-transport connection to the answer pipe `name` on this machine.
std::unique_ptr<link::CQORNetPipe> pipe_connection(const std::string& name) {
  link::select_connection_texts(name, name);
  auto connection = std::make_unique<link::CQORNetPipe>();
  connection->set_instance(name);
  return connection;
}

TEST(PipeTransportSend, TheReplyDecidesTheResult) {
  struct Case {
    const char* reply;
    int result;
  } cases[] = {
      {"\x06", 1},          // the receipt of an unconfirmed request
      {"\x16\x06", 1},      // SYN ACK
      {"\x16\x15", 0},      // SYN NAK
      {"\x16\x07", 0},      // SYN REJECT
      {"\x16\x08", 0},      // SYN BUSY
      {"\x16\x09", 0},      // SYN TIMEOUT
      {"\x15", 0},          // a bare NAK
      {"\x16", 0},          // SYN without a verdict
      {"\x16\x06\x06", 1},  // only the first two bytes count
  };
  for (const Case& c : cases) {
    std::string name = test::unique_name("QS");
    std::string reply = c.reply;
    ScriptedPipe server(name, [&](int, const std::string&, platform::PipeServer& end) { test::write(end, reply); });
    auto connection = pipe_connection(name);
    EXPECT_EQ(connection->Send("5|X_ORDERS|HELLO", 500), c.result) << "reply " << reply.size() << " bytes";
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0], SYN + "5|X_ORDERS|HELLO") << "a positive wait asks for a verdict";
  }
}

TEST(PipeTransportSend, WaitZeroSendsThePlainTextAndTakesTheReceipt) {
  std::string name = test::unique_name("QS");
  ScriptedPipe server(name, [](int, const std::string&, platform::PipeServer& end) { test::write(end, ACK); });
  auto connection = pipe_connection(name);
  EXPECT_EQ(connection->Send("5|X_ORDERS|HELLO", 0), 1);
  EXPECT_EQ(connection->Send("5|X_ORDERS|AGAIN", -20), 1) << "a negative wait counts as 0";
  EXPECT_EQ(server.received(), (std::vector<std::string>{"5|X_ORDERS|HELLO", "5|X_ORDERS|AGAIN"}));
  EXPECT_EQ(server.connections(), 1) << "the answer pipe stays open between requests";
  EXPECT_EQ(connection->Send("", 100), 0) << "an empty text is not sent";
  EXPECT_EQ(server.received().size(), 2u);
}

TEST(PipeTransportSend, AShortWaitIsRaisedAndALateVerdictIsNotTakenForTheNextOne) {
  std::string name = test::unique_name("QS");
  // The first request's verdict comes after the client gave up; every later
  // request is refused at once.
  ScriptedPipe server(name, [](int connection, const std::string&, platform::PipeServer& end) {
    if (connection == 0) {
      platform::sleep_ms(4500);
      test::write(end, SYN + ACK);
    } else {
      test::write(end, SYN + NAK);
    }
  });
  auto connection = pipe_connection(name);
  std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(connection->Send("first", 500), 0);
  std::uint32_t waited = elapsed_since(start);
  EXPECT_GE(waited, 3600u) << "a wait of 500 ms is raised to 3640 ms";
  EXPECT_LT(waited, 4400u);
  EXPECT_EQ(connection->connected(), 1) << "the server was reached";
  platform::sleep_ms(1000);  // the late SYN ACK has been written by now
  EXPECT_EQ(connection->Send("second", 500), 0) << "the second request's own answer is NAK";
}

TEST(PipeTransportSend, EachObjectUsesTheAnswerPipeOfItsOwnInstance) {
  // Another thread selected another instance before this object opened its
  // answer pipe: the object still opens its own instance's pipe.
  std::string name = test::unique_name("QA");
  ScriptedPipe server(name, [](int, const std::string&, platform::PipeServer& end) { test::write(end, SYN + ACK); });
  auto connection = pipe_connection(name);
  link::select_connection_texts("VeryDummy", "VeryDummy");
  EXPECT_EQ(connection->Send("CheckRivo63|host", 400), 1);
  EXPECT_EQ(server.connections(), 1);
}

TEST(PipeTransportSend, NoServerMeansNotConnected) {
  auto connection = pipe_connection(test::unique_name("QS"));
  EXPECT_EQ(connection->Send("text", 500), 0);
  EXPECT_EQ(connection->connected(), 0);
}

// A data pipe that hands out `messages` one per ENQ, each only once `ready`
// says so.
struct DataPipeScript {
  std::mutex lock;
  std::vector<std::string> messages;
  std::atomic<bool> ready{true};
  std::atomic<int> enqs{0};

  void operator()(int, const std::string& message, platform::PipeServer& end) {
    if (message != ENQ) return;
    ++enqs;
    std::lock_guard<std::mutex> hold(lock);
    if (!ready || messages.empty()) return;
    test::write(end, messages.front());
    messages.erase(messages.begin());
  }
};

TEST(PipeTransportReceive, TakesAMessageAndConfirmsIt) {
  std::string name = test::unique_name("QD");
  DataPipeScript script;
  script.messages = {"5|ORD|HELLO"};
  ScriptedPipe server(name, std::ref(script));
  auto connection = pipe_connection("unused");
  EXPECT_EQ(connection->Receive(name, 2000), "5|ORD|HELLO");
  EXPECT_EQ(connection->connected(), 1);
  // Under load the client may poll more than once before the message is
  // written; the receipt comes once, after the polls.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 100; ++i, platform::sleep_ms(10))
      if (server.received().size() >= 2 && server.received().back() == ACK) return true;
    return false;
  }());
  std::vector<std::string> received = server.received();
  EXPECT_EQ(received.front(), ENQ);
  EXPECT_EQ(std::count(received.begin(), received.end(), ACK), 1) << "the receipt follows the message";
}

TEST(PipeTransportReceive, WaitsTheDefaultForANegativeWait) {
  std::string name = test::unique_name("QD");
  DataPipeScript script;
  ScriptedPipe server(name, std::ref(script));
  auto connection = pipe_connection("unused");
  std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(connection->Receive(name, -1), "");
  std::uint32_t waited = elapsed_since(start);
  EXPECT_GE(waited, 1990u);
  EXPECT_LT(waited, 3000u);
  EXPECT_GT(script.enqs, 20) << "it polls about every 10 ms";
  EXPECT_EQ(connection->connected(), 1) << "an empty wait still reached the pipe";
}

TEST(PipeTransportReceive, WaitZeroHasNoLimitAndSeesALaterMessage) {
  std::string name = test::unique_name("QD");
  DataPipeScript script;
  script.messages = {"9|ORD|LATE"};
  script.ready = false;
  ScriptedPipe server(name, std::ref(script));
  auto connection = pipe_connection("unused");
  std::thread release([&] {
    platform::sleep_ms(700);
    script.ready = true;
  });
  std::uint32_t start = platform::tick_ms();
  std::string text = connection->Receive(name, 0);
  release.join();
  EXPECT_EQ(text, "9|ORD|LATE") << "a message that comes after the first poll ends the wait";
  EXPECT_GE(elapsed_since(start), 650u);
}

TEST(PipeTransportReceive, TwoMessagesWaitingAtOnceAreTakenOneByOne) {
  std::string name = test::unique_name("QD");
  ScriptedPipe server(name, [](int, const std::string& message, platform::PipeServer& end) {
    if (message == ENQ) {
      test::write(end, "1|ORD|one");
      test::write(end, "2|ORD|two");
    }
  });
  auto connection = pipe_connection("unused");
  std::string first = connection->Receive(name, 2000);
  platform::sleep_ms(100);
  EXPECT_EQ(first, "1|ORD|one");
  EXPECT_EQ(connection->Receive(name, 2000), "2|ORD|two");
}

TEST(PipeTransportReceive, MessagesLeftInAClosedPipeComeFromTheNextReceive) {
  // Polls queued in the pipe made the server write two messages; the client
  // took one, then its object is replaced. The server counted both
  // delivered, so the second must not go with the handle.
  std::string name = test::unique_name("QD");
  std::atomic<bool> written{false};
  ScriptedPipe server(name, [&](int, const std::string& message, platform::PipeServer& end) {
    if (message == ENQ && !written.exchange(true)) {
      test::write(end, "1|ORD|one");
      test::write(end, "2|ORD|two");
    }
  });
  auto connection = pipe_connection("unused");
  ASSERT_EQ(connection->Receive(name, 2000), "1|ORD|one");
  ASSERT_TRUE([&] {  // the server has read the first receipt: the second message is in the pipe
    for (int i = 0; i < 100; ++i, platform::sleep_ms(10)) {
      std::vector<std::string> received = server.received();
      if (std::count(received.begin(), received.end(), ACK) == 1) return true;
    }
    return false;
  }());
  connection.reset();
  EXPECT_TRUE([&] {
    for (int i = 0; i < 100; ++i, platform::sleep_ms(10)) {
      std::vector<std::string> received = server.received();
      if (std::count(received.begin(), received.end(), ACK) == 2) return true;
    }
    return false;
  }()) << "each message was confirmed";

  auto next = pipe_connection("unused");
  link::ReceiveResult late = next->ReceiveMessage(test::unique_name("QNONE"), 100);
  EXPECT_TRUE(late.message);
  EXPECT_EQ(late.text, "2|ORD|two") << "first in line, whatever pipe is named";
  EXPECT_EQ(next->Receive(test::unique_name("QNONE"), 100), "") << "and only once";
}

TEST(PipeTransportReceive, ASecondReaderWaitsItsOwnDeadlineWithoutTouchingThePipe) {
  std::string name = test::unique_name("QD");
  DataPipeScript script;
  script.messages = {"5|ORD|FOR-THE-FIRST"};
  script.ready = false;
  ScriptedPipe server(name, std::ref(script));
  auto connection = pipe_connection("unused");
  ASSERT_EQ(connection->Receive(name, 50), "") << "opens the pipe";

  std::string first;
  std::thread reader([&] { first = connection->Receive(name, 3000); });
  platform::sleep_ms(200);
  std::uint32_t start = platform::tick_ms();
  std::string second = connection->Receive(name, 400);
  std::uint32_t waited = elapsed_since(start);
  script.ready = true;
  reader.join();
  EXPECT_EQ(second, "") << "the pipe was busy for its whole wait";
  EXPECT_GE(waited, 390u);
  EXPECT_LT(waited, 1500u);
  EXPECT_EQ(first, "5|ORD|FOR-THE-FIRST");
}

TEST(PipeTransportReceive, AFailedPipeIsReopenedByTheNextCall) {
  std::string name = test::unique_name("QD");
  // The first connection breaks at its first poll; the second serves.
  ScriptedPipe server(name, [](int connection, const std::string& message, platform::PipeServer& end) {
    if (message != ENQ) return;
    if (connection == 0)
      end.disconnect();
    else
      test::write(end, "3|ORD|AFTER");
  });
  auto connection = pipe_connection("unused");
  EXPECT_EQ(connection->Receive(name, 500), "");
  EXPECT_EQ(connection->connected(), 0) << "the pipe broke";
  EXPECT_EQ(connection->Receive(name, 2000), "3|ORD|AFTER");
  EXPECT_EQ(server.connections(), 2);
}

TEST(PipeTransport, EachCallReportsWhetherItReachedTheServer) {
  // A read of a pipe that does not exist fails; the request after it, on an
  // answer pipe that is open already, reached the server all the same.
  std::string name = test::unique_name("QS");
  ScriptedPipe server(name, [](int, const std::string&, platform::PipeServer& end) { test::write(end, SYN + ACK); });
  auto connection = pipe_connection(name);
  ASSERT_EQ(connection->Send("5|X_ORDERS|first", 500), 1);
  link::ReceiveResult missing = connection->ReceiveMessage(test::unique_name("QD"), 100);
  EXPECT_FALSE(missing.reached);
  EXPECT_FALSE(missing.message);
  link::SendResult sent = connection->SendRequest("5|X_ORDERS|second", 500);
  EXPECT_EQ(sent.result, 1);
  EXPECT_TRUE(sent.reached);
  EXPECT_EQ(connection->connected(), 1) << "the last operation reached the server";
}

TEST(PipeTransportReceive, TwoFirstReadersOpenThePipeOnce) {
  std::string name = test::unique_name("QD");
  DataPipeScript script;
  script.messages = {"1|ORD|one", "2|ORD|two"};
  ScriptedPipe server(name, std::ref(script));
  auto connection = pipe_connection("unused");
  std::string got[2];
  platform::Event go(true);
  std::thread readers[2];
  for (int i = 0; i < 2; ++i)
    readers[i] = std::thread([&, i] {
      go.wait(platform::wait_forever);
      got[i] = connection->Receive(name, 3000);
    });
  go.set();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(server.connections(), 1) << "one handle: the second holds no pipe instance for nothing";
  std::vector<std::string> both{got[0], got[1]};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, (std::vector<std::string>{"1|ORD|one", "2|ORD|two"}));
}

// The window transport against a scripted server window.
class WindowTransport : public ::testing::Test {
 protected:
  std::unique_ptr<link::CQORNetWinPipe> connect(const std::string& title) {
    link::select_connection_texts(title, title);
    auto connection = std::make_unique<link::CQORNetWinPipe>();
    connection->set_instance(title);
    return connection;
  }
  std::string title_ = test::unique_name("QW");
};

TEST_F(WindowTransport, EachVerdictGivesItsResult) {
  struct Case {
    std::uint32_t message;
    int send;
    int check_terminal;
  } cases[] = {
      {link::MSG_REPLY_ACK, 1, 1},     {link::MSG_REPLY_NAK, 0, -8},     {link::MSG_REPLY_REJECT, 0, -8},
      {link::MSG_REPLY_BUSY, 0, -8},   {link::MSG_REPLY_TIMEOUT, 0, -8},
  };
  for (const Case& c : cases) {
    std::uint32_t verdict = c.message;
    std::string title = test::unique_name("QW");
    ScriptedWindow server(title, [verdict](const link::RequestBlock&, platform::ThreadId reply_to) {
      platform::post_thread_message(reply_to, verdict, 0, 0);
    });
    ASSERT_TRUE(server.created());
    auto connection = connect(title);
    EXPECT_EQ(connection->Send("5|X_ORDERS|HELLO", 2000), c.send) << std::hex << verdict;
    EXPECT_EQ(connection->CheckTerminal(5), c.check_terminal) << std::hex << verdict;
    auto blocks = server.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].name, "");
    EXPECT_EQ(blocks[0].text, SYN + "5|X_ORDERS|HELLO");
    EXPECT_EQ(blocks[1].name, "5");
    EXPECT_EQ(blocks[1].text, "CheckTerminal");
  }
}

// Posts a message to a window-transport client as the server does: its
// chunks, then ACK.
// Posts a message as PipeHost does: its chunks, then ACK. False when a post
// failed (the thread is gone).
bool post_message_to(platform::ThreadId to, const std::string& text) {
  bool posted = true;
  for (const link::Chunk& chunk : link::split_into_chunks(text))
    posted = platform::post_thread_message(to, link::MSG_DATA_CHUNK, chunk.first, chunk.second) && posted;
  return platform::post_thread_message(to, link::MSG_REPLY_ACK, 0, 0) && posted;
}

// Waits until `done` holds, at most about five seconds.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 500; ++i, platform::sleep_ms(10))
    if (done()) return true;
  return false;
}

TEST_F(WindowTransport, ALateMessageOutlivesRequestsAndReplacedObjectsMeanwhile) {
  // The first read is answered after its Receive gave up (its wait and the
  // safety limit for an answer given in the hand-over);
  // every other request at once: ACK for data, NAK for CheckTerminal.
  std::atomic<int> reads{0};
  std::atomic<bool> late_posted{false};
  ScriptedWindow* window = nullptr;
  ScriptedWindow server(title_, [&](const link::RequestBlock& block, platform::ThreadId reply_to) {
    if (block.name == title_ + "_ORDERS" && ++reads == 1) {
      window->later(200 + link::answer_in_hand_over_limit_ms + 300, [&, reply_to] {
        post_message_to(reply_to, "5|ORD|a text of several chunks");
        late_posted = true;
      });
    } else if (block.text == "CheckTerminal") {
      platform::post_thread_message(reply_to, link::MSG_REPLY_NAK, 0, 0);
    } else if (!block.name.empty() && block.text.empty()) {
      platform::post_thread_message(reply_to, link::MSG_REPLY_NAK, 0, 0);  // nothing pending
    } else {
      platform::post_thread_message(reply_to, link::MSG_REPLY_ACK, 0, 0);
    }
  });
  window = &server;
  auto connection = connect(title_);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 200), "");
  ASSERT_TRUE(eventually([&] { return late_posted.load(); }));
  // The answer is in; a request and the replacement of the object come
  // before the next Receive. Neither may take the message or its ACK.
  EXPECT_EQ(connection->Send("5|X_ORDERS|HELLO", 2000), 1);
  EXPECT_EQ(connection->CheckTerminal(5), -8) << "the late message's ACK is not this request's verdict";
  connection = connect(title_);
  std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(connection->Receive("ANY_OTHER_PIPE", 2000), "5|ORD|a text of several chunks");
  EXPECT_LT(elapsed_since(start), 200u) << "returned at once";
  std::size_t blocks = server.blocks().size();
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 0), "") << "taken once only";
  EXPECT_EQ(server.blocks().size(), blocks + 1) << "the late message went without a new request";
}

TEST_F(WindowTransport, ALateMessageIsNoSignThatTheServerAnswers) {
  std::atomic<bool> late_posted{false};
  auto server = std::make_unique<ScriptedWindow>(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    std::thread([&, reply_to] {
      platform::sleep_ms(100 + link::answer_in_hand_over_limit_ms + 300);
      post_message_to(reply_to, "5|ORD|late");
      late_posted = true;
    }).detach();
  });
  auto connection = connect(title_);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 100), "");
  ASSERT_TRUE(eventually([&] { return late_posted.load(); }));
  server.reset();  // the server window is gone
  EXPECT_EQ(connection->CheckRivo63("host"), 0);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 100), "5|ORD|late") << "the message is still there";
}

TEST_F(WindowTransport, ALateVerdictIsNeverTheNextRequests) {
  // The first request's ACK comes after its wait; the second request's own
  // verdict, NAK, comes later still.
  std::atomic<int> requests{0};
  ScriptedWindow* window = nullptr;
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    if (++requests == 1)
      window->later(600, [reply_to] { platform::post_thread_message(reply_to, link::MSG_REPLY_ACK, 0, 0); });
    else
      window->later(900, [reply_to] { platform::post_thread_message(reply_to, link::MSG_REPLY_NAK, 0, 0); });
  });
  window = &server;
  auto connection = connect(title_);
  EXPECT_EQ(connection->Send("5|X_ORDERS|first", 300), 0) << "no verdict within its wait";
  EXPECT_EQ(connection->Send("5|X_ORDERS|second", 2000), 0) << "its own verdict is NAK";
}

TEST_F(WindowTransport, AMessageStillComingIsNeverJoinedToTheNextOne) {
  // The first read is answered with half its chunks at once; the rest
  // comes when the next read has been answered with a whole message (so
  // after the first Receive gave up, whatever the machine's load).
  std::atomic<int> reads{0};
  std::atomic<bool> rest_posted{false};
  const std::string first = "5|ORD|the first message, in two parts";
  const std::vector<link::Chunk> chunks = link::split_into_chunks(first);
  const std::size_t half = chunks.size() / 2;
  platform::ThreadId first_reader = 0;
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    if (++reads == 1) {
      first_reader = reply_to;
      for (std::size_t i = 0; i < half; ++i)
        platform::post_thread_message(reply_to, link::MSG_DATA_CHUNK, chunks[i].first, chunks[i].second);
      return;
    }
    post_message_to(reply_to, "6|ORD|second");
    if (reads == 2) {
      for (std::size_t i = half; i < chunks.size(); ++i)
        platform::post_thread_message(first_reader, link::MSG_DATA_CHUNK, chunks[i].first, chunks[i].second);
      platform::post_thread_message(first_reader, link::MSG_REPLY_ACK, 0, 0);
      rest_posted = true;
    }
  });
  auto connection = connect(title_);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 100), "") << "the first message is not whole in time";
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 2000), "6|ORD|second");
  // The first read's thread settles it as a late message once it has the rest.
  ASSERT_TRUE(eventually([&] { return rest_posted.load() && link::late_message_count() == 1; }));
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 2000), first) << "whole, after the message that overtook it";
}

TEST_F(WindowTransport, EachObjectFindsTheWindowOfItsOwnInstance) {
  // Another thread selected another instance meanwhile (QORLink_OpenPipe
  // selects a dummy one first): this object's requests still go to the
  // window of its own instance.
  ScriptedWindow server(title_, [](const link::RequestBlock&, platform::ThreadId reply_to) {
    platform::post_thread_message(reply_to, link::MSG_REPLY_ACK, 0, 0);
  });
  auto connection = connect(title_);
  link::select_connection_texts("VeryDummy", "VeryDummy");
  EXPECT_EQ(connection->CheckRivo63("host"), 1);
  EXPECT_EQ(connection->connected(), 1);
}

TEST_F(WindowTransport, AnAnswerLongOverdueStillReachesItsOwnThread) {
  // The read's answer comes 11 s after the Receive gave up. Its reply thread
  // is still there to take it (were it ended, the system could give its id
  // to another request's thread), and the message goes to the next Receive.
  std::atomic<int> reads{0};
  std::atomic<int> posted{-1};  // -1 not yet, 0 failed, 1 done
  ScriptedWindow* window = nullptr;
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    if (++reads == 1)
      window->later(11000, [&, reply_to] { posted = post_message_to(reply_to, "5|ORD|overdue") ? 1 : 0; });
    else
      platform::post_thread_message(reply_to, link::MSG_REPLY_NAK, 0, 0);  // nothing pending
  });
  window = &server;
  auto connection = connect(title_);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 100), "");
  for (int i = 0; i < 1000 && posted < 0; ++i) platform::sleep_ms(20);
  ASSERT_EQ(posted, 1) << "the reply thread still takes posts";
  EXPECT_TRUE(eventually([&] {
    return connection->Receive(title_ + "_ORDERS", 10) == "5|ORD|overdue";
  }));
}

TEST_F(WindowTransport, WhileTheLibraryUnloadsAHungWindowHoldsAHandOverOnlyBriefly) {
  // The server window takes the request block and does not return; without
  // a bound the Send would wait until the window is let go (20 s here).
  platform::Event let_go(true);
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId) { let_go.wait(20000); });
  auto connection = connect(title_);
  link::library_unloading = true;
  std::uint32_t start = platform::tick_ms();
  link::SendResult result = connection->SendRequest("ClosePipe|" + title_ + "_ORDERS", 400);
  std::uint32_t waited = elapsed_since(start);
  link::library_unloading = false;
  let_go.set();
  EXPECT_EQ(result.result, 0);
  EXPECT_FALSE(result.reached) << "the hand-over did not complete";
  EXPECT_LT(waited, 10000u);
}

TEST_F(WindowTransport, AReadAnsweredJustAfterItsWaitIsStillItsOwn) {
  // The server answers a read 2 s after the caller's wait (a slow server:
  // PipeHost answers within the hand-over). The answer is awaited, not left
  // to come late: the Receive takes it itself.
  ScriptedWindow* window = nullptr;
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    window->later(2100, [reply_to] { post_message_to(reply_to, "5|ORD|just late"); });
  });
  window = &server;
  auto connection = connect(title_);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 100), "5|ORD|just late");
  EXPECT_EQ(server.blocks().size(), 1u) << "no second read went out meanwhile";
}

TEST_F(WindowTransport, TwoThreadsOnOneObjectEachGetTheirOwnAnswers) {
  // Data requests get ACK or NAK as their text says, and reads the message
  // named in the pipe, each after a short delay, so that the answers of the
  // two threads cross.
  ScriptedWindow* window = nullptr;
  ScriptedWindow server(title_, [&](const link::RequestBlock& block, platform::ThreadId reply_to) {
    if (!block.name.empty()) {
      std::string text = "1|ORD|for " + block.name;
      window->later(20, [reply_to, text] { post_message_to(reply_to, text); });
      return;
    }
    std::uint32_t verdict = block.text.find("yes") != std::string::npos ? link::MSG_REPLY_ACK : link::MSG_REPLY_NAK;
    window->later(20, [reply_to, verdict] { platform::post_thread_message(reply_to, verdict, 0, 0); });
  });
  window = &server;
  auto connection = connect(title_);
  std::atomic<int> wrong{0};
  auto work = [&](const std::string& word, int expected, const std::string& pipe) {
    for (int i = 0; i < 15; ++i) {
      if (connection->Send("5|X_ORDERS|" + word, 2000) != expected) ++wrong;
      if (connection->Receive(pipe, 2000) != "1|ORD|for " + pipe) ++wrong;
    }
  };
  std::thread one([&] { work("yes", 1, "PIPE_ONE"); });
  std::thread two([&] { work("no", 0, "PIPE_TWO"); });
  one.join();
  two.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(WindowTransport, AWindowThatGoesAwayDuringTheHandOverIsNotReachableAtOnce) {
  // The window's thread takes no message and ends: the hand-over fails.
  platform::Event created(true);
  std::thread owner([&] {
    platform::create_window(title_, [](platform::WindowHandle, const platform::WindowMessage&) {
      return platform::HandlerResult(1u);
    });
    created.set();
    platform::sleep_ms(300);
  });
  created.wait(platform::wait_forever);
  auto connection = connect(title_);
  std::uint32_t start = platform::tick_ms();
  EXPECT_EQ(connection->Send("5|X_ORDERS|HELLO", 5000), 0);
  owner.join();
  EXPECT_LT(elapsed_since(start), 3000u) << "not the whole wait";
  EXPECT_EQ(connection->connected(), 0);
}

TEST_F(WindowTransport, NothingPendingIsAskedAgainUntilAMessageComes) {
  std::atomic<int> reads{0};
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    if (++reads < 5) {
      platform::post_thread_message(reply_to, link::MSG_REPLY_NAK, 0, 0);
      return;
    }
    for (const link::Chunk& chunk : link::split_into_chunks("12|ORD|fifth"))
      platform::post_thread_message(reply_to, link::MSG_DATA_CHUNK, chunk.first, chunk.second);
    platform::post_thread_message(reply_to, link::MSG_REPLY_ACK, 0, 0);
  });
  auto connection = connect(title_);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 3000), "12|ORD|fifth");
  EXPECT_EQ(reads, 5);
  auto blocks = server.blocks();
  EXPECT_EQ(blocks.back().name, title_ + "_ORDERS");
  EXPECT_EQ(blocks.back().text, "") << "a read request has an empty text";
}

TEST_F(WindowTransport, ANegativeWaitWaitsLong) {
  // A negative wait stands for 30000 ms: a verdict 2.5 s late still counts,
  // where a wait of 1000 ms gives up.
  ScriptedWindow* window = nullptr;
  ScriptedWindow server(title_, [&](const link::RequestBlock&, platform::ThreadId reply_to) {
    window->later(2500, [reply_to] { platform::post_thread_message(reply_to, link::MSG_REPLY_ACK, 0, 0); });
  });
  window = &server;
  auto connection = connect(title_);
  EXPECT_EQ(connection->Transact("", "5|X_ORDERS|HELLO", 1000, false), "TIMEOUT");
  platform::sleep_ms(2000);  // that verdict comes meanwhile; a new request starts afresh
  EXPECT_EQ(connection->Transact("", "5|X_ORDERS|HELLO", -1, false), "ACK");
  EXPECT_EQ(server.blocks().back().text, "5|X_ORDERS|HELLO") << "no SYN without a positive wait";
}

TEST_F(WindowTransport, TextsTooLongForABlockAreNotSent) {
  ScriptedWindow server(title_, [](const link::RequestBlock&, platform::ThreadId reply_to) {
    platform::post_thread_message(reply_to, link::MSG_REPLY_ACK, 0, 0);
  });
  auto connection = connect(title_);
  EXPECT_EQ(connection->Send(std::string(1022, 'x'), 500), 1) << "SYN and 1022 bytes and the NUL fit";
  EXPECT_EQ(connection->Send(std::string(1023, 'x'), 500), 0);
  EXPECT_EQ(connection->OpenPipe(std::string(64, 'p')), 0) << "a name of 64 bytes does not fit";
  EXPECT_EQ(server.blocks().size(), 1u);
}

TEST_F(WindowTransport, NoWindowMeansNotConnected) {
  auto connection = connect(title_);
  EXPECT_EQ(connection->CheckRivo63("host"), 0);
  EXPECT_EQ(connection->connected(), 0);
  EXPECT_EQ(connection->Receive(title_ + "_ORDERS", 100), "");
  EXPECT_EQ(connection->connected(), 0);
}

}  // namespace
