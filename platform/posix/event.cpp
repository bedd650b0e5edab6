// Native events. The state lives under a mutex, and Event::wait sleeps on a
// condition variable. Beside it an eventfd is readable exactly while the
// event is set, so that a WaitSet can poll the event among descriptors. The
// eventfd only signals: who passes is decided under the mutex (a set's wait
// takes the event with wait(0)), so one set() of an auto-reset event lets
// exactly one waiter through, however the waiters wait.
#include "platform/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qor::platform {

struct Event::State {
  std::mutex lock;
  std::condition_variable changed;
  bool manual_reset;
  bool is_set = false;
  // Counter above 0 exactly while is_set; -1 when none could be made.
  int signal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  // Both under `lock`.
  void make_set() {
    if (is_set) return;
    is_set = true;
    std::uint64_t one = 1;
    if (signal >= 0) (void)!write(signal, &one, sizeof one);
  }
  void make_reset() {
    if (!is_set) return;
    is_set = false;
    std::uint64_t count;
    if (signal >= 0) (void)!read(signal, &count, sizeof count);
  }
};

Event::Event(bool manual_reset, bool initially_set) : state_(new State{{}, {}, manual_reset}) {
  if (initially_set) state_->make_set();
}

Event::~Event() {
  if (state_->signal >= 0) close(state_->signal);
}

void Event::set() {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->make_set();
  if (state_->manual_reset)
    state_->changed.notify_all();
  else
    state_->changed.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->make_reset();
}

bool Event::wait(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> guard(state_->lock);
  auto is_set = [this] { return state_->is_set; };
  if (timeout_ms == wait_forever)
    state_->changed.wait(guard, is_set);
  else if (!state_->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), is_set))
    return false;
  if (!state_->manual_reset) state_->make_reset();
  return true;
}

std::uintptr_t Event::wait_handle() const {
  return state_->signal >= 0 ? static_cast<std::uintptr_t>(state_->signal) : ~std::uintptr_t(0);
}

}  // namespace qor::platform
