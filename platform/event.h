#pragma once
// A waitable event between threads of one process. A WaitSet (wait_set.h)
// can wait on it beside other objects.
#include <cstdint>
#include <memory>

namespace qor::platform {

constexpr std::uint32_t wait_forever = 0xFFFFFFFFu;

class Event {
 public:
  // A manual-reset event stays set until reset(); an auto-reset event lets
  // exactly one waiter through per set().
  explicit Event(bool manual_reset = false, bool initially_set = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // True when the event was set within `timeout_ms` (wait_forever: no limit).
  bool wait(std::uint32_t timeout_ms);

 private:
  friend class WaitSet;
  // What a WaitSet waits on: the event HANDLE on win32; on native an eventfd
  // that is readable exactly while the event is set (invalid_wait_handle of
  // wait_set.h when none could be made: the event then works, but no set
  // takes it).
  std::uintptr_t wait_handle() const;

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qor::platform
