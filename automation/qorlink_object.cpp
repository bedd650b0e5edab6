#include "automation/qorlink_object.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

namespace qor::automation {

namespace {

// A setting or argument in the ANSI code page; a null text stays null.
class Ansi {
 public:
  explicit Ansi(const Text& text) {
    if (text) value_ = platform::to_ansi(*text);
  }
  const char* get() const { return value_ ? value_->c_str() : nullptr; }
  // Bytes up to the first NUL, as QorLink takes the data.
  int32_t length() const { return value_ ? static_cast<int32_t>(std::strlen(value_->c_str())) : 0; }
  const std::optional<std::string>& value() const { return value_; }

 private:
  std::optional<std::string> value_;
};

// The longest type QorLink writes back into WaitData's type buffer, with its
// NUL (qor/qorlink.h: 64 bytes).
constexpr std::size_t kLongestType = 64;

}  // namespace

QorLinkObject::QorLinkObject(ClientBinding binding, Ticks ticks)
    : binding_(std::move(binding)), ticks_(std::move(ticks)) {
  if (!ticks_) ticks_ = [] { return platform::tick_ms(); };
}

bool QorLinkObject::set_id(int32_t value) {
  if (value < 0 || value > 255) return false;
  id_ = value;
  return true;
}

template <typename Slot>
int32_t QorLinkObject::ready(Slot ClientBinding::*slot) {
  if (!binding_.bind()) return kMissingDll;
  return binding_.*slot ? 0 : kMissingFunction;
}

// Any exception on the way (binding, conversion, the call itself) is the
// object's own result, never an error of the host's call.
template <typename Call>
int32_t QorLinkObject::guarded(Call call) {
  try {
    return call();
  } catch (...) {
    return kException;
  }
}

int32_t QorLinkObject::check() {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::check)) return rc;
    return binding_.check(Ansi(server_name_).get(), Ansi(instance_).get());
  });
}

int32_t QorLinkObject::open_pipe(const Text& pipe_name) {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::open_pipe)) return rc;
    return binding_.open_pipe(Ansi(server_name_).get(), Ansi(instance_).get(), Ansi(pipe_name).get());
  });
}

int32_t QorLinkObject::close_pipe(const Text& pipe_name) {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::close_pipe)) return rc;
    return binding_.close_pipe(Ansi(server_name_).get(), Ansi(instance_).get(), Ansi(pipe_name).get());
  });
}

int32_t QorLinkObject::wait_data(const Text& pipe_name, int32_t* terminal, int32_t time_out, Text* cmd,
                                 Text* data) {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::wait_data)) return rc;
    Ansi pipe(pipe_name);
    // The pipe name goes in, the type of the message comes back: room for
    // either, whatever their lengths.
    const std::size_t pipe_bytes = pipe.value() ? pipe.value()->size() : 0;
    std::vector<char> command(std::max({pipe_bytes + 2, std::size_t{4}, kLongestType}), '\0');
    if (pipe.value()) std::memcpy(command.data(), pipe.value()->data(), pipe_bytes);
    std::vector<char> area(kWaitDataSize + 1, '\0');
    int32_t received_terminal = 0;
    int32_t rc = binding_.wait_data(Ansi(server_name_).get(), Ansi(instance_).get(), &received_terminal, time_out,
                                    command.data(), area.data(), kWaitDataSize);
    if (rc <= 0) return rc;
    if (terminal) *terminal = received_terminal;
    if (cmd) {
      command[2] = '\0';
      *cmd = platform::to_wide(std::string(command.data()));
    }
    if (data) {
      const std::size_t n = static_cast<std::size_t>(std::min(rc, kWaitDataSize));
      *data = platform::to_wide(std::string(area.data(), strnlen(area.data(), n)));
    }
    return rc;
  });
}

int32_t QorLinkObject::send_data(int32_t terminal, int32_t time_out, const Text& cmd, const Text& data) {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::send_data)) return rc;
    Ansi text(data);
    return binding_.send_data(Ansi(server_name_).get(), Ansi(instance_).get(), terminal, time_out, Ansi(cmd).get(),
                              text.get(), text.length());
  });
}

int32_t QorLinkObject::check_terminal(int32_t terminal) {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::check_terminal)) return rc;
    return binding_.check_terminal(Ansi(server_name_).get(), Ansi(instance_).get(), terminal, 3);
  });
}

int32_t QorLinkObject::start(int32_t mode) {
  return guarded([&] {
    // Through the object's own (overridable) Check, as a host would ask.
    if (check() == QorLink_OK) return static_cast<int32_t>(QorLink_OK);
    return start_server(mode);
  });
}

int32_t QorLinkObject::start_server(int32_t mode) {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::start)) return rc;
    return binding_.start(Ansi(server_name_).get(), Ansi(instance_).get(), mode);
  });
}

int32_t QorLinkObject::stop() {
  return guarded([&] {
    if (int32_t rc = ready(&ClientBinding::send_data)) return rc;
    binding_.send_data(Ansi(server_name_).get(), Ansi(instance_).get(), id_, 1000, "QX", "1", 1);
    return static_cast<int32_t>(QorLink_OK);
  });
}

int32_t QorLinkObject::send_command(int32_t terminal, int32_t time_out, const char* command, const Text& first,
                                    const Text& second) {
  if (int32_t rc = ready(&ClientBinding::send_data)) return rc;
  // Each text up to its first NUL, joined by one "|", in a buffer of exactly
  // the size needed whatever the code page made of them.
  Ansi a(first), b(second);
  std::string joined = std::string(a.get() ? a.get() : "") + "|" + (b.get() ? b.get() : "");
  return binding_.send_data(Ansi(server_name_).get(), Ansi(instance_).get(), terminal, time_out, command,
                            joined.c_str(), static_cast<int32_t>(joined.size()));
}

int32_t QorLinkObject::send_file(int32_t terminal, int32_t time_out, const Text& local_file,
                                 const Text& remote_file) {
  return guarded([&] {
    // A missing QorLink is told as such, never as a time-out.
    if (int32_t rc = ready(&ClientBinding::send_data)) return rc;
    const uint32_t before = ticks_();
    int32_t rc = send_command(terminal, time_out, "TF", local_file, remote_file);
    const uint32_t elapsed = ticks_() - before;  // unsigned: right across the counter's wrap
    if (rc < 0 && time_out != 0 && elapsed >= static_cast<uint32_t>(time_out)) rc = QorLink_TIMEOUT;
    return rc;
  });
}

int32_t QorLinkObject::receive_file(int32_t terminal, int32_t time_out, const Text& remote_file,
                                    const Text& local_file) {
  return guarded([&] { return send_command(terminal, time_out, "FR", remote_file, local_file); });
}

int32_t QorLinkObject::run_script(const Text& script_name, int32_t time_out, const Text& parameters) {
  return guarded([&] { return send_command(id_, time_out, "RS", script_name, parameters); });
}

}  // namespace qor::automation
