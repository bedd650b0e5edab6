#pragma once
// A reply thread of the window transport: a thread with a message queue that
// the server posts verdicts and data chunks to. The thread id sent with a
// request block is the only thing that ties an answer to its request, so a
// reply thread serves one request at a time (reply_threads.h hands them
// out): it records that request's verdict and the text assembled from its
// chunks, and the requesting thread polls the record.
//
// A request whose caller stopped waiting before its verdict leaves the
// thread "owed": the thread settles the answer itself when it comes (a read
// request's message is handed on as a late message, any other verdict is
// dropped) and reports itself free again. An owed thread never ends while
// the library is loaded, however long its answer takes: the server may still
// post to its id, and were the thread gone, the system could give that id to
// a new thread whose request would take the stale answer for its own.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/message.h"

namespace qor::link {

// The reply states: 0 none yet, else the verdict byte received.
constexpr int reply_none = 0;
constexpr int reply_ack = 6;
constexpr int reply_reject = 7;
constexpr int reply_busy = 8;
constexpr int reply_timeout = 9;
constexpr int reply_nak = 21;

class CQORNetWinThread {
 public:
  // Called on the reply thread when an owed request was settled, with the
  // thread object (to tell which, never to use: it compares only) and `late`,
  // the message of a read request that came after its caller gave up.
  using Settled = std::function<void(const CQORNetWinThread* thread, std::optional<std::string> late)>;

  // Starts the thread and waits until its queue exists; null when it cannot.
  static std::shared_ptr<CQORNetWinThread> start(Settled settled);
  // Joins the thread if it is still joinable (see let_go).
  ~CQORNetWinThread();
  CQORNetWinThread(const CQORNetWinThread&) = delete;
  CQORNetWinThread& operator=(const CQORNetWinThread&) = delete;

  const char* class_name() const { return "CQORNetWinThread"; }

  // The thread id the server posts to.
  platform::ThreadId id() const { return id_; }

  // Empties the record for a new request (or a new hand-over of a read).
  void begin_request();
  // The request got its verdict: the thread is free.
  void end_request();
  int reply_state() const;
  std::string received_text() const;
  // The caller stops waiting for the request's verdict. False when the
  // verdict came meanwhile (the caller takes it as if in time); true when
  // the thread is now owed and settles the answer itself.
  bool give_up(bool read_request);

  // Handles one thread message as the thread's loop does (the map of verdict
  // messages and data chunks); false for other numbers.
  bool handle(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam);

  // True once the thread's loop has ended.
  bool ended() const { return record_->ended.load(); }
  // Asks the loop to end.
  void quit();
  // Waits for the thread to end; with `may_join` false (a library unloads
  // under the loader lock, where no thread can finish ending) it waits only
  // until its loop has ended, at most about a second, and lets it go.
  void finish(bool may_join);

 private:
  enum class Use { idle, waiting, owed_read, owed_request };

  // What the thread writes: shared with it, so a thread that is let go at
  // unload never writes into freed memory.
  struct Record {
    mutable std::mutex lock;
    int state = reply_none;
    std::string text;
    Use use = Use::idle;
    platform::ThreadId id = 0;
    const CQORNetWinThread* owner = nullptr;
    Settled settled;
    std::atomic<bool> ended{false};

    bool handle(std::uint32_t message, std::uint32_t wparam, std::uint32_t lparam);
  };

  CQORNetWinThread() = default;
  static void run(Record& record);

  std::shared_ptr<Record> record_ = std::make_shared<Record>();
  std::thread thread_;
  platform::ThreadId id_ = 0;
};

}  // namespace qor::link
