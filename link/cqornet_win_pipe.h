#pragma once
// The window transport: requests go to the server's message window as
// request blocks (a synchronous copy-data message), and the answers come
// back as thread messages to a reply thread. This machine only.
//
// Every request in flight has a reply thread of its own (reply_threads.h),
// so an answer can only ever reach the request that caused it: threads may
// share one object, and a verdict or message that comes late never becomes
// another request's.
#include <string>

#include "link/cqornet_pipe.h"
#include "platform/message.h"

namespace qor::link {

// The root of a window's parent chain: requests go to the top-level window
// that holds the server's window.
platform::WindowHandle root_window(platform::WindowHandle window);

// Wait of Transact when the caller gives a negative one.
constexpr int default_transact_wait_ms = 30000;

// How long a request whose answer the server gives during the hand-over
// (a read request, or a request that wants only the receipt) still waits
// for it once its own wait has passed. PipeHost posts those answers before
// the hand-over returns, so the answer is already queued to the reply thread
// and only has to be taken: the request waits for it rather than leave it to
// come "late". Only a broken server lets this safety limit run out.
constexpr std::uint32_t answer_in_hand_over_limit_ms = 5000;

class CQORNetWinPipe : public CQORNetPipe {
 public:
  CQORNetWinPipe() = default;
  ~CQORNetWinPipe() override;

  const char* class_name() const override { return "CQORNetWinPipe"; }

  int OpenPipe(const std::string& qualified_name) override;
  int ClosePipe(const std::string& qualified_name) override;
  int CreatePipe(const std::string& qualified_name) override;
  int DestroyPipe(const std::string& qualified_name) override;
  int CheckRivo63(const std::string& name) override;
  int CheckTerminal(int terminal) override;
  // A request text; with a positive wait it wants the link server's verdict,
  // with 0 only the server's receipt.
  int Send(const std::string& text, int wait_ms) override;
  SendResult SendRequest(const std::string& text, int wait_ms) override;
  // A message of the data pipe `qualified_name`. A message that came after
  // an earlier Receive of the process gave up is returned first, whatever
  // pipe is named.
  std::string Receive(const std::string& qualified_name, int wait_ms) override;
  ReceiveResult ReceiveMessage(const std::string& qualified_name, int wait_ms) override;

  // Hands one request block to the server window and waits for the answer:
  // without `read_data` the verdict's text ("ACK", "NACK", "BUSY",
  // "REJECT", "TIMEOUT"; "" when the server cannot be reached), with it
  // the message text ("" when none came).
  std::string Transact(const std::string& name, const std::string& text, int wait_ms, bool read_data);

 private:
  struct Exchange {
    std::string text;
    bool message = false;
    bool reached = false;
  };
  Exchange exchange(const std::string& name, const std::string& text, int wait_ms, bool read_data);
  int request(const std::string& name, const char* word, int wait_ms);
};

}  // namespace qor::link
