// Native wait sets: one poll() over the entries' descriptors (an event's
// eventfd, a socket, a descriptor) and, with the queue, the thread queue's
// descriptors and the ones its pump serves. See wait_set.h.
#include "platform/wait_set.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/clock.h"
#include "platform/posix/message_state.h"
#include "platform/thread_queue.h"

namespace qor::platform {

namespace {

struct Entry {
  int fd;
  Event* event;         // an event entry: taken when found ready
  SocketHandle socket;  // a socket entry: made blocking when let go
};

// Milliseconds left of `timeout_ms` since `start`, for poll (-1: no limit).
int left_of(std::uint32_t start, std::uint32_t timeout_ms) {
  if (timeout_ms == wait_forever) return -1;
  std::uint32_t spent = tick_ms() - start;
  if (spent >= timeout_ms) return 0;
  std::uint32_t left = timeout_ms - spent;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

struct WaitSet::State {
  bool with_queue;
  std::vector<Entry> entries;

  int add(Entry entry, int capacity) {
    if (entry.fd < 0 || static_cast<int>(entries.size()) >= capacity) return refused;
    entries.push_back(entry);
    return static_cast<int>(entries.size()) - 1;
  }
};

WaitSet::WaitSet(bool with_thread_queue) : state_(new State{with_thread_queue, {}}) {}

WaitSet::~WaitSet() { clear(); }

int WaitSet::add_event(Event& event) {
  WaitHandle fd = event.wait_handle();
  if (fd == invalid_wait_handle) return refused;
  return state_->add(Entry{static_cast<int>(fd), &event, invalid_socket}, capacity());
}

int WaitSet::add_socket(SocketHandle socket) {
  if (socket == invalid_socket || size() >= capacity()) return refused;
  // Non-blocking while in the set, as WSAEventSelect makes a socket.
  if (!set_non_blocking(socket, true)) return refused;
  return state_->add(Entry{static_cast<int>(socket), nullptr, socket}, capacity());
}

int WaitSet::add_handle(WaitHandle handle) {
  if (handle == invalid_wait_handle || handle > static_cast<WaitHandle>(INT_MAX)) return refused;
  return state_->add(Entry{static_cast<int>(handle), nullptr, invalid_socket}, capacity());
}

void WaitSet::clear() {
  for (const Entry& entry : state_->entries)
    if (entry.socket != invalid_socket) set_non_blocking(entry.socket, false);
  state_->entries.clear();
}

int WaitSet::size() const { return static_cast<int>(state_->entries.size()); }

int WaitSet::capacity() const { return state_->with_queue ? max_wait_entries - 1 : max_wait_entries; }

int WaitSet::wait(std::uint32_t timeout_ms) {
  const std::vector<Entry>& entries = state_->entries;
  posix::ThreadQueue* queue = nullptr;
  if (state_->with_queue && !(queue = posix::own_queue(true))) return failed;
  std::uint32_t start = tick_ms();
  std::vector<pollfd> fds(entries.size());
  for (;;) {
    for (std::size_t i = 0; i < entries.size(); ++i) fds[i] = pollfd{entries[i].fd, POLLIN, 0};
    // The peek also serves the sends that wait, and moves arrived posts to
    // where poll no longer sees them: a message found now must not wait.
    Message message;
    bool message_waits = queue && peek_message(message, false);
    int wait_ms = message_waits ? 0 : left_of(start, timeout_ms);
    if (queue && !message_waits) {
      int timer = posix::next_timer_ms(*queue, tick_ms());
      if (timer >= 0 && (wait_ms < 0 || timer < wait_ms)) wait_ms = timer;
    }
    if (posix::wait_input(queue, true, fds, wait_ms) < 0 && errno != EINTR) return failed;

    for (std::size_t i = 0; i < entries.size(); ++i) {
      short revents = fds[i].revents;
      if (revents == 0) continue;
      if (revents & POLLNVAL) return failed;
      // Another waiter may have taken the event since poll saw it; then it
      // no longer counts, as it would not in WaitForMultipleObjects.
      if (entries[i].event && !entries[i].event->wait(0)) continue;
      return static_cast<int>(i);
    }
    if (message_waits || (queue && peek_message(message, false))) return thread_queue;
    if (timeout_ms != wait_forever && tick_ms() - start >= timeout_ms) return timed_out;
  }
}

}  // namespace qor::platform
