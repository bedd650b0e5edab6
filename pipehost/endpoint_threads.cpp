#include "pipehost/endpoint_threads.h"

#include <algorithm>
#include <new>
#include <utility>

#include "link/names.h"
#include "pipehost/pipe_threads.h"

namespace qor::pipehost {

EndpointThreads::Thread::Thread(std::unique_ptr<CNamedPipeThread> thread_server, std::shared_ptr<bool> settled_flag)
    : server(std::move(thread_server)), settled(std::move(settled_flag)) {}

EndpointThreads::Thread::~Thread() = default;

EndpointThreads::~EndpointThreads() { stop(true); }

void EndpointThreads::start(std::unique_ptr<CNamedPipeThread> server) {
  std::lock_guard<std::mutex> hold(lock_);
  start_locked(std::move(server), nullptr);
}

// --- life of a thread -----------------------------------------------------------

void EndpointThreads::run(Thread& self) {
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
  end(self);
}

void EndpointThreads::serve_client(Thread& self) {
  if (!self.pipe->wait_for_client() || !self.server->running()) return;
  // The pipe name keeps one listening instance while this one serves.
  std::unique_ptr<CNamedPipeThread> successor;
  std::shared_ptr<bool> settled;
  try {
    successor = self.server->MakeSuccessor();
    settled = std::make_shared<bool>(false);
  } catch (const std::bad_alloc&) {
  }
  ThreadList ended;
  {
    std::unique_lock<std::mutex> hold(lock_);
    self.serving = true;
    bool started = start_locked(std::move(successor), settled);
    take_ended_locked(ended);
    // Served only once the successor listens (or has given up): were this
    // client to leave first, the name would have no instance for a moment,
    // and on native a client connecting then would be dropped.
    if (started && settled) changed_.wait(hold, [&settled] { return *settled; });
  }
  join_all(ended);
  self.server->Serve(*self.pipe);
}

void EndpointThreads::end(Thread& self) {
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
  if (self.serving && self.server->running() && !has_listener_locked()) {
    try {
      start_locked(self.server->MakeSuccessor(), nullptr);
    } catch (const std::bad_alloc&) {
    }
  }
  // The last touch of this object: from here on the record may be joined.
  self.ended = true;
  changed_.notify_all();
}

// --- the records ------------------------------------------------------------------

bool EndpointThreads::start_locked(std::unique_ptr<CNamedPipeThread> server, std::shared_ptr<bool> settled) {
  if (stopping_ || !server) return false;
  try {
    threads_.emplace_back(std::move(server), std::move(settled));
  } catch (...) {
    return false;  // no memory for the record
  }
  Thread& started = threads_.back();
  try {
    started.worker = std::thread([this, &started] { run(started); });
  } catch (...) {
    // No thread could be had (bad_alloc, or the system refused one).
    threads_.pop_back();
    return false;
  }
  return true;
}

void EndpointThreads::take_ended_locked(ThreadList& ended) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    auto next = std::next(it);
    if (it->ended) ended.splice(ended.end(), threads_, it);
    it = next;
  }
}

bool EndpointThreads::has_listener_locked() const {
  return std::any_of(threads_.begin(), threads_.end(), [](const Thread& t) { return t.live && !t.serving; });
}

void EndpointThreads::join_all(ThreadList& threads) {
  for (Thread& thread : threads)
    if (thread.worker.joinable()) thread.worker.join();
  threads.clear();
}

void EndpointThreads::stop(bool join) {
  ThreadList all;
  {
    std::unique_lock<std::mutex> hold(lock_);
    stopping_ = true;
    for (Thread& thread : threads_) {
      if (!thread.live) continue;
      thread.server->Stop();
      if (thread.cancellable) thread.cancellable->cancel();
    }
    changed_.wait(hold, [this] {
      return std::all_of(threads_.begin(), threads_.end(), [](const Thread& t) { return t.ended; });
    });
    all.splice(all.end(), threads_);
  }
  if (join) {
    join_all(all);
  } else {
    for (Thread& thread : all)
      if (thread.worker.joinable()) thread.worker.detach();
  }
}

std::size_t EndpointThreads::count() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<std::size_t>(
      std::count_if(threads_.begin(), threads_.end(), [](const Thread& t) { return t.live; }));
}

}  // namespace qor::pipehost
