// Native windows. A window is a listening SOCK_SEQPACKET socket at
// <runtime>/windows/<handle>.sock with <handle>.info beside it (owner
// process, thread, start time, title). Sent messages arrive as connections
// that the owner thread serves from its pump; posted messages travel through
// the owner thread's queue. See docs/native-mapping.md, "Thread queues and
// windows".
#include "platform/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "platform/clock.h"
#include "platform/posix/message_state.h"
#include "platform/posix/runtime_dir.h"
#include "platform/process.h"
#include "platform/thread_queue.h"

namespace qor::platform {

namespace posix {

// One window is shared by the registry, the owner thread's queue and each SentRequest addressed to
// it. destroy sets alive to false, and that stops further clean-up and any further answers.
struct Window {
  WindowHandle handle = no_window;
  ThreadId owner = 0;
  std::string title;
  WindowHandler handler;
  // These ids may arrive with a data block from this process. msg_copydata is accepted without
  // being listed.
  std::vector<std::uint32_t> data_messages;
  // Becomes -1 once the window is destroyed.
  int listen_fd = -1;
  std::string sock_path, info_path;
  bool alive = true;  // owner thread only
};

// One send being read by the owner thread.
struct SentRequest {
  // The accepted connection, non-blocking. It becomes -1 once the request is answered or dropped,
  // and serve_ready_sends then skips it.
  int fd = -1;
  std::shared_ptr<Window> window;
  // Read from SO_PEERCRED. It stays 0 when the credentials cannot be read, so admissible refuses
  // data messages that need the sender to be this process.
  std::uint32_t peer_pid = 0;
  // have_header turns true once the 24-byte header is in, and got counts the data bytes so far.
  // Together they let reading resume across pump calls.
  bool have_header = false;
  std::uint32_t kind = 0, id = 0, wparam = 0, lparam = 0;
  std::vector<unsigned char> data;
  std::size_t got = 0;
};

}  // namespace posix

using posix::SentRequest;
using posix::ThreadQueue;
using posix::Window;

namespace {

// Request: a 24-byte header packet (kind, id, wparam, lparam or tag, size,
// 0), then `size` data bytes in packets of at most 64 KiB. Reply: one 4-byte
// packet with the result; a closed connection without it means failure.
constexpr std::uint32_t kind_plain = 1;
constexpr std::uint32_t kind_data = 2;
constexpr std::size_t header_size = 24;
constexpr std::size_t chunk_size = 64 * 1024;
// Largest data block (16 MiB). It is checked both before sending and when a header is read.
constexpr std::uint32_t max_block = 16 * 1024 * 1024;
constexpr WindowHandle desktop_handle = 1;  // process field 0: never a window of ours
// set_timer clamps periods into this range. The upper bound keeps due - now meaningful in the
// signed 32-bit comparisons of the timer code.
constexpr std::uint32_t min_timer_ms = 10;
constexpr std::uint32_t max_timer_ms = 0x7FFFFFFF;

// Maps every window of this process by handle for find_local on any thread. It is guarded by
// `lock` and allocated once, never freed.
struct WindowRegistry {
  std::mutex lock;
  std::map<WindowHandle, std::shared_ptr<Window>> windows;
};

WindowRegistry& registry() {
  static WindowRegistry* r = new WindowRegistry;
  return *r;
}

std::shared_ptr<Window> find_local(WindowHandle handle) {
  WindowRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.windows.find(handle);
  return it == r.windows.end() ? nullptr : it->second;
}

// Handles: the process id in the high half, a per-process sequence from a
// random start in the low half, so that a reused process id does not bring
// back the handles of the ended process.
WindowHandle next_handle() {
  // Seeded once from random_device. The atomic increment gives threads that create windows at the
  // same moment distinct values, and zero is skipped. Example: pid 1234 with sequence 7 gives
  // 0x000004D200000007.
  static std::atomic<std::uint32_t> sequence{std::random_device{}()};
  std::uint32_t low;
  do low = ++sequence;
  while (low == 0);
  return (static_cast<WindowHandle>(current_process_id()) << 32) | low;
}

std::string hex_name(WindowHandle handle) {
  char text[17];
  // Always 16 zero-padded lowercase hex digits, for example 000004d200000007. find_window relies
  // on that exact length.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(handle));
  return text;
}

const std::string& windows_dir() {
  static const std::string& dir = *new std::string(posix::runtime_subdir("windows"));  // never destroyed
  return dir;
}

// Refuses a path that does not fit sun_path together with its terminating NUL; the copy includes
// the NUL.
bool make_address(const std::string& path, sockaddr_un& addr) {
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Windows compares titles without regard to case in the ANSI code page;
// ours is Windows-1252.
unsigned char fold(unsigned char c) {
  // ASCII a to z and bytes 0xE0 to 0xFE other than 0xF7 move down by 32. The switch maps four more
  // bytes one by one, and every other byte stays as it is.
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

// Compares byte by byte after folding. Folding never changes length, so unequal sizes never match.
bool same_title(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The contents of a window's .info file. `start` is the owner's process start time, so a reused
// pid is not taken for the owner. `created`, in nanoseconds, orders windows of one title in
// find_window.
struct Info {
  std::uint32_t pid = 0;
  ThreadId tid = 0;
  std::uint64_t start = 0;
  std::uint64_t created = 0;
  std::string title;
};

// Writes one "key value" line each for pid, tid, start and created, then "title " followed by the
// title with no trailing newline, so the title runs to the end of the file.
std::string info_text(const Info& info) {
  std::ostringstream out;
  out << "pid " << info.pid << "\ntid " << info.tid << "\nstart " << info.start << "\ncreated " << info.created
      << "\ntitle " << info.title;
  return out.str();
}

// Parses the fixed order that info_text writes; a missing or reordered key fails. strtoull stops
// at the newline, and a non-numeric value reads as 0.
bool read_info(const std::string& path, Info& info) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = 0;
  auto number = [&](const char* key, std::uint64_t& value) {
    std::string prefix = std::string(key) + " ";
    if (text.compare(at, prefix.size(), prefix) != 0) return false;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    value = std::strtoull(text.c_str() + at + prefix.size(), nullptr, 10);
    at = end + 1;
    return true;
  };
  std::uint64_t pid = 0, tid = 0;
  if (!number("pid", pid) || !number("tid", tid) || !number("start", info.start) || !number("created", info.created))
    return false;
  // Everything after "title " is the title, newlines included.
  if (text.compare(at, 6, "title ") != 0) return false;
  info.pid = static_cast<std::uint32_t>(pid);
  info.tid = static_cast<ThreadId>(tid);
  info.title = text.substr(at + 6);
  return true;
}

bool write_info(const std::string& dir, const std::string& name, const std::string& path, const Info& info) {
  // Written beside and renamed into place: a reader sees all of it or nothing.
  std::string temp = dir + "/." + name + ".tmp";
  // Mode 0644 lets other users' programs read the record. fchmod sets it again exactly, past the
  // umask.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string text = info_text(info);
  // A short write counts as failure, and the temporary file is then removed.
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  fchmod(fd, 0644);
  close(fd);
  // rename replaces any existing target in one step within the same folder.
  if (ok && rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

// A pid of 0 never counts as alive. When /proc gives a start time, it must match the recorded one.
// For example, a recorded start of 5000 against a current 7000 means the pid was reused, so the
// window reads as dead.
bool owner_alive(const Info& info) {
  if (info.pid == 0) return false;
  std::uint64_t start = posix::process_start_time(info.pid);
  if (start != 0) return start == info.start;
  // Without a readable /proc entry only the process id can be tested.
  return kill(static_cast<pid_t>(info.pid), 0) == 0 || errno == EPERM;
}

std::string info_path_of(WindowHandle handle) { return windows_dir() + "/" + hex_name(handle) + ".info"; }
std::string sock_path_of(WindowHandle handle) { return windows_dir() + "/" + hex_name(handle) + ".sock"; }

// The record of a live window of any process.
bool live_info(WindowHandle handle, Info& info) {
  // no_window and the desktop have no record, so they never count as live windows of a process.
  if (handle == no_window || handle == desktop_handle) return false;
  return read_info(info_path_of(handle), info) && owner_alive(info);
}

bool forwarded(std::uint32_t id) {
  // Only these ids reach the handler: close, quit, copy-data, timer and every id from 0x0400 up.
  // Any other id gets the default processing.
  return id == msg_close || id == msg_quit || id == msg_copydata || id == msg_timer || id >= 0x0400;
}

bool lists(const Window& window, std::uint32_t id) {
  return std::find(window.data_messages.begin(), window.data_messages.end(), id) != window.data_messages.end();
}

// A connection closed without a reply tells the sender the send failed. Setting fd to -1 keeps it
// from being closed twice.
void close_request(SentRequest& request) {
  if (request.fd >= 0) close(request.fd);
  request.fd = -1;
}

void remove_request(ThreadQueue& queue, const std::shared_ptr<SentRequest>& request) {
  auto it = std::find(queue.requests.begin(), queue.requests.end(), request);
  if (it != queue.requests.end()) queue.requests.erase(it);
}

// Runs at most once per window, guarded by alive. It removes the record, the listening socket and
// its file, the registry entry, the window's place in the queue, its timers and its pending posts,
// and then closes the requests waiting on it. Posts still in transit are dropped later by
// accept_arrival, because owns_window no longer finds the window.
void destroy(ThreadQueue& queue, const std::shared_ptr<Window>& window) {
  if (!window->alive) return;
  window->alive = false;
  // The record first, so that nobody finds a window that refuses them.
  unlink(window->info_path.c_str());
  close(window->listen_fd);
  unlink(window->sock_path.c_str());
  window->listen_fd = -1;
  {
    WindowRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.windows.erase(window->handle);
  }
  // The window is removed by identity, not by handle.
  queue.windows.erase(std::remove(queue.windows.begin(), queue.windows.end(), window), queue.windows.end());
  queue.timers.erase(std::remove_if(queue.timers.begin(), queue.timers.end(),
                                    [&](const posix::Timer& t) { return t.window == window->handle; }),
                     queue.timers.end());
  queue.pending.erase(std::remove_if(queue.pending.begin(), queue.pending.end(),
                                     [&](const Message& m) { return m.window == window->handle; }),
                      queue.pending.end());
  // Senders still waiting for this window fail.
  for (auto it = queue.requests.begin(); it != queue.requests.end();) {
    // Closing the connection unanswered makes that sender's send_request return no result.
    if ((*it)->window == window) {
      close_request(**it);
      it = queue.requests.erase(it);
    } else {
      ++it;
    }
  }
}

// Calls the handler on the owner thread, with the default processing.
std::uint32_t invoke(const std::shared_ptr<Window>& window, const WindowMessage& message) {
  // An empty result from the handler, or an id that is not forwarded, falls back to the default
  // processing. There msg_close destroys the window, and the answer is 0. For example, a handler
  // that returns nothing for msg_close lets the window be destroyed; returning 0 keeps it.
  HandlerResult result;
  if (forwarded(message.id) && window->handler) result = window->handler(window->handle, message);
  if (result) return *result;
  if (message.id == msg_close) {
    // invoke runs on the owner thread, so own_queue(false) finds the queue that create_window
    // made.
    if (ThreadQueue* queue = posix::own_queue(false)) destroy(*queue, window);
  }
  return 0;
}

enum class ReadState { incomplete, complete, broken };

// Non-blocking and resumable: incomplete means try again when the descriptor is readable, and
// broken means the request is dropped. MSG_TRUNC makes recv report a packet's full length, so a
// header packet of any other size fails the test for 24.
ReadState read_request(SentRequest& request) {
  if (!request.have_header) {
    unsigned char header[header_size];
    ssize_t n = recv(request.fd, header, sizeof header, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadState::incomplete;
    // A count of 0 means the sender closed before sending the header.
    if (n != static_cast<ssize_t>(header_size)) return ReadState::broken;
    request.kind = posix::get_u32(header);
    request.id = posix::get_u32(header + 4);
    request.wparam = posix::get_u32(header + 8);
    request.lparam = posix::get_u32(header + 12);
    std::uint32_t size = posix::get_u32(header + 16);
    if (request.kind != kind_plain && request.kind != kind_data) return ReadState::broken;
    // A plain request carries no data. A block above max_block is refused before anything is
    // allocated for it.
    if (size > max_block || (request.kind == kind_plain && size != 0)) return ReadState::broken;
    request.data.resize(size);
    request.have_header = true;
  }
  while (request.got < request.data.size()) {
    std::size_t left = request.data.size() - request.got;
    // The sender sends packets of at most chunk_size. With MSG_TRUNC, a packet longer than what is
    // still missing shows up as n > left and breaks the request, as does an end of stream (0).
    ssize_t n = recv(request.fd, request.data.data() + request.got, left, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadState::incomplete;
    if (n <= 0 || static_cast<std::size_t>(n) > left) return ReadState::broken;
    request.got += static_cast<std::size_t>(n);
  }
  return ReadState::complete;
}

// Whether the request may reach the handler at all: data messages other than
// copy-data only from this process, and only numbers the window lists.
bool admissible(const SentRequest& request) {
  // Copy-data must arrive as a data request, and any process may send it. Any other data id needs
  // the sender to be this process and the window to list the id. For example, a listed id sent
  // with data from another process is refused.
  if (request.kind == kind_plain) return request.id != msg_copydata;
  if (request.id == msg_copydata) return true;
  return request.peer_pid == current_process_id() && lists(*request.window, request.id);
}

void answer(const std::shared_ptr<SentRequest>& request) {
  WindowMessage message;
  message.id = request->id;
  message.wparam = request->wparam;
  message.lparam = request->lparam;
  if (request->kind == kind_data) {
    message.has_data = true;
    // The data points into request->data, which the shared_ptr keeps alive for the handler call.
    message.data = request->data.data();
    message.size = static_cast<std::uint32_t>(request->data.size());
  }
  std::uint32_t result = invoke(request->window, message);
  unsigned char reply[4];
  posix::put_u32(reply, result);
  // The sender may have gone meanwhile; nothing is left to do then.
  send(request->fd, reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
  close_request(*request);
}

// Returns the pid recorded when the peer connected, or 0 when it cannot be read.
std::uint32_t peer_pid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return static_cast<std::uint32_t>(cred.pid);
}

// Only the owner thread acts on a window directly. Other threads and processes reach it through
// its socket.
std::shared_ptr<Window> own_window(WindowHandle handle) {
  auto window = find_local(handle);
  if (!window || window->owner != current_thread_id() || !window->alive) return nullptr;
  return window;
}

// A send through the window's socket; the calling thread's windows are
// served while it waits.
// `limit_ms` bounds the whole exchange (wait_forever: no limit).
std::optional<std::uint32_t> send_request(WindowHandle handle, std::uint32_t kind, std::uint32_t id,
                                          std::uint32_t wparam, std::uint32_t lparam, const void* data,
                                          std::uint32_t size, std::uint32_t limit_ms = wait_forever) {
  // `start` is taken first, so the limit also covers connecting and the path checks.
  std::uint32_t start = tick_ms();
  if (handle == no_window || handle == desktop_handle) return std::nullopt;
  sockaddr_un addr;
  if (!make_address(sock_path_of(handle), addr)) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  int r;
  // connect is retried after a signal. It fails when nothing listens at the path, for example
  // after the window was destroyed.
  do r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (r != 0 && errno == EINTR);
  // The socket becomes non-blocking after connecting, so every send and the reply read go through
  // the poll loop below.
  if (r != 0 || fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
    close(fd);
    return std::nullopt;
  }
  // Zero-initialized, so bytes 20 to 23 of the header stay 0.
  unsigned char header[header_size] = {};
  posix::put_u32(header, kind);
  posix::put_u32(header + 4, id);
  posix::put_u32(header + 8, wparam);
  posix::put_u32(header + 12, lparam);
  posix::put_u32(header + 16, size);
  const auto* bytes = static_cast<const unsigned char*>(data);
  bool header_sent = false;
  std::size_t sent = 0;
  std::optional<std::uint32_t> result;
  ThreadQueue* queue = posix::own_queue(false);
  for (;;) {
    short events = 0;
    // Sends the header, then the data in packets of up to 64 KiB, then waits for the 4-byte reply.
    // For example, a size of 150000 goes out as the header followed by packets of 65536, 65536 and
    // 18928 bytes.
    if (!header_sent || sent < size) {
      const unsigned char* packet = header_sent ? bytes + sent : header;
      std::size_t length = header_sent ? std::min<std::size_t>(chunk_size, size - sent) : header_size;
      ssize_t n = send(fd, packet, length, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(length)) {
        if (header_sent)
          sent += length;
        else
          header_sent = true;
        continue;
      }
      // A partial send or a real error ends the exchange with no result. EAGAIN and EINTR wait for
      // room instead.
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      events = POLLOUT;
    } else {
      // The buffer is larger than a reply, so an oversized packet reads as more than 4 and ends
      // the exchange. A count of 0 means the owner closed the connection without answering.
      unsigned char reply[8];
      ssize_t n = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
      if (n == 4) {
        result = posix::get_u32(reply);
        break;
      }
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
      events = POLLIN;
    }
    // With no limit, poll waits indefinitely (-1). Otherwise it waits for what remains of
    // limit_ms.
    int timeout = -1;
    if (limit_ms != wait_forever) {
      std::uint32_t spent = tick_ms() - start;
      if (spent >= limit_ms) break;
      timeout = static_cast<int>(limit_ms - spent);
    }
    std::vector<pollfd> extra{{fd, events, 0}};
    // Waits on this connection and, when the caller has a queue, on its windows and pending sends.
    // Serving them afterwards keeps this thread's windows answerable while it waits.
    posix::wait_input(queue, false, extra, timeout);
    if (queue) posix::serve_ready_sends(*queue);
  }
  // Closing here also tells the window's owner that no reply is wanted any more.
  close(fd);
  return result;
}

}  // namespace

namespace posix {

// Field 22 of /proc/<pid>/stat is the process start time in clock ticks since boot. The result is
// 0 when the process or its file is gone.
std::uint64_t process_start_time(std::uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!in || !std::getline(in, text)) return 0;
  // The name in parentheses may hold spaces: count fields after its end.
  std::size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(close_paren + 1));
  std::string field;
  // Fields after the ')' start at field 3, so reading fields 3 through 22 leaves field 22 in
  // `field`.
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

void serve_ready_sends(ThreadQueue& queue) {
  // New connections first.
  std::vector<std::shared_ptr<Window>> windows = queue.windows;
  for (auto& window : windows) {
    // Accepts every waiting connection until EAGAIN. Each one becomes a request whose header is
    // read below.
    while (window->alive) {
      int fd = accept4(window->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      auto request = std::make_shared<SentRequest>();
      request->fd = fd;
      request->window = window;
      request->peer_pid = peer_pid(fd);
      queue.requests.push_back(request);
    }
  }
  // A handler may pump again; every request is taken out of the list before
  // its handler runs, so that each is answered exactly once.
  std::vector<std::shared_ptr<SentRequest>> requests = queue.requests;
  for (auto& request : requests) {
    // The fd was already closed by a nested pump or by destroy.
    if (request->fd < 0) continue;
    ReadState state = read_request(*request);
    if (state == ReadState::incomplete) continue;
    remove_request(queue, request);
    // A window destroyed while its request was being read gets the request closed unanswered.
    if (state == ReadState::complete && request->window->alive && admissible(*request))
      answer(request);
    else
      close_request(*request);
  }
}

// Adds the listening socket of each live window and every open request, so poll wakes for new
// sends and for the rest of those being read.
void add_serving_fds(ThreadQueue& queue, std::vector<pollfd>& fds) {
  for (auto& window : queue.windows)
    if (window->alive) fds.push_back({window->listen_fd, POLLIN, 0});
  for (auto& request : queue.requests)
    if (request->fd >= 0) fds.push_back({request->fd, POLLIN, 0});
}

// accept_arrival uses this to drop posts addressed to windows this thread no longer owns.
bool owns_window(ThreadQueue& queue, WindowHandle window) {
  for (auto& w : queue.windows)
    if (w->handle == window && w->alive) return true;
  return false;
}

// The list is copied because destroy erases from queue.windows. Requests left over after that are
// closed unanswered.
void destroy_thread_windows(ThreadQueue& queue) {
  std::vector<std::shared_ptr<Window>> windows = queue.windows;
  for (auto& window : windows) destroy(queue, window);
  for (auto& request : queue.requests) close_request(*request);
  queue.requests.clear();
}

// try_lock is used because at exit another thread may hold the lock. Files skipped then are later
// removed by find_window, since their owner is dead.
void unlink_process_windows() {
  WindowRegistry& r = registry();
  if (!r.lock.try_lock()) return;
  for (auto& entry : r.windows) {
    unlink(entry.second->info_path.c_str());
    unlink(entry.second->sock_path.c_str());
  }
  r.lock.unlock();
}

}  // namespace posix

// Order: queue, handle and paths, socket, then bind, chmod and listen, then the record, and
// registration last. A failure after the socket exists closes it and removes its file; write_info
// removes its own temporary file.
WindowHandle create_window(const std::string& title, WindowHandler handler, std::vector<std::uint32_t> data_messages) {
  ThreadQueue* queue = posix::own_queue(true);
  if (!queue) return no_window;
  auto window = std::make_shared<Window>();
  window->handle = next_handle();
  window->owner = current_thread_id();
  window->title = title;
  window->handler = std::move(handler);
  window->data_messages = std::move(data_messages);
  // Made again if it was removed meanwhile.
  std::string dir = posix::runtime_subdir("windows");
  std::string name = hex_name(window->handle);
  window->sock_path = dir + "/" + name + ".sock";
  window->info_path = dir + "/" + name + ".info";
  sockaddr_un addr;
  if (!make_address(window->sock_path, addr)) return no_window;
  window->listen_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (window->listen_fd < 0) return no_window;
  // Removes any file left at the path, so that bind does not fail because the path is taken.
  unlink(window->sock_path.c_str());
  Info info;
  info.pid = current_process_id();
  info.tid = window->owner;
  info.start = posix::process_start_time(info.pid);
  info.created = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  info.title = title;
  // The socket first: a window that can be found can be reached.
  if (bind(window->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(window->sock_path.c_str(), 0666) != 0 || listen(window->listen_fd, SOMAXCONN) != 0 ||
      !write_info(dir, name, window->info_path, info)) {
    close(window->listen_fd);
    unlink(window->sock_path.c_str());
    return no_window;
  }
  {
    WindowRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Registered only once everything succeeded, so find_local never returns a half-made window.
    r.windows[window->handle] = window;
  }
  queue->windows.push_back(window);
  return window->handle;
}

// Only the owner thread can destroy a window directly; other threads get false.
bool destroy_window(WindowHandle handle) {
  ThreadQueue* queue = posix::own_queue(false);
  auto window = own_window(handle);
  if (!queue || !window) return false;
  destroy(*queue, window);
  return true;
}

// Posting msg_close leaves the destruction to the owner thread: its pump dispatches the message,
// and invoke's default processing destroys the window.
void retire_window(WindowHandle handle) { post_message(handle, msg_close, 0, 0); }

bool is_window(WindowHandle handle) {
  // The desktop handle has no record but always counts as a window.
  if (handle == desktop_handle) return true;
  Info info;
  return live_info(handle, info);
}

// Scans the record files of every process. Each scan also removes the files of windows whose owner
// has ended.
WindowHandle find_window(const std::string& title) {
  std::string dir = windows_dir();
  DIR* listing = opendir(dir.c_str());
  if (!listing) return no_window;
  WindowHandle best = no_window;
  std::uint64_t best_created = 0;
  const std::string suffix = ".info";
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    // Only names made of 16 hex digits and ".info" qualify, so sockets and the hidden temporary
    // files of write_info are skipped.
    if (name.size() != 16 + suffix.size() || name.compare(16, suffix.size(), suffix) != 0) continue;
    char* end = nullptr;
    auto handle = static_cast<WindowHandle>(std::strtoull(name.substr(0, 16).c_str(), &end, 16));
    Info info;
    if (handle == no_window || !read_info(dir + "/" + name, info)) continue;
    if (!owner_alive(info)) {
      // Left by an ended process: cleaned up.
      unlink((dir + "/" + name).c_str());
      unlink((dir + "/" + name.substr(0, 16) + ".sock").c_str());
      continue;
    }
    // The newest of several windows of one title, like the top of the
    // Windows z-order.
    if (same_title(info.title, title) && (best == no_window || info.created >= best_created)) {
      best = handle;
      best_created = info.created;
    }
  }
  closedir(listing);
  return best;
}

// Windows here are never nested, so there is never a parent.
WindowHandle window_parent(WindowHandle) { return no_window; }

WindowHandle desktop_window() { return desktop_handle; }

std::uint32_t window_process_id(WindowHandle handle) {
  Info info;
  return live_info(handle, info) ? info.pid : 0;
}

ThreadId window_thread_id(WindowHandle handle) {
  Info info;
  return live_info(handle, info) ? info.tid : 0;
}

bool post_message(WindowHandle handle, std::uint32_t id, std::uint32_t wparam, std::uint32_t lparam) {
  // Copy-data needs its data block and is never posted, only sent.
  if (id == msg_copydata) return false;
  Message message{handle, id, wparam, lparam};
  // A window of this process goes to its owner's queue, even when the owner is another thread. It
  // fails when that queue has closed or holds 10000 posts.
  if (auto window = find_local(handle)) {
    auto queue = posix::find_local_queue(window->owner);
    return queue && posix::post_local(*queue, message);
  }
  Info info;
  // A live record of this process with no registry entry belongs to a window that is going away,
  // so the post is refused rather than sent through the socket.
  if (!live_info(handle, info) || info.pid == current_process_id()) return false;
  return posix::post_remote(info.tid, message);
}

std::optional<std::uint32_t> send_message(WindowHandle handle, std::uint32_t id, std::uint32_t wparam,
                                          std::uint32_t lparam) {
  // Copy-data travels only through send_data, which carries the block.
  if (id == msg_copydata) return std::nullopt;
  // On the owner thread the handler runs directly. Any other caller, including another thread of
  // this process, goes through the socket with no time limit.
  if (auto window = own_window(handle)) {
    WindowMessage message;
    message.id = id;
    message.wparam = wparam;
    message.lparam = lparam;
    return invoke(window, message);
  }
  return send_request(handle, kind_plain, id, wparam, lparam, nullptr, 0);
}

std::optional<std::uint32_t> send_data(WindowHandle handle, std::uint32_t id, std::uint32_t wparam, std::uint32_t tag,
                                       const void* data, std::uint32_t size) {
  return send_data_within(handle, id, wparam, tag, data, size, wait_forever);
}

// A hung window cannot be told from a slow one here: the limit covers both.
std::optional<std::uint32_t> send_data_within(WindowHandle handle, std::uint32_t id, std::uint32_t wparam,
                                              std::uint32_t tag, const void* data, std::uint32_t size,
                                              std::uint32_t limit_ms) {
  // A block above max_block, or one with a size but no data, is refused before anything is sent.
  if (size > max_block || (size > 0 && !data)) return std::nullopt;
  auto local = find_local(handle);
  // find_local only knows this process's windows. So any id other than copy-data needs a window of
  // this process that lists it, and a refused send never reaches the socket.
  if (id != msg_copydata && (!local || !lists(*local, id))) return std::nullopt;
  if (auto window = own_window(handle)) {
    WindowMessage message;
    message.id = id;
    message.wparam = wparam;
    // The tag travels in lparam; the request header carries it in the same field.
    message.lparam = tag;
    message.has_data = true;
    message.data = data;
    message.size = size;
    return invoke(window, message);
  }
  return send_request(handle, kind_data, id, wparam, tag, data, size, limit_ms);
}

bool set_timer(WindowHandle handle, std::uint32_t timer_id, std::uint32_t period_ms) {
  ThreadQueue* queue = posix::own_queue(false);
  if (!queue || !own_window(handle)) return false;
  // For example, a period of 0 becomes 10 ms, and 0xFFFFFFFF becomes 0x7FFFFFFF.
  std::uint32_t period = std::min(std::max(period_ms, min_timer_ms), max_timer_ms);
  // tick_ms wraps, and the timer code compares due times through signed differences, so a wrapped
  // due time still sorts correctly.
  std::uint32_t due = tick_ms() + period;
  for (auto& t : queue->timers) {
    // Setting an existing timer again restarts it with the new period instead of adding a second
    // one.
    if (t.window == handle && t.id == timer_id) {
      t.period = period;
      t.due = due;
      return true;
    }
  }
  queue->timers.push_back(posix::Timer{handle, timer_id, period, due});
  return true;
}

// Looks only in the calling thread's queue, so a timer of another thread's window is never found.
bool kill_timer(WindowHandle handle, std::uint32_t timer_id) {
  ThreadQueue* queue = posix::own_queue(false);
  if (!queue) return false;
  auto& timers = queue->timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const posix::Timer& t) { return t.window == handle && t.id == timer_id; });
  if (it == timers.end()) return false;
  timers.erase(it);
  return true;
}

std::uint32_t dispatch_message(const Message& message) {
  // Thread messages have no window and no handler, so they answer 0. The same holds for windows
  // that this thread does not own.
  if (message.window == no_window) return 0;
  auto window = own_window(message.window);
  if (!window) return 0;
  WindowMessage m;
  m.id = message.id;
  m.wparam = message.wparam;
  m.lparam = message.lparam;
  return invoke(window, m);
}

}  // namespace qor::platform
