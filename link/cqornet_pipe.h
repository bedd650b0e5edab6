#pragma once
// The client end of the pipe protocol: one link server instance on one
// machine, reached through its answer pipe (requests and verdicts) and the
// data pipes of the hosts (delivery). The window transport derives from it
// (cqornet_win_pipe.h) and offers the same operations.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qor/qorlink.h"

namespace qor::platform {
class PipeClient;
}

namespace qor::link {

// Longest wait of a request that wants a verdict: every positive wait is
// raised to this many milliseconds.
constexpr int min_verdict_wait_ms = 3640;
// Wait of Receive when the caller gives a negative one.
constexpr int default_receive_wait_ms = 2000;
// CheckTerminal waits this long on both transports.
constexpr int check_terminal_wait_ms = 12000;

// The result of CheckTerminal when the server does not acknowledge.
constexpr int not_in_database = QorLink_NOT_IN_DATABASE;

// Set while the library unloads: a connection object destroyed then goes
// without the second's pause of a replacement, and nothing starts a thread.
extern std::atomic<bool> library_unloading;

// What one Send came to, for its caller alone: connected() tells of the
// last operation of any thread, which another thread may have changed.
struct SendResult {
  int result = 0;        // 1 a positive answer, else 0
  bool reached = false;  // the server was reached
};

// What one Receive came to, for its caller alone.
struct ReceiveResult {
  std::string text;
  bool message = false;  // a message was taken (its text may be empty)
  bool reached = false;  // the server or the pipe was reached
};

class CQORNetPipe {
 public:
  CQORNetPipe();
  // A machine of the network; an empty text keeps "." (this machine).
  explicit CQORNetPipe(const std::string& machine);
  // Hands on the messages still waiting in its data pipes (late_messages.h),
  // closes every pipe, then waits a second (so a replaced connection always
  // costs one).
  virtual ~CQORNetPipe();
  CQORNetPipe(const CQORNetPipe&) = delete;
  CQORNetPipe& operator=(const CQORNetPipe&) = delete;

  virtual const char* class_name() const { return "CQORNetPipe"; }

  // Requests: 1 accepted, 0 not.
  virtual int OpenPipe(const std::string& qualified_name);
  virtual int ClosePipe(const std::string& qualified_name);
  virtual int CreatePipe(const std::string& qualified_name);
  virtual int DestroyPipe(const std::string& qualified_name);
  // 1 when the server answers.
  virtual int CheckRivo63(const std::string& name);
  // 1 when the link server knows the terminal, not_in_database otherwise.
  virtual int CheckTerminal(int terminal);
  // Sends a request text on the answer pipe: with a positive wait it wants a
  // verdict (and waits at least min_verdict_wait_ms for it), with 0 only the
  // server's receipt. 1 for a positive answer, else 0.
  virtual int Send(const std::string& text, int wait_ms);
  // Polls the data pipe `qualified_name` for its next message and takes it:
  // the text, or "" when none came within the wait (negative: 2000 ms; 0: no
  // limit). A late message of the process is returned first, whatever pipe
  // is named.
  virtual std::string Receive(const std::string& qualified_name, int wait_ms);

  // Send and Receive with their own outcome; QorLink uses these, so that two
  // threads never decide from each other's state. Each also sets
  // connected().
  virtual SendResult SendRequest(const std::string& text, int wait_ms);
  virtual ReceiveResult ReceiveMessage(const std::string& qualified_name, int wait_ms);

  // 1 when the last operation reached the server, 0 when it did not.
  int connected() const { return connected_.load(); }

  const std::string& machine() const { return machine_; }
  const std::string& instance() const { return instance_; }
  void set_machine(const std::string& machine) { machine_ = machine; }
  void set_instance(const std::string& instance) { instance_ = instance; }

 protected:
  // The names this object's instance gives its answer pipe and the server's
  // window.
  std::string answer_pipe() const;
  std::string window_title() const;

  std::atomic<int> connected_{0};

 private:
  struct DataPipe;

  int exchange_request(const std::string& text, int wait_ms, bool& reached);
  ReceiveResult receive(const std::string& name, int wait_ms);
  std::shared_ptr<DataPipe> find_data_pipe(const std::string& name);
  std::shared_ptr<DataPipe> open_data_pipe(const std::string& name);
  bool claim(DataPipe& pipe, std::uint32_t start, std::uint32_t wait_ms);
  void release(DataPipe& pipe);
  void close_data_pipe(const std::shared_ptr<DataPipe>& pipe);
  std::optional<std::optional<std::string>> poll_and_take(const std::shared_ptr<DataPipe>& pipe, std::uint32_t start,
                                                          std::uint32_t wait_ms, bool no_limit);

  std::string machine_ = ".";
  std::string instance_;

  // One request at a time on the answer pipe: a reply belongs to the request
  // written just before it.
  std::mutex answer_lock_;
  std::unique_ptr<platform::PipeClient> answer_pipe_;

  // Opening a data pipe: one thread at a time, so that two first readers of
  // one pipe open it once.
  std::mutex open_lock_;
  // The open data pipes, each with its count of readers in progress.
  std::mutex lock_;
  std::vector<std::shared_ptr<DataPipe>> data_pipes_;
};

}  // namespace qor::link
