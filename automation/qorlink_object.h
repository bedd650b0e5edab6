#pragma once
// The QorLink automation object: three settings and one call of a QorLink
// export per method, converting wide texts to the ANSI code page and back.
// Every method returns its QorLinkError result (rc); the settings' errors
// are statuses. The COM class and the native dispatch surface both run on
// this one object.
#include <cstdint>
#include <functional>
#include <string>

#include "automation/client_binding.h"
#include "dispatch/wide_string.h"

namespace qor::automation {

using dispatch::Text;

// The object's own result codes, beside QorLink's.
enum : int32_t { kMissingDll = -100, kMissingFunction = -101, kException = -102 };

// The size of WaitData's data area; the buffer has one byte more for the NUL.
constexpr int32_t kWaitDataSize = 4096;

class QorLinkObject {
 public:
  using Ticks = std::function<uint32_t()>;

  // `ticks` is the millisecond tick counter of SendFile's time-out rule
  // (the platform's by default).
  explicit QorLinkObject(ClientBinding binding, Ticks ticks = nullptr);
  virtual ~QorLinkObject() = default;

  // Settings.
  const Text& server_name() const { return server_name_; }
  void set_server_name(const Text& value) { server_name_ = value; }
  const Text& instance() const { return instance_; }
  void set_instance(const Text& value) { instance_ = value; }
  int32_t id() const { return id_; }
  // 0 to 255; another value is refused (false) and the old one kept.
  bool set_id(int32_t value);

  // Methods: each gives rc.
  virtual int32_t check();
  int32_t open_pipe(const Text& pipe_name);
  int32_t close_pipe(const Text& pipe_name);
  // The out parameters are written only when rc > 0, and only where a
  // place is given (non-null).
  int32_t wait_data(const Text& pipe_name, int32_t* terminal, int32_t time_out, Text* cmd, Text* data);
  int32_t send_data(int32_t terminal, int32_t time_out, const Text& cmd, const Text& data);
  int32_t check_terminal(int32_t terminal);
  // Check first (through check(), which a host-facing layer may route
  // through its interface); only when that is not QorLink_OK, start_server.
  int32_t start(int32_t mode);
  int32_t start_server(int32_t mode);
  int32_t stop();
  int32_t send_file(int32_t terminal, int32_t time_out, const Text& local_file, const Text& remote_file);
  int32_t receive_file(int32_t terminal, int32_t time_out, const Text& remote_file, const Text& local_file);
  int32_t run_script(const Text& script_name, int32_t time_out, const Text& parameters);

 private:
  // Binds QorLink and checks the export a method needs; 0 when the call may go.
  template <typename Slot>
  int32_t ready(Slot ClientBinding::*slot);
  // The link server's two-letter commands, sent through QORLink_SendData.
  int32_t send_command(int32_t terminal, int32_t time_out, const char* command, const Text& first,
                       const Text& second);
  template <typename Call>
  int32_t guarded(Call call);

  ClientBinding binding_;
  Ticks ticks_;
  Text server_name_ = u".";
  Text instance_ = u"QORLINK";
  int32_t id_ = 99;
};

}  // namespace qor::automation
