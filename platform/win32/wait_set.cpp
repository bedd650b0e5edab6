// Wait sets on the real services: WaitForMultipleObjects, or
// MsgWaitForMultipleObjectsEx with the thread queue. Each socket is tied to
// an event of the set by WSAEventSelect. See wait_set.h.
#include "platform/wait_set.h"

#include "platform/win32/windows_support.h"

#include <vector>

#include "platform/clock.h"
#include "platform/thread_queue.h"

namespace qor::platform {

namespace {

constexpr long socket_events = FD_READ | FD_ACCEPT | FD_CLOSE;

// Not a result of the header: the scan found nothing ready.
constexpr int nothing_ready = -100;

}  // namespace

struct WaitSet::State {
  bool with_queue;
  // One handle per entry, in entry order: the event, the object, or for a
  // socket the event WSAEventSelect sets.
  std::vector<HANDLE> handles;
  // Per entry: the socket, or invalid_socket for the other kinds.
  std::vector<SocketHandle> sockets;

  int add(HANDLE handle, SocketHandle socket) {
    handles.push_back(handle);
    sockets.push_back(socket);
    return static_cast<int>(handles.size()) - 1;
  }

  // The first ready entry, or thread_queue, failed or nothing_ready. Takes
  // what it reports as a wait would (an auto-reset event).
  int first_ready() {
    // select() tells what is readable now, whatever the network events
    // recorded so far; those are cleared first (with the event), so that the
    // event is set again only for what happens from here on.
    fd_set readable;
    FD_ZERO(&readable);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (sockets[i] == invalid_socket) continue;
      WSANETWORKEVENTS seen;
      WSAEnumNetworkEvents(static_cast<SOCKET>(sockets[i]), handles[i], &seen);
      FD_SET(static_cast<SOCKET>(sockets[i]), &readable);
    }
    if (readable.fd_count > 0) {
      timeval now{0, 0};
      if (select(0, &readable, nullptr, nullptr, &now) == SOCKET_ERROR) return failed;
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (sockets[i] != invalid_socket) {
        if (FD_ISSET(static_cast<SOCKET>(sockets[i]), &readable)) return static_cast<int>(i);
        continue;
      }
      DWORD r = WaitForSingleObject(handles[i], 0);
      if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return static_cast<int>(i);
      if (r == WAIT_FAILED) return failed;
    }
    // The peek serves the sent messages that wait, as native does.
    MSG msg;
    if (with_queue && PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return thread_queue;
    return nothing_ready;
  }

  void let_go(std::size_t i) {
    if (sockets[i] == invalid_socket) return;
    SOCKET s = static_cast<SOCKET>(sockets[i]);
    // The association must end before the socket may be blocking again.
    WSAEventSelect(s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(s, FIONBIO, &blocking);
    WSACloseEvent(handles[i]);
  }
};

WaitSet::WaitSet(bool with_thread_queue) : state_(new State{with_thread_queue, {}, {}}) {}

WaitSet::~WaitSet() { clear(); }

int WaitSet::add_event(Event& event) {
  WaitHandle handle = event.wait_handle();
  if (handle == invalid_wait_handle || size() >= capacity()) return refused;
  return state_->add(reinterpret_cast<HANDLE>(handle), invalid_socket);
}

int WaitSet::add_socket(SocketHandle socket) {
  if (socket == invalid_socket || size() >= capacity()) return refused;
  WSAEVENT signal = WSACreateEvent();
  if (signal == WSA_INVALID_EVENT) return refused;
  if (WSAEventSelect(static_cast<SOCKET>(socket), signal, socket_events) != 0) {
    WSACloseEvent(signal);
    return refused;
  }
  return state_->add(signal, socket);
}

int WaitSet::add_handle(WaitHandle handle) {
  if (handle == invalid_wait_handle || handle == 0 || size() >= capacity()) return refused;
  return state_->add(reinterpret_cast<HANDLE>(handle), invalid_socket);
}

void WaitSet::clear() {
  for (std::size_t i = 0; i < state_->handles.size(); ++i) state_->let_go(i);
  state_->handles.clear();
  state_->sockets.clear();
}

int WaitSet::size() const { return static_cast<int>(state_->handles.size()); }

int WaitSet::capacity() const { return state_->with_queue ? max_wait_entries - 1 : max_wait_entries; }

int WaitSet::wait(std::uint32_t timeout_ms) {
  State& set = *state_;
  if (set.with_queue) create_thread_queue();
  DWORD count = static_cast<DWORD>(set.handles.size());
  std::uint32_t start = tick_ms();
  for (;;) {
    int ready = set.first_ready();
    if (ready != nothing_ready) return ready;
    DWORD left = INFINITE;
    if (timeout_ms != wait_forever) {
      std::uint32_t spent = tick_ms() - start;
      if (spent >= timeout_ms) return timed_out;
      left = timeout_ms - spent;
    }
    DWORD r;
    if (set.with_queue) {
      // MWMO_INPUTAVAILABLE: also wake for input that a peek has seen already.
      r = MsgWaitForMultipleObjectsEx(count, set.handles.data(), left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    } else if (count == 0) {
      Sleep(left);
      r = WAIT_TIMEOUT;
    } else {
      r = WaitForMultipleObjects(count, set.handles.data(), FALSE, left);
    }
    if (r == WAIT_FAILED) return failed;
    // An event or object the wait reports is the lowest-numbered one
    // signalled, and the wait took it (an auto-reset event); a socket's event
    // only says that something happened, and the thread queue comes after
    // every entry: those are looked at again by the scan.
    DWORD index = r - WAIT_OBJECT_0;
    if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + count) index = r - WAIT_ABANDONED_0;
    if (index < count && set.sockets[index] == invalid_socket) return static_cast<int>(index);
  }
}

}  // namespace qor::platform
