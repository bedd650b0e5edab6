#include "pipehost/endpoint_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "link/names.h"
#include "pipehost/pipe_threads.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/module_lifetime.h"
#include "platform/named_pipe.h"

namespace qor::pipehost {

namespace {

// Whether a pipe thread may wait for an ended thread to finish. On win32 a
// thread cannot finish ending while an unload holds the loader lock, and
// that unload waits for the pipe threads: a pipe thread that joined there
// would hang it. Natively the library's code must stay until each thread
// has left it, so they are joined.
constexpr bool pipe_threads_join_ended =
    platform::unload_may_join_threads(platform::UnloadReason::library_freed);

}  // namespace

class EndpointThreads::Pool : public std::enable_shared_from_this<Pool> {
 public:
  void start(std::unique_ptr<CNamedPipeThread> server);
  void stop(bool join);
  std::size_t count() const;

 private:
  // One started thread. Fields are guarded by lock_ unless said otherwise.
  struct Thread {
    Thread(std::unique_ptr<CNamedPipeThread> thread_server, std::shared_ptr<bool> settled_flag)
        : server(std::move(thread_server)), settled(std::move(settled_flag)) {}

    // What the thread says to its client; asked to stop under lock_.
    std::unique_ptr<CNamedPipeThread> server;

    // The thread's pipe instance: the thread alone makes and destroys it,
    // the latter once it has left the live threads. Published as
    // `cancellable` once made, so that stopping can cancel a blocked call.
    std::unique_ptr<platform::PipeServer> pipe;
    platform::PipeServer* cancellable = nullptr;

    bool live = true;      // among the live threads
    bool running = false;  // has begun to run: stopping waits for it
    bool serving = false;  // has taken a client
    bool ended = false;    // past its last touch of the records: may be joined

    // Shared with the thread that started this one: set once this thread's
    // instance listens or the thread has ended. The starter waits for it.
    std::shared_ptr<bool> settled;

    // Keeps the library's code until the thread runs, for a thread made by
    // another pipe thread: nothing stops the library from being freed
    // meanwhile (module.h). The owner waits for the threads it makes.
    platform::ModuleHold hold;

    std::thread worker;
  };
  using ThreadList = std::list<Thread>;

  // The life of one thread, run on that thread; `pool` keeps the records
  // (and so `self`) for as long as the thread runs.
  static void run(const std::shared_ptr<Pool>& pool, Thread& self);
  void listen_and_serve(Thread& self);
  void serve_client(Thread& self);
  void end(Thread& self);

  // Under the lock: starts a thread for `server` unless stopping; true when
  // it started. `hold` keeps the library's code until the thread runs.
  bool start_locked(std::unique_ptr<CNamedPipeThread> server, std::shared_ptr<bool> settled,
                    platform::ModuleHold hold = platform::ModuleHold());
  // The hold for a thread that a pipe thread makes (see Thread::hold):
  // asked for again while the loader is busy, as waiting for it could wait
  // for an unload that waits for this thread. Nothing once `self` stops.
  static platform::ModuleHold hold_for_successor(const Thread& self);
  // Under the lock: moves the records of ended threads to `ended`, for the
  // caller to join once it has let go of the lock.
  void take_ended_locked(ThreadList& ended);
  // Under the lock: whether a live thread is still waiting for a client (or
  // about to).
  bool has_listener_locked() const;
  static void join_all(ThreadList& threads);
  static void let_go(ThreadList& threads);

  mutable std::mutex lock_;
  std::condition_variable changed_;  // an instance listens, a thread has let go, or stopping began
  // Every thread started and not yet joined; after a stop without joining,
  // the threads that had not run yet, until the pool goes.
  ThreadList threads_;
  bool stopping_ = false;
  std::uint64_t instancesClosed_ = 0;  // pipe instances the threads have closed
};

// --- the owner's side ---------------------------------------------------------------

EndpointThreads::EndpointThreads() : pool_(std::make_shared<Pool>()) {}

EndpointThreads::~EndpointThreads() { stop(true); }

void EndpointThreads::start(std::unique_ptr<CNamedPipeThread> server) { pool_->start(std::move(server)); }

void EndpointThreads::stop(bool join) { pool_->stop(join); }

std::size_t EndpointThreads::count() const { return pool_->count(); }

void EndpointThreads::Pool::start(std::unique_ptr<CNamedPipeThread> server) {
  std::shared_ptr<bool> settled;
  try {
    settled = std::make_shared<bool>(false);
  } catch (const std::bad_alloc&) {
  }
  std::unique_lock<std::mutex> hold(lock_);
  if (start_locked(std::move(server), settled) && settled)
    changed_.wait(hold, [&settled] { return *settled; });
}

void EndpointThreads::Pool::stop(bool join) {
  ThreadList taken;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Once stopped, stopped for good: a second stop (the destructor's)
    // must not wait for threads the first one let go.
    if (stopping_) return;
    stopping_ = true;
    for (Thread& thread : threads_) {
      if (!thread.live) continue;
      thread.server->Stop();
      if (thread.cancellable) thread.cancellable->cancel();
    }
    // Wakes a thread waiting for its successor to listen.
    changed_.notify_all();
    // Joining waits for every thread; letting go only for those that run,
    // as one that has not run yet may be kept from running until this
    // teardown is over.
    changed_.wait(hold, [this, join] {
      return std::all_of(threads_.begin(), threads_.end(),
                         [join](const Thread& t) { return t.ended || (!join && !t.running); });
    });
    if (join) {
      taken.splice(taken.end(), threads_);
    } else {
      take_ended_locked(taken);
      // The rest will find stopping_ set when they run; their records stay.
      for (Thread& thread : threads_) thread.worker.detach();
    }
  }
  if (join)
    join_all(taken);
  else
    let_go(taken);
}

std::size_t EndpointThreads::Pool::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::size_t>(
      std::count_if(threads_.begin(), threads_.end(), [](const Thread& t) { return t.live; }));
}

// --- life of a thread -----------------------------------------------------------

void EndpointThreads::Pool::run(const std::shared_ptr<Pool>& pool, Thread& self) {
  {
    std::lock_guard<std::mutex> hold(pool->lock_);
    // Running now: the code stays while this thread is waited for (or, let
    // go, until it has left it a moment later).
    self.hold.release();
    if (pool->stopping_) {
      // Let go before it ran: the endpoint may be gone.
      self.live = false;
      self.ended = true;
      pool->changed_.notify_all();
      return;
    }
    self.running = true;
  }
  pool->listen_and_serve(self);
  pool->end(self);
}

void EndpointThreads::Pool::listen_and_serve(Thread& self) {
  for (;;) {
    std::uint64_t closedBefore;
    {
      std::lock_guard<std::mutex> hold(lock_);
      closedBefore = instancesClosed_;
    }
    std::unique_ptr<platform::PipeServer> pipe =
        platform::PipeServer::create(link::server_pipe_path(self.server->pipeName()), CNamedPipeThread::max_instances);
    std::lock_guard<std::mutex> hold(lock_);
    // Published only while the thread still runs: a stop that came first
    // found nothing to cancel, and the instance is dropped unused.
    if (!self.server->running()) break;
    if (pipe) {
      self.pipe = std::move(pipe);
      self.cancellable = self.pipe.get();
      if (self.settled) *self.settled = true;
      changed_.notify_all();
      break;
    }
    // Every allowed instance existed. When one was closed meanwhile, its
    // thread took this one for the listener: try again.
    if (instancesClosed_ == closedBefore) break;
  }
  if (self.pipe) serve_client(self);
}

void EndpointThreads::Pool::serve_client(Thread& self) {
  if (!self.pipe->wait_for_client() || !self.server->running()) return;
  // The pipe name keeps one listening instance while this one serves.
  std::unique_ptr<CNamedPipeThread> successor;
  std::shared_ptr<bool> settled;
  try {
    successor = self.server->MakeSuccessor();
    settled = std::make_shared<bool>(false);
  } catch (const std::bad_alloc&) {
  }
  platform::ModuleHold code = hold_for_successor(self);
  ThreadList ended;
  {
    std::unique_lock<std::mutex> hold(lock_);
    self.serving = true;
    bool started = start_locked(std::move(successor), settled, std::move(code));
    take_ended_locked(ended);
    // Served only once the successor listens (or has given up): were this
    // client to leave first, the name would have no instance for a moment,
    // and on native a client connecting then would be dropped. A stop ends
    // the wait: the successor may be kept from running until it is over.
    if (started && settled) changed_.wait(hold, [this, &settled] { return *settled || stopping_; });
  }
  if (pipe_threads_join_ended)
    join_all(ended);
  else
    let_go(ended);
  self.server->Serve(*self.pipe);
}

void EndpointThreads::Pool::end(Thread& self) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    self.live = false;
    self.cancellable = nullptr;
  }
  bool closed = false;
  if (self.pipe) {
    self.pipe->disconnect();
    self.pipe.reset();
    closed = true;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (closed) ++instancesClosed_;
  if (self.settled) *self.settled = true;
  // A successor that could not make its instance (every allowed instance
  // was serving a client) left the name without a listener. Now that this
  // instance is closed, one can be made again.
  // (Not while the loader is busy: the lock is held here, so the hold is
  // not asked for again; the next client that leaves tries once more.)
  platform::ModuleHold code;
  if (self.serving && self.server->running() && !has_listener_locked() && platform::ModuleHold::try_take(code)) {
    try {
      start_locked(self.server->MakeSuccessor(), nullptr, std::move(code));
    } catch (const std::bad_alloc&) {
    }
  }
  // The last touch of the records: from here on this one may be joined.
  self.ended = true;
  changed_.notify_all();
}

// --- the records ------------------------------------------------------------------

platform::ModuleHold EndpointThreads::Pool::hold_for_successor(const Thread& self) {
  platform::ModuleHold hold;
  while (!platform::ModuleHold::try_take(hold) && self.server->running()) platform::sleep_ms(1);
  return hold;
}

bool EndpointThreads::Pool::start_locked(std::unique_ptr<CNamedPipeThread> server, std::shared_ptr<bool> settled,
                                         platform::ModuleHold hold) {
  if (stopping_ || !server) return false;
  try {
    threads_.emplace_back(std::move(server), std::move(settled));
  } catch (...) {
    return false;  // no memory for the record
  }
  Thread& started = threads_.back();
  started.hold = std::move(hold);
  try {
    started.worker = std::thread(run, shared_from_this(), std::ref(started));
  } catch (...) {
    // No thread could be had (bad_alloc, or the system refused one).
    threads_.pop_back();
    return false;
  }
  return true;
}

void EndpointThreads::Pool::take_ended_locked(ThreadList& ended) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), threads_, it);
    it = next;
  }
}

bool EndpointThreads::Pool::has_listener_locked() const {
  return std::any_of(threads_.begin(), threads_.end(), [](const Thread& t) { return t.live && !t.serving; });
}

void EndpointThreads::Pool::join_all(ThreadList& threads) {
  for (Thread& thread : threads)
    if (thread.worker.joinable()) thread.worker.join();
  threads.clear();
}

void EndpointThreads::Pool::let_go(ThreadList& threads) {
  for (Thread& thread : threads)
    if (thread.worker.joinable()) thread.worker.detach();
  threads.clear();
}

}  // namespace qor::pipehost
