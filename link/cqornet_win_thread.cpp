/*
 * Runs one reply thread that owns a message queue and feeds each verdict or data-chunk message
 * into a Record shared by the thread and the owning object. start launches the thread and blocks
 * until it has tried to create its queue and has published its id, returning null if either fails.
 * The requesting side moves the record through begin_request, then reply_state and received_text,
 * then end_request or give_up, all under the record's mutex. On the thread, the loop calls
 * Record::handle, which settles an owed request itself and then calls the settled callback.
 */
#include "link/cqornet_win_thread.h"

#include "link/chunks.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/thread_queue.h"

namespace qor::link {

std::shared_ptr<CQORNetWinThread> CQORNetWinThread::start(Settled settled) {
  std::shared_ptr<CQORNetWinThread> thread(new CQORNetWinThread);
  auto ready = std::make_shared<platform::Event>(true);
  auto queued = std::make_shared<std::atomic<bool>>(false);
  // The lambda keeps its own shared_ptr to the record, so a detached thread still writes into live
  // memory after this object is gone.
  std::shared_ptr<Record> record = thread->record_;
  record->settled = std::move(settled);
  record->owner = thread.get();
  try {
    thread->thread_ = std::thread([record, ready, queued]() {
      bool ok = platform::create_thread_queue();
      {
        std::lock_guard<std::mutex> hold(record->lock);
        record->id = platform::current_thread_id();
      }
      queued->store(ok);
      ready->set();
      // Only a thread with a queue runs the loop; either way it sets ended, which quit checks and
      // finish polls.
      if (ok) run(*record);
      record->ended = true;
    });
  } catch (...) {
    // std::thread throws when no thread can be created; nothing runs then, so nothing needs
    // joining.
    return nullptr;
  }
  ready->wait(platform::wait_forever);
  {
    std::lock_guard<std::mutex> hold(record->lock);
    thread->id_ = record->id;
  }
  // A thread without a queue has already left its body or is about to, so this join returns
  // promptly.
  if (!queued->load()) {
    thread->thread_.join();
    return nullptr;
  }
  return thread;
}

CQORNetWinThread::~CQORNetWinThread() {
  if (thread_.joinable()) {
    quit();
    thread_.join();
  }
}

void CQORNetWinThread::quit() {
  if (!ended()) platform::post_thread_message(id_, platform::msg_quit, 0, 0);
}

void CQORNetWinThread::finish(bool may_join) {
  if (!thread_.joinable()) return;
  if (may_join) {
    thread_.join();
    return;
  }
  // The loop ends as soon as it takes the quit message.
  for (int i = 0; i < 100 && !ended(); ++i) platform::sleep_ms(10);
  // After about a second (100 tries of 10 ms) the thread is detached whether or not its loop
  // ended.
  thread_.detach();
}

void CQORNetWinThread::run(Record& record) {
  platform::Message message;
  for (;;) {
    platform::wait_message(platform::wait_forever);
    while (platform::peek_message(message, true)) {
      if (message.id == platform::msg_quit) return;
      // Messages addressed to a window are removed from the queue but never reach the record.
      if (message.window == platform::no_window) record.handle(message.id, message.wparam, message.lparam);
    }
  }
}

bool CQORNetWinThread::Record::handle(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) {
  std::optional<std::string> late;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (message == MSG_DATA_CHUNK) {
      // Chunks that arrive while idle belong to no request and are discarded.
      if (use != Use::idle) append_chunk(text, Chunk{wparam, lparam});
      return true;
    }
    Verdict verdict;
    // Numbers that are neither a chunk nor a verdict return false, so the caller knows they were
    // not taken.
    if (!verdict_of_message(message, verdict)) return false;
    if (use == Use::idle) return true;  // no request is in flight: nothing to settle
    // Set after every chunk of the message was appended: the text is whole
    // whenever the state reads ACK.
    state = static_cast<int>(verdict);
    if (use == Use::waiting) return true;
    // Only an owed read whose verdict is ACK passes its text on; any other owed verdict settles
    // with nullopt.
    if (use == Use::owed_read && verdict == Verdict::ack) late = std::move(text);
    state = reply_none;
    text.clear();
    use = Use::idle;
  }
  // The callback runs after the record's mutex is released.
  if (settled) settled(owner, std::move(late));
  return true;
}

bool CQORNetWinThread::handle(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam) {
  return record_->handle(message, wparam, lparam);
}

void CQORNetWinThread::begin_request() {
  std::lock_guard<std::mutex> hold(record_->lock);
  record_->state = reply_none;
  record_->text.clear();
  record_->use = Use::waiting;
}

int CQORNetWinThread::reply_state() const {
  std::lock_guard<std::mutex> hold(record_->lock);
  return record_->state;
}

std::string CQORNetWinThread::received_text() const {
  std::lock_guard<std::mutex> hold(record_->lock);
  return record_->text;
}

void CQORNetWinThread::end_request() {
  std::lock_guard<std::mutex> hold(record_->lock);
  record_->state = reply_none;
  record_->text.clear();
  record_->use = Use::idle;
}

bool CQORNetWinThread::give_up(bool read_request) {
  std::lock_guard<std::mutex> hold(record_->lock);
  // State is set under this same mutex, so either the verdict came first and the caller takes it,
  // or handle will find the thread owed and settle it.
  if (record_->state != reply_none) return false;
  record_->use = read_request ? Use::owed_read : Use::owed_request;
  return true;
}

}  // namespace qor::link
