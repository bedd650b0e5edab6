#include "pipehost/pipe_threads.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "pipehost/named_pipe_command.h"
#include "platform/clock.h"

namespace qor::pipehost {

namespace {
constexpr unsigned char byte_of(char c) { return static_cast<unsigned char>(c); }
}  // namespace

CNamedPipeThread::CNamedPipeThread(CNamedPipeCommand& endpoint, std::string pipeName)
    : endpoint_(endpoint), pipeName_(std::move(pipeName)) {
  std::memset(buffer_, 0, sizeof buffer_);
}

CNamedPipeThread::~CNamedPipeThread() = default;

void CNamedPipeThread::Serve(platform::PipeServer& pipe) {
  pipe_ = &pipe;
  ServeLoop();
  pipe_ = nullptr;
}

std::unique_ptr<CNamedPipeThread> CNamedPipeThread::MakeSuccessor() {
  return std::make_unique<CNamedPipeThread>(endpoint_, pipeName_);
}

std::unique_ptr<CNamedPipeThread> CAnswerThread::MakeSuccessor() {
  return std::make_unique<CAnswerThread>(endpoint(), pipeName());
}

std::unique_ptr<CNamedPipeThread> CServiceThread::MakeSuccessor() {
  return std::make_unique<CServiceThread>(endpoint(), pipeName());
}

// --- reading and writing ----------------------------------------------------------

bool CNamedPipeThread::ReadMessage() {
  std::memset(buffer_, 0, sizeof buffer_);
  count_ = 0;
  // The whole buffer is offered, so that a message that fills it is seen
  // for what it is: too long, as it leaves no room for the terminating NUL.
  std::optional<std::size_t> read = pipe_->read_message(buffer_, sizeof buffer_);
  if (!read || *read > link::max_message_length) {
    std::memset(buffer_, 0, sizeof buffer_);
    return false;
  }
  count_ = *read;
  return true;
}

bool CNamedPipeThread::WriteBytes(const char* data, std::size_t size) { return pipe_->write_message(data, size); }

bool CNamedPipeThread::WriteMessage(const CTcpipMessage& m, bool awaitReply) {
  std::string wire = m.wire_form();
  if (!WriteBytes(wire.data(), wire.size())) return false;
  if (!awaitReply) return true;
  return ReadMessage() && count_ > 0;
}

// --- serving loops --------------------------------------------------------------------

void CNamedPipeThread::ServeLoop() {
  while (running() && ReadMessage()) {
    if (type_byte() == byte_of(link::ENQ) && !DeliverNext()) return;
  }
}

bool CNamedPipeThread::DeliverNext() {
  CTcpipMessage* m = endpoint_.TakeNextPending();
  if (!m) return true;  // nothing to say: the client's read times out
  if (!WriteMessage(*m, true)) {
    // Delivered later, first in line, through another instance.
    endpoint_.RequeueMessage(m);
    return false;
  }
  // Whatever the client answered counts as its receipt.
  endpoint_.CompleteMessage(m);
  return true;
}

void CAnswerThread::ServeLoop() {
  while (running()) {
    if (!ReadMessage()) return;
    unsigned char type = type_byte();
    if (type == byte_of(link::ENQ) || type == byte_of(link::ACK) || type == byte_of(link::NAK)) continue;

    std::shared_ptr<AnswerWait> wait;
    std::unique_ptr<CTcpipMessage> request;
    try {
      if (type == byte_of(link::SYN)) {
        request = std::make_unique<CTcpipMessage>(text().substr(1));
        wait = std::make_shared<AnswerWait>();
        request->answerThread = wait;
      } else {
        request = std::make_unique<CTcpipMessage>(text());
      }
    } catch (const std::bad_alloc&) {
      return;
    }
    // A request that cannot be queued ends the connection without reply.
    if (!endpoint().PostRequest(std::move(request))) return;

    char reply[2] = {link::ACK, 0};
    std::size_t size = 1;
    if (wait) {
      // Woken by the verdict itself; between, every verdict_poll_ms, it
      // looks whether its endpoint is stopping.
      std::uint32_t start = platform::tick_ms();
      for (;;) {
        std::uint32_t spent = platform::tick_ms() - start;
        if (spent >= verdict_wait_ms) break;
        if (wait->await(std::min(verdict_poll_ms, verdict_wait_ms - spent)) || !running()) break;
      }
      // From here a verdict for this request is dropped; none given yet
      // makes it NAK.
      reply[0] = link::SYN;
      reply[1] = static_cast<char>(wait->close());
      size = 2;
    }
    if (!WriteBytes(reply, size)) return;
  }
}

void CServiceThread::ServeLoop() {
  while (running() && ReadMessage()) {
    unsigned char type = type_byte();
    if (type != byte_of(link::ENQ) && type != byte_of(link::SYN)) continue;
    CTcpipMessage* m = endpoint().TakeNextPending();
    if (!m) continue;
    // A monitor message is shown once, whether or not it arrived.
    bool written = WriteMessage(*m, true);
    endpoint().CompleteMessage(m);
    if (!written) break;
  }
  endpoint().set_monitorState(0);
}

}  // namespace qor::pipehost
