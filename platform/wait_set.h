#pragma once
// One wait over several kinds of object: events, sockets, other waitable OS
// objects and the calling thread's message queue, with a time limit. The
// wait tells which one woke it.
//
// Entries are numbered 0, 1, 2... in the order they were added. wait()
// returns the number of a ready entry, or thread_queue, timed_out or failed.
// When several are ready at once, the lowest number wins, and the thread
// queue comes after every entry; so a stop event added first is always seen
// first.
//
// Ready means:
//   - an Event: it is set;
//   - a socket: a receive would not block: data or a datagram waits, a
//     connection waits to be accepted, or the connection was closed or reset;
//   - an OS object (WaitHandle): on win32 a HANDLE that is signalled, on
//     native a descriptor that is readable (or has hung up or failed);
//   - the thread queue: peek_message() would find a message (a posted message
//     or a due timer). The queue watched is that of the thread that calls
//     wait(); it is made if the thread has none yet. While waiting, the
//     messages sent to the thread's windows are served, as a peek serves
//     them, and the wait goes on.
//
// A wait takes only what a Windows wait takes: the auto-reset event of the
// entry it reports is reset, so one set() lets exactly one wait through,
// whether that is Event::wait or the wait of some set. Everything else stays
// ready until its owner reads, accepts or resets it, and then wins again.
//
// Limits and rules:
//   - At most max_wait_entries (64, the Windows MAXIMUM_WAIT_OBJECTS)
//     entries; with the thread queue, one fewer (63). An add beyond that is
//     refused and changes nothing, on both targets.
//   - An event, socket or object belongs in a set once: Windows fails a wait
//     over a repeated handle (failed), where the native poll would not;
//     callers must not rely on either.
//   - A set is used by one thread. Its events may be set from any thread.
//   - The set holds on to its events, sockets and objects until it is
//     cleared or destroyed; they must live that long (let the set go before
//     closing a socket of it).
//   - A socket belongs to one set at a time. While in a set it is
//     non-blocking (a receive with nothing waiting fails with would_block);
//     when the set lets it go it is blocking again, whatever it was before
//     (Windows Sockets cannot tell what it was, so native does the same).
//   - A connection accepted from a listening socket of a set is
//     non-blocking, as its listener is. On win32 it also carries the
//     listener's WSAEventSelect tie (Winsock's rule) until it joins a set of
//     its own, which replaces the tie; until then it cannot be made blocking.
//   - A set with no entries and no queue sleeps out its time.
//
// Win32: a WaitForMultipleObjects (MsgWaitForMultipleObjectsEx with the
// queue, which also wakes for input a peek has seen already); each socket is
// tied by WSAEventSelect (FD_READ, FD_ACCEPT, FD_CLOSE) to an event of the
// set, and its readiness is checked with select() before each wait, so a
// datagram that waited before it was added is seen too.
//
// Native imitates that with one poll():
//   - Event is backed by a mutex-guarded state and an eventfd that is
//     readable exactly while the event is set. A woken wait takes an
//     auto-reset event under that mutex (as Event::wait does); a wait that
//     finds it taken by another waiter goes on waiting.
//   - The lowest-number rule: poll's results are looked at in order.
//   - A socket is made non-blocking while in a set, as WSAEventSelect makes it.
//   - The same entry limit applies, though poll has none.
#include <cstdint>
#include <memory>

#include "platform/event.h"  // Event, wait_forever
#include "platform/socket.h"

namespace qor::platform {

// A waitable OS object of a subsystem (a device, an address-change
// notification): a HANDLE on win32, a descriptor on native.
using WaitHandle = std::uintptr_t;
constexpr WaitHandle invalid_wait_handle = ~WaitHandle(0);

constexpr int max_wait_entries = 64;

class WaitSet {
 public:
  // What wait() returns besides an entry's number.
  static constexpr int thread_queue = -1;
  static constexpr int timed_out = -2;
  static constexpr int failed = -3;
  // What an add returns when it does not take the entry: the set is full,
  // the object is invalid, or (sockets) it cannot be watched.
  static constexpr int refused = -4;

  // With `with_thread_queue`, wait() also watches the queue of the thread
  // that calls it.
  explicit WaitSet(bool with_thread_queue = false);
  // Lets every entry go, as clear() does.
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  // Each gives the number of the new entry, or refused.
  int add_event(Event& event);
  int add_socket(SocketHandle socket);
  int add_handle(WaitHandle handle);

  // Lets every entry go (sockets become blocking); numbering starts again
  // at 0.
  void clear();

  int size() const;
  // How many entries the set takes: max_wait_entries, one fewer with the
  // thread queue.
  int capacity() const;

  // Waits at most `timeout_ms` (wait_forever: no limit) until an entry or
  // the queue is ready: the entry's number, thread_queue, timed_out, or
  // failed (an entry is no longer valid, or the OS wait failed).
  int wait(std::uint32_t timeout_ms);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qor::platform
