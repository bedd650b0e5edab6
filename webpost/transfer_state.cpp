/*
 * Queues states for the current transfer id under one lock; begin issues ids, advance and push add
 * states, and take drains them and resets the event that wait blocks on.
 */
#include "webpost/transfer_state.h"

namespace qor::webpost {

std::uint32_t StateQueue::begin() {
  std::lock_guard<std::mutex> hold(lock_);
  queued_.clear();
  arrived_.reset();
  reached_ = state_none;
  return ++transfer_;
}

void StateQueue::close(std::uint32_t transfer) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only a still-current id is bumped, so a late close cannot end a newer transfer.
  if (transfer == transfer_) ++transfer_;
}

void StateQueue::advance(std::uint32_t transfer, std::int16_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  if (transfer != transfer_) return;
  // From reached 2, advance(5) queues 3, 4, 5; a later advance(3) adds nothing; 8 is the cap.
  while (reached_ < state && reached_ < state_response_received) {
    reached_ = static_cast<std::int16_t>(reached_ + 1);
    queued_.push_back(reached_);
  }
  arrived_.set();
}

void StateQueue::push(std::uint32_t transfer, std::int16_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  if (transfer != transfer_) return;
  queued_.push_back(state);
  arrived_.set();
}

std::vector<std::int16_t> StateQueue::take() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::int16_t> states(queued_.begin(), queued_.end());
  queued_.clear();
  arrived_.reset();
  return states;
}

void StateQueue::wait(std::uint32_t timeout_ms) { arrived_.wait(timeout_ms); }

}  // namespace qor::webpost
