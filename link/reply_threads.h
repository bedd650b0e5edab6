#pragma once
// The window transport's reply threads, shared by every connection object
// of the process: each request in flight takes a free thread of its own and
// gives it back once it has its verdict. A thread whose request gave up
// before its verdict stays owed until the answer comes (cqornet_win_thread.h),
// and the message of a read request that came that late goes to the late
// messages (late_messages.h), first in line for the next Receive of the
// process. Neither the threads nor the late messages belong to a connection
// object, so replacing the object
// (another instance, QORLink_OpenPipe, closing the pipes) loses nothing.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/cqornet_win_thread.h"

namespace qor::link {

class ReplyThreads {
 public:
  // A free reply thread with an empty record, started when none is free;
  // null when none can be had (no thread starts while the library unloads).
  std::shared_ptr<CQORNetWinThread> acquire();
  // A request that got its verdict gives its thread back.
  void release(const std::shared_ptr<CQORNetWinThread>& thread);

  // The library unloads: from now on no thread starts. Under the loader
  // lock a thread could not start, and the request would wait for ever.
  void stop_starting();
  bool starting_stopped() const { return starting_stopped_.load(); }
  // At process exit the system has ended every other thread already: no
  // answer can be received, so requests are handed over without waiting.
  // The lists are left as they are: a thread ended in the middle of taking
  // or giving back a reply thread may hold their lock.
  void mark_threads_gone();
  // Read without the lock, which a thread ended at exit may hold.
  bool threads_gone() const { return threads_gone_.load(); }
  // Ends every reply thread (see CQORNetWinThread::finish).
  void end_all(bool may_join);

 private:
  // An owed thread got its answer: it is free again.
  void settled(const CQORNetWinThread* which, std::optional<std::string> late);

  std::mutex lock_;
  std::vector<std::shared_ptr<CQORNetWinThread>> threads_;
  std::vector<std::shared_ptr<CQORNetWinThread>> free_;
  std::atomic<bool> starting_stopped_{false};
  std::atomic<bool> threads_gone_{false};
};

// The reply threads of this loaded library.
ReplyThreads& reply_threads();

}  // namespace qor::link
