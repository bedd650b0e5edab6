#pragma once
// What the threads serving an endpoint's pipe say to their clients, one
// class per kind of endpoint:
//
//   CNamedPipeThread  data endpoint: ENQ delivers the oldest pending message
//                     and reads one reply as its receipt
//   CAnswerThread     answer endpoint: requests for the link server, with a
//                     SYN reply carrying the verdict
//   CServiceThread    monitor endpoint: ENQ or SYN polls for monitor messages
//
// EndpointThreads (endpoint_threads.h) runs each object on a thread of its
// own: it makes the pipe instance, waits for the client, and hands the
// connected instance to Serve. The threads reach their endpoint only
// through its queue operations: TakeNextPending, CompleteMessage and
// RequeueMessage (deliveries), PostRequest (requests) and set_monitorState.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/protocol.h"
#include "pipehost/tcpip_message.h"
#include "platform/named_pipe.h"

namespace qor::pipehost {

class CNamedPipeCommand;

class CNamedPipeThread {
 public:
  // The instance limit of every pipe name the plug-in serves.
  static constexpr int max_instances = 100;

  CNamedPipeThread(CNamedPipeCommand& endpoint, std::string pipeName);
  virtual ~CNamedPipeThread();
  CNamedPipeThread(const CNamedPipeThread&) = delete;
  CNamedPipeThread& operator=(const CNamedPipeThread&) = delete;

  const std::string& pipeName() const { return pipeName_; }

  // Serves the client connected to `pipe` until the connection ends or the
  // thread is stopped.
  void Serve(platform::PipeServer& pipe);

  // A new object of the same class for the same pipe and endpoint, to
  // listen in this one's place.
  virtual std::unique_ptr<CNamedPipeThread> MakeSuccessor();

  // Clears the running flag: the serving loop ends at its next look. A
  // blocked pipe call is released by cancelling the instance.
  void Stop() { running_.store(false, std::memory_order_release); }
  bool running() const { return running_.load(std::memory_order_acquire); }

 protected:
  // Zeroes the buffer and reads one message into it, to be used as a
  // NUL-terminated text. False when the read failed or the message is
  // longer than max_message_length.
  bool ReadMessage();
  // The first byte of the message last read.
  unsigned char type_byte() const { return static_cast<unsigned char>(buffer_[0]); }
  // The message last read as text: up to its first NUL.
  std::string text() const { return std::string(buffer_); }

  // Writes the wire form of `m` as one message; with `awaitReply`, then
  // reads one message, which must hold at least one byte. Its content is
  // not looked at.
  bool WriteMessage(const CTcpipMessage& m, bool awaitReply);
  bool WriteBytes(const char* data, std::size_t size);

  CNamedPipeCommand& endpoint() { return endpoint_; }

  // The serving loop of the class, once a client is connected.
  virtual void ServeLoop();

 private:
  // ENQ on a data pipe; false when the connection is to end.
  bool DeliverNext();

  CNamedPipeCommand& endpoint_;
  const std::string pipeName_;
  std::atomic<bool> running_{true};
  platform::PipeServer* pipe_ = nullptr;  // the connected instance, during Serve

  char buffer_[link::message_buffer_size];
  std::size_t count_ = 0;
};

class CAnswerThread final : public CNamedPipeThread {
 public:
  // How long a SYN request waits for its verdict, and how often it looks.
  static constexpr std::uint32_t verdict_wait_ms = 5000;
  static constexpr std::uint32_t verdict_poll_ms = 10;

  using CNamedPipeThread::CNamedPipeThread;

  std::unique_ptr<CNamedPipeThread> MakeSuccessor() override;

 protected:
  void ServeLoop() override;
};

class CServiceThread final : public CNamedPipeThread {
 public:
  using CNamedPipeThread::CNamedPipeThread;

  std::unique_ptr<CNamedPipeThread> MakeSuccessor() override;

 protected:
  void ServeLoop() override;
};

}  // namespace qor::pipehost
