#pragma once
// The window transport's reply threads, shared by every connection object
// of the process: each request in flight takes a free thread of its own and
// gives it back once it has its verdict. A thread whose request gave up
// before its verdict stays owed until the answer comes (cqornet_win_thread.h),
// and the message of a read request that came that late waits here, first
// in line for the next Receive of the process. Neither the threads nor the
// late messages belong to a connection object, so replacing the object
// (another instance, QORLink_OpenPipe, closing the pipes) loses nothing.
#include <deque>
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

  // The oldest message that came after its Receive gave up, taken out.
  std::optional<std::string> take_late_message();

  // The library unloads: from now on no thread starts. Under the loader
  // lock a thread could not start, and the request would wait for ever.
  void stop_starting();
  // At process exit the system has ended every other thread already: no
  // answer can be received, so requests are handed over without waiting.
  void mark_threads_gone();
  bool threads_gone();
  // Ends every reply thread (see CQORNetWinThread::finish). Late messages
  // not yet taken go with the library.
  void end_all(bool may_join);

 private:
  void settled(platform::ThreadId id, std::optional<std::string> late, bool ended);

  std::mutex lock_;
  std::vector<std::shared_ptr<CQORNetWinThread>> threads_;
  std::vector<std::shared_ptr<CQORNetWinThread>> free_;
  std::deque<std::string> late_;
  bool starting_stopped_ = false;
  bool threads_gone_ = false;
};

// The reply threads of this loaded library.
ReplyThreads& reply_threads();

}  // namespace qor::link
