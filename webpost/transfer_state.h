#pragma once
// The states a transfer goes through, with the numbers hosts know them by,
// and the queue that carries them from wherever the transfer runs to the
// host's thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/event.h"

namespace qor::webpost {

enum TransferState : std::int16_t {
  state_none = 0,
  state_resolving = 1,
  state_resolved = 2,
  state_connecting = 3,
  state_connected = 4,
  state_requesting = 5,
  state_request_sent = 6,
  state_receiving = 7,
  state_response_received = 8,
  state_disconnecting = 9,
  state_disconnected = 10,
  state_error = 11,
  state_response_completed = 12,
};

// Filled by the transfer (any thread), emptied by the host's thread.
//
// The stages of a transfer (1 to 8) are reported each once and in order: a
// stage reached before the ones below it were seen (a reused connection needs
// no look-up) brings those with it, and a stage seen again (a redirect starts
// over) is not repeated; so hosts always see the same sequence. Everything a
// transfer reports after a newer transfer began is dropped.
class StateQueue {
 public:
  // Starts a transfer: what is queued of earlier ones is dropped. The result
  // names the transfer in the calls below.
  std::uint32_t begin();
  // Ends the reports of `transfer` (what it queued stays): whatever it
  // reports later is dropped.
  void close(std::uint32_t transfer);

  // Reports stage `state` (1 to 8) and the stages before it not yet reported.
  void advance(std::uint32_t transfer, std::int16_t state);
  // Reports a state outside the stages (error, completed, disconnects).
  void push(std::uint32_t transfer, std::int16_t state);

  // The states queued so far, oldest first.
  std::vector<std::int16_t> take();
  // Waits at most `timeout_ms` until something is queued.
  void wait(std::uint32_t timeout_ms);

 private:
  std::mutex lock_;
  std::uint32_t transfer_ = 0;
  std::int16_t reached_ = state_none;
  std::deque<std::int16_t> queued_;
  platform::Event arrived_{true};
};

}  // namespace qor::webpost
