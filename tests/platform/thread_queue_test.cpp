/*
 * Tests the per-thread message queue: thread ids, posting, peeking and getting messages, the quit
 * message, timed waits, and posts from another thread and from another process. Each test that
 * reads its own queue first creates that queue and empties it with pump::take_all, so messages
 * left by earlier tests cannot shift the expected order. QueueThread provides a second thread
 * whose id is known before the test goes on, and whose queue, if it has one, lives until end()
 * lets the thread finish. Posts from another process go through the peer run by pump::run_peer,
 * and its exit code reports the outcome.
 */
#include "platform/thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/event.h"
#include "tests/helpers/msg_peer.h"
#include "tests/platform/pump_support.h"

using namespace qor::platform;

namespace {

constexpr std::uint32_t msg_test = msg_app + 0x21;

// A thread with a queue that reports its id and then waits to be let go.
class QueueThread {
 public:
  // Construction blocks until the new thread has stored its id, so id() is valid as soon as the
  // constructor returns; the thread then parks on release_, keeping any queue it made alive until
  // end().
  explicit QueueThread(bool with_queue = true) {
    thread_ = std::thread([this, with_queue] {
      if (with_queue) create_thread_queue();
      id_ = current_thread_id();
      ready_.set();
      release_.wait(wait_forever);
    });
    ready_.wait(wait_forever);
  }
  ~QueueThread() { end(); }
  // release_ is set before the join so the thread can leave its wait; end() may run twice,
  // explicitly and from the destructor, because the second call skips the join once the thread is
  // no longer joinable.
  void end() {
    release_.set();
    if (thread_.joinable()) thread_.join();
  }
  ThreadId id() const { return id_; }

 private:
  std::thread thread_;
  ThreadId id_ = 0;
  Event ready_, release_;
};

}  // namespace

TEST(ThreadQueue, ThreadIdsAreDistinctPerThread) {
  ThreadId mine = current_thread_id();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, current_thread_id());
  QueueThread other;
  EXPECT_NE(other.id(), 0u);
  EXPECT_NE(other.id(), mine);
}

TEST(ThreadQueue, PeekKeepsTheMessageAndGetTakesThemInPostOrder) {
  ASSERT_TRUE(create_thread_queue());
  pump::take_all();
  // wparam counts 0, 1, 2 and lparam carries its bitwise complement, so both fields are checked
  // for each message.
  for (std::uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(post_thread_message(current_thread_id(), msg_test, i, ~i));

  Message m;
  ASSERT_TRUE(peek_message(m, false));
  EXPECT_EQ(m.id, msg_test);
  EXPECT_EQ(m.wparam, 0u);
  ASSERT_TRUE(peek_message(m, false)) << "a peek without remove leaves the message queued";
  EXPECT_EQ(m.wparam, 0u);

  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(get_message(m));
    EXPECT_EQ(m.window, no_window);
    EXPECT_EQ(m.id, msg_test);
    EXPECT_EQ(m.wparam, i);
    EXPECT_EQ(m.lparam, ~i);
  }
  // All three messages were taken, so the queue is empty again.
  EXPECT_FALSE(peek_message(m, false));
}

TEST(ThreadQueue, GetReportsTheQuitMessageAsFalse) {
  ASSERT_TRUE(create_thread_queue());
  pump::take_all();
  ASSERT_TRUE(post_thread_message(current_thread_id(), msg_test, 1, 0));
  ASSERT_TRUE(post_thread_message(current_thread_id(), msg_quit, 7, 0));
  Message m;
  EXPECT_TRUE(get_message(m));
  // get_message returns false for msg_quit but still fills m with it.
  EXPECT_FALSE(get_message(m));
  EXPECT_EQ(m.id, msg_quit);
  EXPECT_EQ(m.wparam, 7u) << "the exit code travels in wparam";
}

TEST(ThreadQueue, PostToAThreadWithoutAQueueFails) {
  QueueThread without(false);
  EXPECT_FALSE(post_thread_message(without.id(), msg_test, 0, 0));

  QueueThread ended;
  ThreadId gone = ended.id();
  // The post succeeds while the thread is still running; once end() has joined it, the same id is
  // refused.
  ASSERT_TRUE(post_thread_message(gone, msg_test, 0, 0));
  ended.end();
  EXPECT_FALSE(post_thread_message(gone, msg_test, 0, 0)) << "the queue ends with its thread";

  // Id 0 is refused as well.
  EXPECT_FALSE(post_thread_message(0, msg_test, 0, 0));
}

TEST(ThreadQueue, ManyPostsOfAnotherThreadArriveInOrderWhileTheReceiverWaits) {
  ASSERT_TRUE(create_thread_queue());
  pump::take_all();
  ThreadId me = current_thread_id();
  constexpr std::uint32_t count = 5000;
  std::atomic<std::uint32_t> failed{0};
  std::thread poster([&] {
    for (std::uint32_t i = 0; i < count; ++i)
      if (!post_thread_message(me, msg_test, i, 0)) ++failed;
    // The quit message ends the receiver's get_message loop after every numbered post.
    post_thread_message(me, msg_quit, 0, 0);
  });
  std::uint32_t expected = 0;
  bool in_order = true;
  Message m;
  while (get_message(m)) {
    // Only msg_test posts are counted and checked against expected; any other number is skipped.
    if (m.id != msg_test) continue;
    in_order = in_order && m.wparam == expected;
    ++expected;
  }
  poster.join();
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(expected, count);
  EXPECT_TRUE(in_order);
}

TEST(ThreadQueue, WaitMessageWakesForAPostAndTimesOutWithout) {
  ASSERT_TRUE(create_thread_queue());
  pump::take_all();
  std::uint32_t start = tick_ms();
  EXPECT_FALSE(wait_message(60));
  // Requiring 44 ms rather than the full 60 accepts a wait that ends somewhat early.
  EXPECT_GE(tick_ms() - start, 44u);

  ThreadId me = current_thread_id();
  std::thread poster([me] {
    sleep_ms(30);
    post_thread_message(me, msg_test, 5, 0);
  });
  EXPECT_TRUE(wait_message(10000));
  poster.join();
  Message m;
  ASSERT_TRUE(peek_message(m, true));
  EXPECT_EQ(m.wparam, 5u);
  // The removing peek took the message, so a zero-length wait finds nothing.
  EXPECT_TRUE(wait_message(0) == false);
}

TEST(ThreadQueue, PostsFromAnotherProcessAndAThreadEachKeepTheirOrder) {
  ASSERT_TRUE(create_thread_queue());
  pump::take_all();
  ThreadId me = current_thread_id();
  constexpr std::uint32_t count = 3000;
  constexpr std::uint32_t process_tag = 1, thread_tag = 2;
  // These arrays are indexed by tag, 1 for the process and 2 for the thread; slot 0 is unused.
  std::uint32_t next[3] = {0, 0, 0};
  bool done[3] = {false, false, false};
  bool in_order = true;
  auto seen = [&](const Message& m) {
    if (m.lparam != process_tag && m.lparam != thread_tag) return;
    if (m.id == msg_peer::msg_item) {
      in_order = in_order && m.wparam == next[m.lparam];
      next[m.lparam] = m.wparam + 1;
    } else if (m.id == msg_peer::msg_done) {
      done[m.lparam] = true;
    }
  };
  std::thread local_poster([&] {
    for (std::uint32_t i = 0; i < count; ++i) post_thread_message(me, msg_peer::msg_item, i, thread_tag);
    post_thread_message(me, msg_peer::msg_done, count, thread_tag);
  });
  // The peer posts count items tagged process_tag to this thread, then msg_done, and every message
  // taken here meanwhile goes to seen.
  int code = pump::run_peer(
      "post " + std::to_string(me) + " " + std::to_string(count) + " " + std::to_string(process_tag), seen);
  // The local poster may still be sending after the peer has exited, so pumping continues until
  // its msg_done arrives, bounded by 20000 ms.
  pump::until([&] { return done[thread_tag]; }, 20000, seen);
  local_poster.join();
  EXPECT_EQ(code, 0) << "every post of the other process succeeded";
  EXPECT_TRUE(done[process_tag]);
  EXPECT_TRUE(done[thread_tag]);
  EXPECT_EQ(next[process_tag], count);
  EXPECT_EQ(next[thread_tag], count);
  EXPECT_TRUE(in_order);
}

TEST(ThreadQueue, PostFromAnotherProcessToAThreadWithoutAQueueFails) {
  QueueThread without(false);
  // The peer exits with 1 when its post is refused.
  EXPECT_EQ(pump::run_peer("post " + std::to_string(without.id()) + " 1 0"), 1);
}
