#pragma once
// Native only: a pseudo-terminal whose master end a test holds, playing the
// device at the far end of a terminal line; the code under test opens the
// slave end by its name, as it would a USB serial line.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qor::test {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) == 0) slave_name_ = name;
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool made() const { return !slave_name_.empty(); }
  // "/dev/pts/3"
  const std::string& slave_name() const { return slave_name_; }

  bool Send(const std::string& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // What arrived within `wait_ms` ("" when nothing did; the master reads
  // nothing while no one holds the slave end open).
  std::string Receive(std::uint32_t wait_ms) {
    pollfd readable{master_, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(wait_ms)) <= 0 || !(readable.revents & POLLIN)) return "";
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

 private:
  int master_ = -1;
  std::string slave_name_;
};

}  // namespace qor::test
