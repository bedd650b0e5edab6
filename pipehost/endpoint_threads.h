#pragma once
// The threads that serve one endpoint's pipe, owned as one.
//
// Each thread creates one instance of the pipe, waits for a client, starts
// a successor that listens in its place, serves the client until the
// connection ends (what it says there is its CNamedPipeThread's business,
// see pipe_threads.h), and ends. So the pipe name keeps one listening
// instance however many clients are being served.
//
// One lock guards the records of the threads and the instance count; the
// endpoint's queues have a lock of their own. A thread touches only the
// shared records and its own, and neither once it has marked itself ended:
// from then on it may be joined, or let go to end by itself.
//
// A thread made but not yet running may be unable to run for a while: on
// win32 no thread starts while the loader lock is held, and an unload holds
// it while it stops the threads. Stopping never waits for such a thread. It
// is let go with its record, which the records' shared owner keeps for it:
// when it does start, it finds the threads stopped and ends at once,
// touching neither the endpoint nor its server object's endpoint.
#include <cstddef>
#include <memory>

namespace qor::pipehost {

class CNamedPipeThread;

class EndpointThreads {
 public:
  EndpointThreads();
  // Stops and joins any thread still running (the owner normally stopped
  // them already).
  ~EndpointThreads();
  EndpointThreads(const EndpointThreads&) = delete;
  EndpointThreads& operator=(const EndpointThreads&) = delete;

  // Starts a thread that serves the pipe of `server` and waits until its
  // pipe instance listens (or the thread has given up); nothing once the
  // threads are stopping, or when no thread can be had. Called by the
  // thread that owns the endpoint: what it started has begun running by
  // the time it could unload the library.
  void start(std::unique_ptr<CNamedPipeThread> server);

  // Clears every thread's running flag, releases its blocked pipe call and
  // waits until each running thread has let go of the endpoint; no new
  // thread starts afterwards. Then, with `join`, waits until the threads
  // have ended (threads made and not yet running included). Without it they
  // are let go, to end by themselves a moment later: for a teardown during
  // which no thread can start or end, such as one run while the Windows
  // loader lock is held. Called by the thread that owns the endpoint, never
  // by a pipe thread.
  void stop(bool join);

  // Threads started and not yet ended.
  std::size_t count() const;

 private:
  class Pool;  // the records and the threads' lives (endpoint_threads.cpp)
  // Shared with every thread it made, so that a thread let go before it
  // ran finds its record still there.
  std::shared_ptr<Pool> pool_;
};

}  // namespace qor::pipehost
