#pragma once
// QorUsb: the USB terminal connection manager that a link server loads by
// name. It relays the frames of terminals in USB cradles (on the terminal
// port's TCP connection and on the device subnet of a terminal's USB
// network adapter) to the link server's UDP transport on 127.0.0.1, and
// everything the link server sends back to every path at once.
//
// Both exports are cdecl with undecorated names; call them from one thread.
#include <stdint.h>

#include "qor/callconv.h"

// `mode`: "UDPLAN" or "UDPWAN", in any letter case. `terminalPort` (low 16
// bits): the UDP and TCP port QorUsb listens on. `serverPort` (low 16 bits):
// the link server's UDP port on 127.0.0.1.
// 0 started; 87 `mode` is neither text; -1 already started, the terminal
// port could not be bound, or the worker was not ready within 10000 ms (then
// started nevertheless: call Stop).
QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL Start(const char* mode, int32_t terminalPort, int32_t serverPort);

// -1 not started; 1 stopped and the worker ended within 10000 ms; 0 the
// worker did not end in time (it is let go, and its sockets close when it ends).
QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL Stop(void);

// Every export, for a caller that binds them by name: X(export, short name).
#define QORUSB_EXPORTS(X) \
  X(Start, start)         \
  X(Stop, stop)

typedef int32_t(QOR_CDECL* QorUsbStartFn)(const char* mode, int32_t terminalPort, int32_t serverPort);
typedef int32_t(QOR_CDECL* QorUsbStopFn)(void);
