/*
 * Pools reply threads behind one mutex: threads_ holds every started thread and free_ holds those
 * with no request. acquire reuses a free thread or starts a new one, and release returns it after
 * its verdict. settled runs on a reply thread through the callback given at start; it returns an
 * owed thread to free_ and queues a late read's text. stop_starting, mark_threads_gone and end_all
 * shut the pool down.
 */
#include "link/reply_threads.h"

#include "link/late_messages.h"

namespace qor::link {

std::shared_ptr<CQORNetWinThread> ReplyThreads::acquire() {
  // Read before taking the lock, which a thread ended at exit may still hold.
  if (threads_gone_) return nullptr;
  std::vector<std::shared_ptr<CQORNetWinThread>> ended;  // joined after the lock
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (!free_.empty()) {
      std::shared_ptr<CQORNetWinThread> thread = std::move(free_.back());
      free_.pop_back();
      // An ended thread is dropped from free_ here and stays in threads_ until the sweep below.
      if (thread->ended()) continue;  // asked to quit at unload
      thread->begin_request();
      return thread;
    }
    if (starting_stopped_) return nullptr;
    for (auto it = threads_.begin(); it != threads_.end();) {
      if ((*it)->ended()) {
        ended.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The ended threads are destroyed here, outside the lock, since their destructors may join.
  ended.clear();
  // Started outside the lock, because start blocks until the new thread has its queue.
  std::shared_ptr<CQORNetWinThread> thread = CQORNetWinThread::start(
      [this](const CQORNetWinThread* which, std::optional<std::string> late) { settled(which, std::move(late)); });
  if (!thread) return nullptr;
  thread->begin_request();
  std::lock_guard<std::mutex> hold(lock_);
  threads_.push_back(thread);
  return thread;
}

void ReplyThreads::release(const std::shared_ptr<CQORNetWinThread>& thread) {
  thread->end_request();
  std::lock_guard<std::mutex> hold(lock_);
  // An ended thread is not put back, so acquire never hands out a thread whose loop is gone.
  if (!thread->ended()) free_.push_back(thread);
}

void ReplyThreads::settled(const CQORNetWinThread* which, std::optional<std::string> late) {
  if (late) push_late_message(std::move(*late));
  std::lock_guard<std::mutex> hold(lock_);
  // A thread no longer in threads_ after end_all is not put back in free_.
  for (const auto& thread : threads_)
    if (thread.get() == which) {
      free_.push_back(thread);
      return;
    }
}

void ReplyThreads::stop_starting() {
  std::lock_guard<std::mutex> hold(lock_);
  starting_stopped_ = true;
}

void ReplyThreads::mark_threads_gone() { threads_gone_ = true; }

void ReplyThreads::end_all(bool may_join) {
  std::vector<std::shared_ptr<CQORNetWinThread>> threads;
  {
    std::lock_guard<std::mutex> hold(lock_);
    starting_stopped_ = true;
    threads = std::move(threads_);
    threads_.clear();
    free_.clear();
  }
  // Every thread is asked to quit before any is waited on, so their endings overlap.
  for (const auto& thread : threads) thread->quit();
  for (const auto& thread : threads) thread->finish(may_join);
}

ReplyThreads& reply_threads() {
  static ReplyThreads* threads = new ReplyThreads;  // lives until the library is unloaded
  return *threads;
}

}  // namespace qor::link
