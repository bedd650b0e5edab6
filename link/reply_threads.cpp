#include "link/reply_threads.h"

namespace qor::link {

std::shared_ptr<CQORNetWinThread> ReplyThreads::acquire() {
  std::vector<std::shared_ptr<CQORNetWinThread>> ended;  // joined after the lock
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (!free_.empty()) {
      std::shared_ptr<CQORNetWinThread> thread = std::move(free_.back());
      free_.pop_back();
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
  ended.clear();
  std::shared_ptr<CQORNetWinThread> thread = CQORNetWinThread::start(
      [this](platform::ThreadId id, std::optional<std::string> late, bool gone) {
        settled(id, std::move(late), gone);
      });
  if (!thread) return nullptr;
  thread->begin_request();
  std::lock_guard<std::mutex> hold(lock_);
  threads_.push_back(thread);
  return thread;
}

void ReplyThreads::release(const std::shared_ptr<CQORNetWinThread>& thread) {
  thread->end_request();
  std::lock_guard<std::mutex> hold(lock_);
  if (!thread->ended()) free_.push_back(thread);
}

void ReplyThreads::settled(platform::ThreadId id, std::optional<std::string> late, bool ended) {
  std::lock_guard<std::mutex> hold(lock_);
  if (late) late_.push_back(std::move(*late));
  if (ended) return;  // taken off the list at the next start
  for (const auto& thread : threads_)
    if (thread->id() == id) {
      free_.push_back(thread);
      return;
    }
}

std::optional<std::string> ReplyThreads::take_late_message() {
  std::lock_guard<std::mutex> hold(lock_);
  if (late_.empty()) return std::nullopt;
  std::string text = std::move(late_.front());
  late_.pop_front();
  return text;
}

void ReplyThreads::stop_starting() {
  std::lock_guard<std::mutex> hold(lock_);
  starting_stopped_ = true;
}

void ReplyThreads::mark_threads_gone() {
  std::lock_guard<std::mutex> hold(lock_);
  starting_stopped_ = true;
  threads_gone_ = true;
  free_.clear();
}

bool ReplyThreads::threads_gone() {
  std::lock_guard<std::mutex> hold(lock_);
  return threads_gone_;
}

void ReplyThreads::end_all(bool may_join) {
  std::vector<std::shared_ptr<CQORNetWinThread>> threads;
  {
    std::lock_guard<std::mutex> hold(lock_);
    starting_stopped_ = true;
    threads = std::move(threads_);
    threads_.clear();
    free_.clear();
  }
  for (const auto& thread : threads) thread->quit();
  for (const auto& thread : threads) thread->finish(may_join);
}

ReplyThreads& reply_threads() {
  static ReplyThreads* threads = new ReplyThreads;  // lives until the library is unloaded
  return *threads;
}

}  // namespace qor::link
