#include "platform/wait_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread_queue.h"
#include "platform/window.h"
#include "tests/support/test_support.h"
#include "tests/platform/pump_support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace qor::platform;

namespace {

constexpr std::uint32_t generous_ms = 10000;
constexpr std::uint32_t msg_test = msg_app + 0x31;

// A waitable OS object of the target, as a subsystem would hand one over: a
// manual-reset event HANDLE on win32, the read end of a pipe on native.
class OsObject {
 public:
#ifdef _WIN32
  OsObject() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~OsObject() { CloseHandle(event_); }
  WaitHandle handle() const { return reinterpret_cast<WaitHandle>(event_); }
  void make_ready() { SetEvent(event_); }

 private:
  HANDLE event_;
#else
  OsObject() { EXPECT_EQ(pipe(ends_), 0); }
  ~OsObject() {
    close(ends_[0]);
    close(ends_[1]);
  }
  WaitHandle handle() const { return static_cast<WaitHandle>(ends_[0]); }
  void make_ready() { EXPECT_EQ(write(ends_[1], "x", 1), 1); }

 private:
  int ends_[2] = {-1, -1};
#endif
  OsObject(const OsObject&) = delete;
  OsObject& operator=(const OsObject&) = delete;
};

// The socket layer is up for every test; sockets are closed at the end,
// after the sets of the test body have let them go.
class WaitSets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(start_sockets(), 0); }
  void TearDown() override {
    for (SocketHandle s : opened_) close_socket(s);
    stop_sockets();
  }

  SocketHandle open(SocketKind kind) {
    SocketHandle s = open_socket(kind);
    EXPECT_NE(s, invalid_socket);
    opened_.push_back(s);
    return s;
  }
  // A socket bound to an unused loopback port, and that endpoint.
  SocketHandle bound(SocketKind kind, Endpoint* where) {
    SocketHandle s = open(kind);
    EXPECT_TRUE(bind_socket(s, Endpoint{loopback_address, 0}));
    EXPECT_TRUE(local_endpoint(s, where));
    return s;
  }
  // A listening socket and a client connected to it, not yet accepted.
  SocketHandle listener_with_pending_client(SocketHandle* client) {
    Endpoint at;
    SocketHandle listener = bound(SocketKind::stream, &at);
    EXPECT_TRUE(listen_socket(listener));
    *client = open(SocketKind::stream);
    EXPECT_TRUE(connect_socket(*client, at));
    return listener;
  }

  std::vector<SocketHandle> opened_;
};

std::string received(SocketHandle s) {
  char buffer[256];
  int n = receive_from(s, buffer, sizeof buffer, nullptr);
  return n < 0 ? std::string("<failed>") : std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

TEST_F(WaitSets, TimesOutWhenNothingIsReady) {
  Event automatic, manual(true);
  OsObject object;
  Endpoint at;
  SocketHandle datagram = bound(SocketKind::datagram, &at);
  SocketHandle listener = bound(SocketKind::stream, &at);
  ASSERT_TRUE(listen_socket(listener));
  pump::take_all();

  for (bool with_queue : {false, true}) {
    SCOPED_TRACE(with_queue ? "with the queue" : "without the queue");
    {
      WaitSet empty(with_queue);
      EXPECT_EQ(empty.wait(0), WaitSet::timed_out);
      EXPECT_EQ(empty.wait(30), WaitSet::timed_out);
    }
    WaitSet set(with_queue);
    ASSERT_EQ(set.add_event(automatic), 0);
    ASSERT_EQ(set.add_event(manual), 1);
    ASSERT_EQ(set.add_handle(object.handle()), 2);
    ASSERT_EQ(set.add_socket(datagram), 3);
    ASSERT_EQ(set.add_socket(listener), 4);
    EXPECT_EQ(set.size(), 5);
    EXPECT_EQ(set.wait(0), WaitSet::timed_out);
    EXPECT_EQ(set.wait(30), WaitSet::timed_out);
  }
}

TEST_F(WaitSets, AnEventSetByAnotherThreadWakesItWithItsNumber) {
  Event first, second, third;
  WaitSet set;
  ASSERT_EQ(set.add_event(first), 0);
  ASSERT_EQ(set.add_event(second), 1);
  ASSERT_EQ(set.add_event(third), 2);
  std::thread setter([&] {
    sleep_ms(20);  // most likely while the set waits; either way it must wake
    second.set();
  });
  EXPECT_EQ(set.wait(wait_forever), 1);
  setter.join();
  EXPECT_FALSE(second.wait(0)) << "the wake took the auto-reset event";
  EXPECT_EQ(set.wait(0), WaitSet::timed_out);
}

// Windows reports the lowest-numbered of the signalled objects; the thread
// queue comes after them all. One entry of every kind, made ready in turns.
TEST_F(WaitSets, TheFirstAddedOfTheReadyEntriesWins) {
  enum Ready { automatic = 1, datagram = 2, manual = 4, object = 8, listener = 16, queue = 32 };
  struct Case {
    int ready;
    int expected;
  } cases[] = {
      {automatic | datagram | manual | object | listener | queue, 0},
      {datagram | manual | object | listener | queue, 1},
      {manual | object | listener | queue, 2},
      {object | listener | queue, 3},
      {listener | queue, 4},
      {queue, WaitSet::thread_queue},
      {listener | automatic, 0},
      {queue | object, 3},
      {queue | datagram, 1},
      {listener | manual, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ready set " + std::to_string(c.ready));
    pump::take_all();
    Event auto_event, manual_event(true);
    OsObject os_object;
    Endpoint at;
    SocketHandle receiver = bound(SocketKind::datagram, &at);
    SocketHandle sender = open(SocketKind::datagram);
    SocketHandle client;
    SocketHandle stream_listener = listener_with_pending_client(&client);

    WaitSet set(true);
    ASSERT_EQ(set.add_event(auto_event), 0);
    ASSERT_EQ(set.add_socket(receiver), 1);
    ASSERT_EQ(set.add_event(manual_event), 2);
    ASSERT_EQ(set.add_handle(os_object.handle()), 3);
    ASSERT_EQ(set.add_socket(stream_listener), 4);
    // The connection above waits to be accepted; without `listener` it is
    // taken before the set looks.
    if (!(c.ready & listener)) {
      ASSERT_EQ(wait_readable(stream_listener, generous_ms), 1);
      SocketHandle accepted = accept_socket(stream_listener);
      ASSERT_NE(accepted, invalid_socket);
      opened_.push_back(accepted);
    }
    if (c.ready & automatic) auto_event.set();
    if (c.ready & datagram) {
      ASSERT_EQ(send_to(sender, "d", 1, at), 1);
      ASSERT_EQ(wait_readable(receiver, generous_ms), 1);
    }
    if (c.ready & manual) manual_event.set();
    if (c.ready & object) os_object.make_ready();
    if (c.ready & queue) {
      ASSERT_TRUE(post_thread_message(current_thread_id(), msg_test, 1, 2));
    }

    EXPECT_EQ(set.wait(generous_ms), c.expected);
    set.clear();
    pump::take_all();
  }
}

TEST_F(WaitSets, AWakeTakesAnAutoResetEventButLeavesAManualResetOneSet) {
  for (bool manual_reset : {false, true}) {
    SCOPED_TRACE(manual_reset ? "manual reset" : "auto reset");
    Event unused, event(manual_reset);
    WaitSet set;
    ASSERT_EQ(set.add_event(unused), 0);
    ASSERT_EQ(set.add_event(event), 1);
    event.set();
    EXPECT_EQ(set.wait(generous_ms), 1);
    if (manual_reset) {
      EXPECT_EQ(set.wait(0), 1) << "a manual-reset event stays set";
      EXPECT_TRUE(event.wait(0));
      event.reset();
    } else {
      EXPECT_FALSE(event.wait(0)) << "the wake took the auto-reset event";
    }
    EXPECT_EQ(set.wait(0), WaitSet::timed_out);
  }
}

// Several sets and plain waiters on one auto-reset event: every set() lets
// exactly one of them through, round after round.
TEST_F(WaitSets, OneSetOfAnAutoResetEventLetsExactlyOneWaiterThrough) {
  constexpr int rounds = 200;
  Event shared;      // auto reset
  Event passed;      // auto reset: one waiter went through
  Event stop(true);  // manual reset: the waiters end
  std::atomic<int> passes{0};
  std::atomic<bool> stopping{false};

  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      WaitSet set;
      ASSERT_EQ(set.add_event(shared), 0);
      ASSERT_EQ(set.add_event(stop), 1);
      for (;;) {
        int woke = set.wait(generous_ms);
        if (woke == 1) return;
        if (woke == 0) {
          ++passes;
          passed.set();
        }
      }
    });
  std::thread plain([&] {
    while (!stopping)
      if (shared.wait(10)) {
        ++passes;
        passed.set();
      }
  });

  for (int round = 1; round <= rounds; ++round) {
    shared.set();
    if (!passed.wait(generous_ms)) {
      ADD_FAILURE() << "round " << round << ": nobody went through";
      break;
    }
    if (passes != round) {
      ADD_FAILURE() << "round " << round << ": one set() let more than one waiter through";
      break;
    }
  }
  stopping = true;
  stop.set();
  for (auto& t : waiters) t.join();
  plain.join();
  EXPECT_EQ(passes.load(), rounds);
}

// Sockets: a datagram or connection there before the wait, or one that comes
// during it, wakes the set; the socket is non-blocking while in the set and
// blocking again, and still working, when the set has let it go.
TEST_F(WaitSets, AWaitingDatagramWakesItBeforeAndDuringTheWait) {
  for (bool during : {false, true}) {
    for (bool by_clear : {false, true}) {
      SCOPED_TRACE(std::string(during ? "arrives during the wait" : "waits before the wait") +
                   (by_clear ? ", let go by clear()" : ", let go by the end of the set"));
      Endpoint at;
      SocketHandle receiver = bound(SocketKind::datagram, &at);
      SocketHandle sender = open(SocketKind::datagram);
      Event unused;
      if (!during) {
        ASSERT_EQ(send_to(sender, "early", 5, at), 5);
        ASSERT_EQ(wait_readable(receiver, generous_ms), 1);
      }
      {
        WaitSet set;
        ASSERT_EQ(set.add_event(unused), 0);
        ASSERT_EQ(set.add_socket(receiver), 1);
        std::thread late;
        if (during)
          late = std::thread([&] {
            sleep_ms(20);  // most likely while the set waits
            EXPECT_EQ(send_to(sender, "late", 4, at), 4);
          });
        EXPECT_EQ(set.wait(generous_ms), 1);
        if (late.joinable()) late.join();
        EXPECT_EQ(received(receiver), during ? "late" : "early");

        char byte;
        EXPECT_EQ(receive_from(receiver, &byte, 1, nullptr), -1) << "non-blocking while in the set";
        EXPECT_EQ(last_socket_error(), SocketError::would_block);
        EXPECT_EQ(set.wait(0), WaitSet::timed_out) << "read empty, it is no longer ready";

        ASSERT_EQ(send_to(sender, "again", 5, at), 5);
        EXPECT_EQ(set.wait(generous_ms), 1);
        EXPECT_EQ(set.wait(0), 1) << "unread, it stays ready";
        EXPECT_EQ(received(receiver), "again");
        if (by_clear) {
          set.clear();
          EXPECT_EQ(set.size(), 0);
          EXPECT_EQ(set.add_event(unused), 0) << "numbering starts again";
        }
      }
      // Blocking again: a receive waits for the datagram sent meanwhile
      // instead of failing at once.
      std::string got;
      std::thread reader([&] { got = received(receiver); });
      sleep_ms(20);  // most likely while the reader waits
      EXPECT_EQ(send_to(sender, "after", 5, at), 5);
      reader.join();
      EXPECT_EQ(got, "after");
    }
  }
}

TEST_F(WaitSets, StreamSocketsWakeItForAConnectionDataAndAClose) {
  enum class What { pending_connection, data, peer_closed };
  for (What what : {What::pending_connection, What::data, What::peer_closed}) {
    SCOPED_TRACE(static_cast<int>(what));
    SocketHandle client;
    SocketHandle listener = listener_with_pending_client(&client);
    SocketHandle watched = listener;
    if (what != What::pending_connection) {
      watched = accept_socket(listener);
      ASSERT_NE(watched, invalid_socket);
      opened_.push_back(watched);
    }
    Event unused;
    WaitSet set;
    ASSERT_EQ(set.add_event(unused), 0);
    ASSERT_EQ(set.add_socket(watched), 1);
    if (what == What::pending_connection) {
      EXPECT_EQ(set.wait(generous_ms), 1);
      SocketHandle accepted = accept_socket(listener);
      EXPECT_NE(accepted, invalid_socket);
      if (accepted != invalid_socket) opened_.push_back(accepted);
      EXPECT_EQ(set.wait(0), WaitSet::timed_out) << "accepted, nothing is left";
    } else {
      EXPECT_EQ(set.wait(0), WaitSet::timed_out);
      if (what == What::data)
        ASSERT_EQ(send_bytes(client, "abc", 3), 3);
      else
        ASSERT_TRUE(shutdown_socket(client));
      EXPECT_EQ(set.wait(generous_ms), 1);
      char buffer[8];
      EXPECT_EQ(receive_bytes(watched, buffer, sizeof buffer), what == What::data ? 3 : 0);
      if (what == What::peer_closed) {
        EXPECT_EQ(set.wait(0), 1) << "a closed connection stays readable";
      }
    }
  }
}

TEST_F(WaitSets, AMessageForTheThreadWakesItAndStaysQueued) {
  for (bool from_other_thread : {false, true}) {
    SCOPED_TRACE(from_other_thread ? "posted by another thread during the wait" : "posted before the wait");
    pump::take_all();
    Event unused;
    WaitSet set(true);
    ASSERT_EQ(set.add_event(unused), 0);
    ThreadId me = current_thread_id();
    std::thread poster;
    if (from_other_thread)
      poster = std::thread([&] {
        sleep_ms(20);  // most likely while the set waits
        EXPECT_TRUE(post_thread_message(me, msg_test, 7, 8));
      });
    else
      ASSERT_TRUE(post_thread_message(me, msg_test, 7, 8));
    EXPECT_EQ(set.wait(generous_ms), WaitSet::thread_queue);
    if (poster.joinable()) poster.join();
    EXPECT_EQ(set.wait(0), WaitSet::thread_queue) << "the wait takes no message";
    std::vector<Message> got = pump::take_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, msg_test);
    EXPECT_EQ(got[0].wparam, 7u);
    EXPECT_EQ(got[0].lparam, 8u);
    EXPECT_EQ(set.wait(0), WaitSet::timed_out);
  }
  // A set without the queue does not see it.
  WaitSet blind;
  ASSERT_TRUE(post_thread_message(current_thread_id(), msg_test, 0, 0));
  EXPECT_EQ(blind.wait(0), WaitSet::timed_out);
  EXPECT_EQ(pump::take_all().size(), 1u);
}

// A message sent to a window of the waiting thread is served during the
// wait; otherwise its sender, and whatever waits for the sender, would hang.
TEST_F(WaitSets, ServesMessagesSentToTheThreadsWindowsWhileWaiting) {
  std::atomic<int> handled{0};
  WindowHandle window =
      create_window(qor::test::unique_name("QorWaitSet"), [&](WindowHandle, const WindowMessage& m) -> HandlerResult {
        if (m.id != msg_test) return std::nullopt;
        ++handled;
        return 42;
      });
  ASSERT_NE(window, no_window);
  pump::take_all();
  Event answered;
  WaitSet set(true);
  ASSERT_EQ(set.add_event(answered), 0);
  std::optional<std::uint32_t> answer;
  std::thread sender([&] {
    answer = send_message(window, msg_test, 0, 0);
    answered.set();
  });
  EXPECT_EQ(set.wait(generous_ms), 0);
  sender.join();
  EXPECT_EQ(answer, std::optional<std::uint32_t>(42));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(set.wait(0), WaitSet::timed_out) << "a served send leaves nothing queued";
  destroy_window(window);
}

// Windows waits on at most 64 objects, 63 beside the queue; native keeps the
// same limit so that code behaves alike on both.
TEST_F(WaitSets, RefusesEntriesBeyondTheWindowsLimit) {
  Endpoint at;
  SocketHandle datagram = bound(SocketKind::datagram, &at);
  OsObject object;
  for (bool with_queue : {false, true}) {
    SCOPED_TRACE(with_queue ? "with the queue" : "without the queue");
    std::vector<Event> events(max_wait_entries);
    WaitSet set(with_queue);
    int capacity = with_queue ? 63 : 64;
    EXPECT_EQ(set.capacity(), capacity);
    for (int i = 0; i < capacity; ++i) ASSERT_EQ(set.add_event(events[static_cast<std::size_t>(i)]), i);
    EXPECT_EQ(set.add_event(events.back()), WaitSet::refused);
    EXPECT_EQ(set.add_socket(datagram), WaitSet::refused);
    EXPECT_EQ(set.add_handle(object.handle()), WaitSet::refused);
    EXPECT_EQ(set.size(), capacity);

    // Full, it still waits on every entry, the last one too.
    events[static_cast<std::size_t>(capacity - 1)].set();
    EXPECT_EQ(set.wait(generous_ms), capacity - 1);
  }
  // The refused socket was left alone, in no set.
  WaitSet other;
  EXPECT_EQ(other.add_socket(datagram), 0);
}

TEST_F(WaitSets, RefusesInvalidObjects) {
  WaitSet set;
  EXPECT_EQ(set.add_socket(invalid_socket), WaitSet::refused);
  EXPECT_EQ(set.add_handle(invalid_wait_handle), WaitSet::refused);
  EXPECT_EQ(set.size(), 0);
}
