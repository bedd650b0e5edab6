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
// endpoint's queues have a lock of their own. A thread touches only this
// object and its own record, and neither once it has marked itself ended:
// from then on it may be joined, or let go to end by itself.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/named_pipe.h"

namespace qor::pipehost {

class CNamedPipeThread;

class EndpointThreads {
 public:
  EndpointThreads() = default;
  // Stops and joins any thread still running (the owner normally stopped
  // them already).
  ~EndpointThreads();
  EndpointThreads(const EndpointThreads&) = delete;
  EndpointThreads& operator=(const EndpointThreads&) = delete;

  // Starts a thread that serves the pipe of `server`; nothing once the
  // threads are stopping, or when no thread can be had.
  void start(std::unique_ptr<CNamedPipeThread> server);

  // Clears every thread's running flag, releases its blocked pipe call and
  // waits until each thread has let go of this object; no new thread starts
  // afterwards. Then, with `join`, waits until the threads have ended.
  // Without it they are let go, to end by themselves a moment later: for a
  // teardown during which no thread can end, such as one run while the
  // Windows loader lock is held. Called by the thread that owns the
  // endpoint, never by a pipe thread.
  void stop(bool join);

  // Threads started and not yet ended.
  std::size_t count() const;

 private:
  // One started thread. Fields are guarded by lock_ unless said otherwise.
  struct Thread {
    Thread(std::unique_ptr<CNamedPipeThread> thread_server, std::shared_ptr<bool> settled_flag);
    ~Thread();

    // What the thread says to its client; asked to stop under lock_.
    std::unique_ptr<CNamedPipeThread> server;

    // The thread's pipe instance: the thread alone makes and destroys it,
    // the latter once it has left the live threads. Published as
    // `cancellable` once made, so that stopping can cancel a blocked call.
    std::unique_ptr<platform::PipeServer> pipe;
    platform::PipeServer* cancellable = nullptr;

    bool live = true;      // among the live threads
    bool serving = false;  // has taken a client
    bool ended = false;    // past its last touch of this object: may be joined

    // Shared with the predecessor that started this thread: set once this
    // thread's instance listens or the thread has ended. The predecessor
    // waits for it before it serves its client.
    std::shared_ptr<bool> settled;

    std::thread worker;
  };
  using ThreadList = std::list<Thread>;

  // The life of one thread, run on that thread.
  void run(Thread& self);
  void serve_client(Thread& self);
  void end(Thread& self);

  // Under the lock: starts a thread for `server` unless stopping; true when
  // it started.
  bool start_locked(std::unique_ptr<CNamedPipeThread> server, std::shared_ptr<bool> settled);
  // Under the lock: moves the records of ended threads to `ended`, for the
  // caller to join once it has let go of the lock.
  void take_ended_locked(ThreadList& ended);
  // Under the lock: whether a live thread is still waiting for a client (or
  // about to).
  bool has_listener_locked() const;
  static void join_all(ThreadList& threads);

  mutable std::mutex lock_;
  std::condition_variable changed_;  // an instance listens, or a thread has let go
  ThreadList threads_;               // every thread started and not yet joined
  bool stopping_ = false;
  std::uint64_t instancesClosed_ = 0;  // pipe instances the threads have closed
};

}  // namespace qor::pipehost
