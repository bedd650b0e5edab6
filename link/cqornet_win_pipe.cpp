#include "link/cqornet_win_pipe.h"

#include "link/blocks.h"
#include "link/connection_texts.h"
#include "link/late_messages.h"
#include "link/protocol.h"
#include "link/reply_threads.h"
#include "platform/clock.h"
#include "platform/thread_queue.h"
#include "platform/window.h"

namespace qor::link {
namespace {

constexpr std::uint32_t poll_ms = 10;
// The longest hand-over of one request while the library unloads.
constexpr std::uint32_t unload_hand_over_limit_ms = 2000;

bool passed(std::uint32_t start, std::uint32_t wait_ms) { return platform::tick_ms() - start >= wait_ms; }

const char* verdict_reply_text(int state) {
  switch (state) {
    case reply_ack: return "ACK";
    case reply_nak: return "NACK";
    case reply_busy: return "BUSY";
    case reply_reject: return "REJECT";
    case reply_timeout: return "TIMEOUT";
  }
  return "";
}

}  // namespace

platform::WindowHandle root_window(platform::WindowHandle window) {
  platform::WindowHandle parent = platform::window_parent(window);
  if (parent == platform::desktop_window()) return window;
  while (parent != platform::no_window) {
    window = parent;
    parent = platform::window_parent(parent);
  }
  return window;
}

// The reply threads are the process's, not the object's: nothing of theirs
// ends with it.
CQORNetWinPipe::~CQORNetWinPipe() {
  if (!library_unloading) platform::sleep_ms(poll_ms);
}

int CQORNetWinPipe::request(const std::string& name, const char* word, int wait_ms) {
  return Transact(name, word, wait_ms, false) == "ACK" ? 1 : 0;
}

int CQORNetWinPipe::OpenPipe(const std::string& name) { return request(name, "OpenPipe", 1000); }
int CQORNetWinPipe::ClosePipe(const std::string& name) { return request(name, "ClosePipe", 400); }
int CQORNetWinPipe::CreatePipe(const std::string& name) { return request(name, "CreatePipe", 1000); }
int CQORNetWinPipe::DestroyPipe(const std::string& name) { return request(name, "DestroyPipe", 400); }
int CQORNetWinPipe::CheckRivo63(const std::string& name) { return request(name, "CheckRivo63", 1000); }

int CQORNetWinPipe::CheckTerminal(int terminal) {
  return request(std::to_string(terminal), "CheckTerminal", check_terminal_wait_ms) == 1 ? 1 : not_in_database;
}

int CQORNetWinPipe::Send(const std::string& text, int wait_ms) { return SendRequest(text, wait_ms).result; }

SendResult CQORNetWinPipe::SendRequest(const std::string& text, int wait_ms) {
  Exchange answer = exchange("", text, wait_ms, false);
  connected_ = answer.reached ? 1 : 0;
  SendResult outcome;
  outcome.result = answer.text == "ACK" ? 1 : 0;
  outcome.reached = answer.reached;
  return outcome;
}

std::string CQORNetWinPipe::Receive(const std::string& name, int wait_ms) { return ReceiveMessage(name, wait_ms).text; }

ReceiveResult CQORNetWinPipe::ReceiveMessage(const std::string& name, int wait_ms) {
  ReceiveResult outcome;
  if (std::optional<std::string> late = take_late_message()) {
    // A message that came after an earlier Receive gave up.
    outcome.text = std::move(*late);
    outcome.message = true;
    outcome.reached = true;
  } else {
    Exchange answer = exchange(name, "", wait_ms, true);
    outcome.text = std::move(answer.text);
    outcome.message = answer.message;
    outcome.reached = answer.reached;
  }
  connected_ = outcome.reached ? 1 : 0;
  return outcome;
}

std::string CQORNetWinPipe::Transact(const std::string& name, const std::string& text, int wait_ms, bool read_data) {
  Exchange answer = exchange(name, text, wait_ms, read_data);
  connected_ = answer.reached ? 1 : 0;
  return answer.text;
}

CQORNetWinPipe::Exchange CQORNetWinPipe::exchange(const std::string& name, const std::string& text, int wait_ms,
                                                  bool read_data) {
  Exchange outcome;
  platform::WindowHandle window = platform::find_window(window_title());
  if (window == platform::no_window) return outcome;
  window = root_window(window);

  RequestBlock block;
  if (!name.empty()) {
    block.name = name;
    block.text = text;
  } else {
    block.text = wait_ms > 0 ? std::string(1, SYN) + text : text;
  }
  RequestBytes bytes;
  if (!encode_request_block(block, bytes)) {  // too long for a block: never sent
    outcome.reached = true;
    return outcome;
  }
  // While the library unloads (or the process ends) nothing may hold the
  // caller for ever: a hung or slow server window gets a bounded hand-over.
  auto hand_over = [&](platform::ThreadId reply_to) {
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    if (library_unloading)
      return platform::send_data_within(window, platform::msg_copydata, reply_to, 0, bytes.data(), size,
                                        unload_hand_over_limit_ms)
          .has_value();
    return platform::send_data(window, platform::msg_copydata, reply_to, 0, bytes.data(), size).has_value();
  };

  ReplyThreads& threads = reply_threads();
  std::shared_ptr<CQORNetWinThread> reply = threads.acquire();
  if (!reply) {
    // At process exit no thread of ours runs any more, and while the library
    // unloads none starts: the request still goes out (closing the pipes),
    // its answer is not awaited.
    if (threads.threads_gone() || threads.starting_stopped())
      outcome.reached = hand_over(platform::current_thread_id());
    return outcome;
  }

  // A read asks again after each NAK (nothing pending) until its wait has
  // passed; every hand-over's answer is awaited before the next goes out, so
  // two messages can never run into one record. A request answered during
  // the hand-over (a read, or one without a verdict wait) waits past its own
  // wait for that answer, which is already on its way.
  bool answered_in_hand_over = read_data || wait_ms == 0;
  if (wait_ms < 0) wait_ms = default_transact_wait_ms;
  std::uint32_t wait = static_cast<std::uint32_t>(wait_ms);
  std::uint32_t last_wait = answered_in_hand_over ? wait + answer_in_hand_over_limit_ms : wait;
  std::uint32_t start = platform::tick_ms();
  for (;;) {
    if (!hand_over(reply->id())) {
      // The window went away (or its thread ended): not reachable, at once.
      threads.release(reply);
      outcome.reached = false;
      return outcome;
    }
    outcome.reached = true;
    int state = reply->reply_state();
    while (state == reply_none && !passed(start, last_wait)) {
      platform::sleep_ms(poll_ms);
      state = reply->reply_state();
    }
    if (state == reply_none) {
      if (reply->give_up(read_data)) {
        // Owed: the thread settles the answer when it comes.
        if (!read_data) outcome.text = "TIMEOUT";
        return outcome;
      }
      state = reply->reply_state();  // it came just now
    }
    if (!read_data) {
      outcome.text = verdict_reply_text(state);
      threads.release(reply);
      return outcome;
    }
    if (state == reply_ack) {
      outcome.text = reply->received_text();
      outcome.message = true;
      threads.release(reply);
      return outcome;
    }
    // Nothing pending (or a verdict a read does not get): ask again while
    // the wait lasts.
    if (passed(start, wait)) {
      threads.release(reply);
      return outcome;
    }
    platform::sleep_ms(poll_ms);
    reply->begin_request();
  }
}

}  // namespace qor::link
