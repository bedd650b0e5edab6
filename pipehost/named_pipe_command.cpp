/*
 * Holds one endpoint's three queues, its monitor state and its threads behind a single lock. Pipe
 * threads move a pending message into inProgress and then complete or requeue it; the answer
 * thread posts requests for the link server to take. The constructor registers a monitor or answer
 * endpoint as the reference and starts its first thread, and the destructor unregisters it, stops
 * the threads and writes what is left to the undelivered-message file.
 */
#include "pipehost/named_pipe_command.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "pipehost/data_files.h"
#include "pipehost/endpoint_registry.h"
#include "pipehost/pipe_threads.h"
#include "pipehost/text_number.h"
#include "pipehost/undelivered_file.h"

namespace qor::pipehost {

CNamedPipeCommand::CNamedPipeCommand(std::string name) : name_(std::move(name)) {
  EndpointRegistry& registry = endpoint_registry();
  kind_ = registry.kind_of(name_);
  std::unique_ptr<CNamedPipeThread> first;
  switch (kind_) {
    case Kind::monitor:
      // A second monitor or answer endpoint returns here, with no thread and without becoming the
      // reference.
      if (registry.reference(kind_)) return;
      first = std::make_unique<CServiceThread>(*this, name_);
      break;
    case Kind::answer:
      if (registry.reference(kind_)) return;
      first = std::make_unique<CAnswerThread>(*this, name_);
      break;
    case Kind::data:
      first = std::make_unique<CNamedPipeThread>(*this, name_);
      break;
  }
  // Only once nothing can throw any more.
  if (kind_ != Kind::data) registry.set_reference(*this);
  threads_.start(std::move(first));
}

CNamedPipeCommand::~CNamedPipeCommand() {
  endpoint_registry().forget(*this);
  {
    std::lock_guard<std::mutex> hold(lock_);
    monitor_.terminals.clear();
  }
  // Stopping comes before the dump, so that no thread moves messages between the queues while the
  // file's lines are built.
  stop_threads();
  // Building the lines can throw bad_alloc; catching it keeps the exception from leaving the
  // destructor.
  try {
    DumpUndelivered();
  } catch (const std::exception&) {
    // No memory for the lines: the messages go unrecorded.
  }
}

std::string CNamedPipeCommand::name() const {
  std::lock_guard<std::mutex> hold(lock_);
  return name_;
}

void CNamedPipeCommand::set_name(std::string name) {
  std::lock_guard<std::mutex> hold(lock_);
  name_ = std::move(name);
}

// --- queues -----------------------------------------------------------------

bool CNamedPipeCommand::QueueForDelivery(const std::string& text) {
  if (text.empty()) return false;
  try {
    std::unique_ptr<CTcpipMessage> message;
    std::size_t bar = text.find('|');
    // "12|hello" has its bar at 2 and becomes message 12 with text "hello"; "|x" has its bar at 0
    // and is queued whole.
    if (bar != std::string::npos && bar >= 1)
      message = std::make_unique<CTcpipMessage>(text.substr(bar + 1), leading_int(text.substr(0, bar)));
    else
      message = std::make_unique<CTcpipMessage>(text);
    // "0|" would go out as an empty message, which no client can receive:
    // it would come back on every poll and hold up everything behind it.
    if (message->wire_form().empty()) return false;
    std::lock_guard<std::mutex> hold(lock_);
    pending_.push_back(std::move(message));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

CTcpipMessage* CNamedPipeCommand::TakeNextPending() {
  std::lock_guard<std::mutex> hold(lock_);
  if (pending_.empty()) return nullptr;
  try {
    // Pushing before popping means that a failed allocation leaves the message owned by pending,
    // first in line.
    inProgress_.push_back(std::move(pending_.front()));
  } catch (const std::bad_alloc&) {
    return nullptr;  // the message stays first in line
  }
  pending_.pop_front();
  // The pointer stays valid after later pushes and erasures of other entries, since list nodes do
  // not move, and remains so until CompleteMessage or RequeueMessage releases it.
  return inProgress_.back().get();
}

void CNamedPipeCommand::CompleteMessage(CTcpipMessage* message) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = std::find_if(inProgress_.begin(), inProgress_.end(),
                            [message](const std::unique_ptr<CTcpipMessage>& m) { return m.get() == message; });
  if (found != inProgress_.end()) inProgress_.erase(found);
}

void CNamedPipeCommand::RequeueMessage(CTcpipMessage* message) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = std::find_if(inProgress_.begin(), inProgress_.end(),
                            [message](const std::unique_ptr<CTcpipMessage>& m) { return m.get() == message; });
  if (found == inProgress_.end()) return;
  try {
    // Erasing only after the push succeeded keeps every message owned by exactly one queue.
    pending_.push_front(std::move(*found));
  } catch (const std::bad_alloc&) {
    return;  // it stays in inProgress, and is written out at destruction
  }
  inProgress_.erase(found);
}

bool CNamedPipeCommand::PostRequest(std::unique_ptr<CTcpipMessage> message) {
  if (!message) return false;
  std::lock_guard<std::mutex> hold(lock_);
  try {
    requests_.push_back(std::move(message));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::unique_ptr<CTcpipMessage> CNamedPipeCommand::TakeRequest() {
  std::lock_guard<std::mutex> hold(lock_);
  if (requests_.empty()) return nullptr;
  std::unique_ptr<CTcpipMessage> request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

void CNamedPipeCommand::RequeueRequest(std::unique_ptr<CTcpipMessage> message) {
  if (!message) return;
  std::lock_guard<std::mutex> hold(lock_);
  try {
    // If the push throws, the request is released when the parameter goes out of scope, so it is
    // dropped.
    requests_.push_front(std::move(message));
  } catch (const std::bad_alloc&) {
  }
}

std::size_t CNamedPipeCommand::pending_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_.size();
}

std::size_t CNamedPipeCommand::in_progress_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return inProgress_.size();
}

std::size_t CNamedPipeCommand::request_count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_.size();
}

// --- monitor ----------------------------------------------------------------

bool CNamedPipeCommand::ApplyMonitorCommands(const std::string& list) {
  std::lock_guard<std::mutex> hold(lock_);
  // The parser runs under the endpoint lock, so the state and settings change as one step with
  // respect to the pipe threads' set_monitorState.
  MonitorCommandsResult result = apply_monitor_commands(list, monitorState_, monitor_);
  // Only pending is cleared; messages already in inProgress are left to their threads.
  if (result.dropPending) pending_.clear();
  return result.accepted;
}

int CNamedPipeCommand::monitorState() const {
  std::lock_guard<std::mutex> hold(lock_);
  return monitorState_;
}

void CNamedPipeCommand::set_monitorState(int state) {
  std::lock_guard<std::mutex> hold(lock_);
  monitorState_ = state;
}

MonitorSettings CNamedPipeCommand::monitor_settings() const {
  std::lock_guard<std::mutex> hold(lock_);
  return monitor_;
}

// --- undelivered messages -----------------------------------------------------

void CNamedPipeCommand::DumpUndelivered() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // When both queues are empty this returns before looking up the folder.
    if (inProgress_.empty() && pending_.empty()) return;
  }
  std::string folder = undelivered_folder();

  // The queues are read again under this second lock, since a thread may have changed them since
  // the first check.
  std::lock_guard<std::mutex> hold(lock_);
  std::string lines;
  // Messages in inProgress were taken from the front of pending, so listing them first keeps the
  // file in queue order.
  for (const auto& m : inProgress_) lines += undelivered_line(*m);
  for (const auto& m : pending_) lines += undelivered_line(*m);
  append_text(undelivered_file(folder, name_), lines);
}

// --- threads ------------------------------------------------------------------

void CNamedPipeCommand::stop_threads() { threads_.stop(endpoint_registry().joinStoppedThreads); }

std::size_t CNamedPipeCommand::thread_count() const { return threads_.count(); }

}  // namespace qor::pipehost
