#pragma once
// One pipe endpoint: the pipe name "\\.\PIPE\<name>", its queues, and the
// threads serving its instances.
//
// Three kinds, fixed by the name at creation: the monitor endpoint
// ("QORNetMonitor"; clients poll monitor messages), the answer endpoint (the
// current answer pipe name; clients send requests) and data endpoints (any
// other name; a host polls the terminal data addressed to it). Only the first
// endpoint of the monitor or answer kind serves its pipe and becomes the
// process-wide reference (see EndpointRegistry); a later one of the same name
// has no thread.
//
// The queues: messages pending for the endpoint's clients, those being
// delivered, and requests from clients for the link server; one lock guards
// them, the name and the monitor state. The pipe threads (pipe_threads.h)
// call the queue operations below and nothing else of the endpoint.
//
// Lifetime: the endpoint owns its threads (EndpointThreads). Stopping them
// (stop_threads, and the destructor) cancels every blocked pipe call and
// joins the threads, so once it returns no thread of the endpoint runs or
// touches it again (see EndpointRegistry::joinStoppedThreads for the one
// exception).
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "pipehost/endpoint_threads.h"
#include "pipehost/monitor_commands.h"
#include "pipehost/tcpip_message.h"

namespace qor::pipehost {

class CNamedPipeCommand {
 public:
  enum class Kind { answer, monitor, data };

  // Creates the endpoint and starts its first listening thread: the
  // monitor and answer kinds only when no endpoint of that kind exists
  // (this one then becomes the reference).
  explicit CNamedPipeCommand(std::string name);
  // Clears the reference that points here, stops every thread, writes the
  // undelivered-message file and releases the queues.
  ~CNamedPipeCommand();
  CNamedPipeCommand(const CNamedPipeCommand&) = delete;
  CNamedPipeCommand& operator=(const CNamedPipeCommand&) = delete;

  std::string name() const;
  // A new name for lookups and the undelivered-message file; the threads
  // keep serving the pipe they were started on (stop them first when the
  // name is given up).
  void set_name(std::string name);
  Kind kind() const { return kind_; }

  // Queue operations; each takes the endpoint lock for its whole run.

  // "<n>|<rest>" ("|" at position 1 or more) becomes a message with number
  // n and text rest; any other text is queued whole with number 0. False
  // (nothing queued) for an empty text, for one that would go out as an
  // empty message ("0|"), or when memory runs out.
  bool QueueForDelivery(const std::string& text);
  // Moves the oldest pending message to the end of inProgress and returns
  // it (still owned by the endpoint), or null.
  CTcpipMessage* TakeNextPending();
  // Releases a message of inProgress; nothing for any other pointer.
  void CompleteMessage(CTcpipMessage* message);
  // Puts a message of inProgress back at the front of pending; nothing for
  // any other pointer.
  void RequeueMessage(CTcpipMessage* message);
  // Appends a request; false (the request released) when memory runs out.
  bool PostRequest(std::unique_ptr<CTcpipMessage> message);
  // The oldest request, now owned by the caller, or null.
  std::unique_ptr<CTcpipMessage> TakeRequest();
  // Puts a request back at the front of the queue.
  void RequeueRequest(std::unique_ptr<CTcpipMessage> message);

  // Applies a monitor command list (see apply_monitor_commands) to this
  // endpoint's monitor state and settings; a start or stop drops the pending
  // messages. True when every command was accepted.
  bool ApplyMonitorCommands(const std::string& list);
  int monitorState() const;
  void set_monitorState(int state);
  MonitorSettings monitor_settings() const;

  // Appends inProgress, then pending, to the endpoint's undelivered-message
  // file (see undelivered_file.h). Nothing when both are empty or the file
  // cannot be opened; no folder is created.
  void DumpUndelivered();

  // Stops every thread (see EndpointThreads::stop); joins them unless
  // EndpointRegistry::joinStoppedThreads is cleared. No new thread starts
  // afterwards. Called by the thread that owns the endpoint, never by a
  // pipe thread.
  void stop_threads();

  std::size_t pending_count() const;
  std::size_t in_progress_count() const;
  std::size_t request_count() const;
  // Pipe threads started and not yet ended.
  std::size_t thread_count() const;

 private:
  std::string name_;
  Kind kind_;
  mutable std::mutex lock_;
  std::deque<std::unique_ptr<CTcpipMessage>> pending_;
  std::list<std::unique_ptr<CTcpipMessage>> inProgress_;
  std::deque<std::unique_ptr<CTcpipMessage>> requests_;
  int monitorState_ = 0;  // see monitor_commands.h
  MonitorSettings monitor_;
  EndpointThreads threads_;
};

}  // namespace qor::pipehost
