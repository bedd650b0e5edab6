#include "link/cqornet_pipe.h"

#include <algorithm>
#include <cstring>

#include "link/connection_texts.h"
#include "link/late_messages.h"
#include "link/names.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/named_pipe.h"

namespace qor::link {

struct CQORNetPipe::DataPipe {
  std::string name;
  std::unique_ptr<platform::PipeClient> client;
  int busy = 0;         // readers in progress, under lock_
  bool closed = false;  // taken off the list, under lock_
};

namespace {

constexpr int request_wait_ms = 400;
constexpr std::uint32_t poll_ms = 10;

bool passed(std::uint32_t start, std::uint32_t wait_ms) { return platform::tick_ms() - start >= wait_ms; }

// How many bytes the next read may take: the rest of the current message,
// so that two messages waiting at once are never read as one.
std::size_t next_read_size(const platform::PipeWaiting& waiting) {
  std::size_t size = waiting.in_message ? waiting.in_message : waiting.total;
  return std::min(size, max_message_length);
}

// Before a data pipe is closed on purpose: every whole message already
// written into it was counted delivered (the server takes any message of the
// client as a receipt, a queued poll too), so each is read out, confirmed
// (the last one would otherwise go back to the server's queue and come
// twice) and handed to the next Receive of the process.
void hand_on_waiting_messages(platform::PipeClient& client) {
  char buffer[message_buffer_size];
  const char ack = ACK;
  for (;;) {
    std::optional<platform::PipeWaiting> waiting = client.peek();
    if (!waiting || waiting->total == 0) return;
    std::optional<std::size_t> got = client.read(buffer, next_read_size(*waiting));
    if (!got) return;
    client.write_message(&ack, 1);
    if (*got > 0) push_late_message(std::string(buffer, strnlen(buffer, *got)));
  }
}

}  // namespace

std::atomic<bool> library_unloading{false};

CQORNetPipe::CQORNetPipe() = default;

CQORNetPipe::CQORNetPipe(const std::string& machine) {
  if (!machine.empty()) machine_ = machine;
}

CQORNetPipe::~CQORNetPipe() {
  answer_pipe_.reset();
  {
    // The last holder is gone: no reader is in progress on any pipe. While
    // the library unloads, the late messages would go with it: a message
    // left unconfirmed in the pipe then goes back to the server's queue.
    std::lock_guard<std::mutex> hold(lock_);
    if (!library_unloading)
      for (const auto& pipe : data_pipes_) hand_on_waiting_messages(*pipe->client);
    data_pipes_.clear();
  }
  if (!library_unloading) platform::sleep_ms(1000);
}

// The object's own instance decides, not the process's last selection:
// another thread may have selected another instance meanwhile. An object
// made before any selection has no instance and follows the selection. Both
// are cut as the selection cuts them.
std::string CQORNetPipe::answer_pipe() const {
  if (instance_.empty()) return selected_answer_pipe();
  return answer_pipe_name(instance_).substr(0, max_answer_pipe_length);
}

std::string CQORNetPipe::window_title() const {
  if (instance_.empty()) return selected_window_title();
  return server_window_title(instance_).substr(0, max_window_title_length);
}

int CQORNetPipe::OpenPipe(const std::string& name) { return Send("OpenPipe|" + name, request_wait_ms); }
int CQORNetPipe::ClosePipe(const std::string& name) { return Send("ClosePipe|" + name, request_wait_ms); }
int CQORNetPipe::CreatePipe(const std::string& name) { return Send("CreatePipe|" + name, request_wait_ms); }
int CQORNetPipe::DestroyPipe(const std::string& name) { return Send("DestroyPipe|" + name, request_wait_ms); }
int CQORNetPipe::CheckRivo63(const std::string& name) { return Send("CheckRivo63|" + name, request_wait_ms); }

int CQORNetPipe::CheckTerminal(int terminal) {
  return Send("CheckTerminal|" + std::to_string(terminal), check_terminal_wait_ms) == 1 ? 1 : not_in_database;
}

int CQORNetPipe::Send(const std::string& text, int wait_ms) { return SendRequest(text, wait_ms).result; }

SendResult CQORNetPipe::SendRequest(const std::string& text, int wait_ms) {
  SendResult outcome;
  {
    std::lock_guard<std::mutex> one_request(answer_lock_);
    outcome.result = exchange_request(text, wait_ms, outcome.reached);
  }
  connected_ = outcome.reached ? 1 : 0;
  return outcome;
}

// One request and its reply on the answer pipe, with answer_lock_ held.
// `reached` tells whether the pipe was there for it.
int CQORNetPipe::exchange_request(const std::string& text, int wait_ms, bool& reached) {
  reached = false;
  if (!answer_pipe_) {
    answer_pipe_ = platform::PipeClient::open(pipe_path(machine_, answer_pipe()));
    if (!answer_pipe_) return 0;
    platform::sleep_ms(poll_ms);
  }
  reached = true;
  if (text.empty()) return 0;
  if (wait_ms < 0) wait_ms = 0;
  std::string message = wait_ms > 0 ? std::string(1, SYN) + text : text;
  if (message.size() > max_message_length) return 0;  // no reader could take it whole

  auto fail = [&]() {
    reached = false;
    answer_pipe_.reset();
    return 0;
  };
  if (!answer_pipe_->peek()) return fail();
  if (!answer_pipe_->write_message(message.data(), message.size())) return fail();

  std::size_t size = message_buffer_size;
  if (wait_ms > 0) {
    std::uint32_t wait = static_cast<std::uint32_t>(std::max(wait_ms, min_verdict_wait_ms));
    std::uint32_t start = platform::tick_ms();
    std::optional<platform::PipeWaiting> waiting;
    do {
      platform::sleep_ms(poll_ms);
      waiting = answer_pipe_->peek();
      if (!waiting) return fail();
    } while (waiting->total == 0 && !passed(start, wait));
    if (waiting->total == 0) {
      // The verdict may still come. Left in the pipe it would be read as the
      // reply to the next request, so this connection is given up; the
      // server was reached all the same.
      answer_pipe_.reset();
      return 0;
    }
    size = next_read_size(*waiting);
  }
  char reply[message_buffer_size];
  std::optional<std::size_t> got = answer_pipe_->read(reply, size);
  if (!got || *got == 0) return fail();
  if (reply[0] == ACK) return 1;
  return *got >= 2 && reply[0] == SYN && reply[1] == ACK ? 1 : 0;
}

std::shared_ptr<CQORNetPipe::DataPipe> CQORNetPipe::find_data_pipe(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& pipe : data_pipes_)
    if (pipe->name == name) return pipe;
  return nullptr;
}

std::shared_ptr<CQORNetPipe::DataPipe> CQORNetPipe::open_data_pipe(const std::string& name) {
  auto client = platform::PipeClient::open(pipe_path(machine_, name));
  if (!client) return nullptr;
  auto pipe = std::make_shared<DataPipe>();
  pipe->name = name;
  pipe->client = std::move(client);
  std::lock_guard<std::mutex> hold(lock_);
  data_pipes_.push_back(pipe);
  return pipe;
}

// Waits until no other thread reads the pipe, then counts this reader in,
// in one step under the lock. False when the wait ran out or the pipe was
// closed meanwhile.
bool CQORNetPipe::claim(DataPipe& pipe, std::uint32_t start, std::uint32_t wait_ms) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (pipe.closed) return false;
      if (pipe.busy == 0) {
        pipe.busy = 1;
        return true;
      }
    }
    if (passed(start, wait_ms)) return false;
    platform::sleep_ms(poll_ms);
  }
}

void CQORNetPipe::release(DataPipe& pipe) {
  std::lock_guard<std::mutex> hold(lock_);
  pipe.busy -= 1;
}

// Takes a failed pipe off the list while its reader still holds it, so no
// waiting reader can start on it; the handle closes with the last holder.
void CQORNetPipe::close_data_pipe(const std::shared_ptr<DataPipe>& pipe) {
  std::lock_guard<std::mutex> hold(lock_);
  pipe->closed = true;
  pipe->busy = 0;
  data_pipes_.erase(std::remove(data_pipes_.begin(), data_pipes_.end(), pipe), data_pipes_.end());
}

std::string CQORNetPipe::Receive(const std::string& name, int wait_ms) { return ReceiveMessage(name, wait_ms).text; }

ReceiveResult CQORNetPipe::ReceiveMessage(const std::string& name, int wait_ms) {
  ReceiveResult outcome;
  if (std::optional<std::string> late = take_late_message()) {
    // Left in a data pipe that was closed since, or came late to a window
    // read before the transport changed.
    outcome.text = std::move(*late);
    outcome.message = true;
    outcome.reached = true;
  } else {
    outcome = receive(name, wait_ms);
  }
  connected_ = outcome.reached ? 1 : 0;
  return outcome;
}

ReceiveResult CQORNetPipe::receive(const std::string& name, int wait_ms) {
  ReceiveResult outcome;
  std::shared_ptr<DataPipe> pipe = find_data_pipe(name);
  if (!pipe) {
    std::lock_guard<std::mutex> one_open(open_lock_);
    pipe = find_data_pipe(name);  // another first reader may have opened it meanwhile
    if (!pipe) pipe = open_data_pipe(name);
    if (!pipe) return outcome;
  }
  outcome.reached = true;
  if (wait_ms < 0) wait_ms = default_receive_wait_ms;
  // A wait of 0 has no limit: the poll goes on until a message comes.
  bool no_limit = wait_ms == 0;
  std::uint32_t start = platform::tick_ms();
  std::uint32_t wait = static_cast<std::uint32_t>(wait_ms);

  if (!claim(*pipe, start, wait)) return outcome;
  std::optional<std::optional<std::string>> taken = poll_and_take(pipe, start, wait, no_limit);
  if (!taken) {
    outcome.reached = false;  // failed: the pipe is closed, its claim gone with it
    return outcome;
  }
  release(*pipe);
  if (*taken) {
    outcome.message = true;
    outcome.text = std::move(**taken);
  }
  return outcome;
}

// With the pipe claimed: polls with ENQ until a message waits or the wait
// has passed, reads it and confirms it with ACK: the message's text, or no
// message when none came. On a pipe failure the pipe is closed and nothing
// returned.
std::optional<std::optional<std::string>> CQORNetPipe::poll_and_take(const std::shared_ptr<DataPipe>& pipe,
                                                                     std::uint32_t start, std::uint32_t wait_ms,
                                                                     bool no_limit) {
  using Taken = std::optional<std::optional<std::string>>;
  auto fail = [&]() -> Taken {
    close_data_pipe(pipe);
    return std::nullopt;
  };
  const Taken nothing = std::optional<std::string>();
  platform::PipeClient& client = *pipe->client;
  const char enq = ENQ;

  std::optional<platform::PipeWaiting> waiting = client.peek();
  if (!waiting) return fail();
  if (waiting->total == 0) {
    if (!client.write_message(&enq, 1)) return fail();
    for (;;) {
      if (!no_limit && passed(start, wait_ms)) {
        waiting = client.peek();
        if (!waiting) return fail();
        if (waiting->total == 0) return nothing;
        break;
      }
      platform::sleep_ms(poll_ms);
      waiting = client.peek();
      if (!waiting) return fail();
      if (waiting->total > 0) break;
      if (!client.write_message(&enq, 1)) return fail();
    }
  }
  char buffer[message_buffer_size];
  std::optional<std::size_t> got = client.read(buffer, next_read_size(*waiting));
  if (!got) return fail();
  const char ack = ACK;
  client.write_message(&ack, 1);  // the receipt; its outcome does not matter
  return std::optional<std::string>(std::string(buffer, strnlen(buffer, *got)));  // a text: it ends at a NUL
}

}  // namespace qor::link
