#pragma once
// Starting and stopping a Windows service by name, waiting for it to get
// there, as the synchronisation control needs for the software's connection
// service and for the connection sharing service. Every failure to reach the
// service manager, the service or its status is a quiet false.
//
// Win32 only (service_control_win32.cpp): native systems have no such
// services, and the native synchronisation control never asks for them.
#include <cstdint>
#include <string>

namespace qor::usb {

// True when the service is start pending or running.
bool ServiceIsRunning(const std::u16string& name);

// True when this call started the service and it reached running; a service
// that was running already gives false.
bool ServiceStart(const std::u16string& name);

// True when this call stopped the service and it reached stopped; a service
// that was stopped already gives false. `was_running` (when given) tells
// whether it was start pending or running before.
bool ServiceStop(const std::u16string& name, bool* was_running = nullptr);

// The pause between two status reads while a service is on its way: a tenth
// of the wait hint it reports, at least 1000 ms and at most 10000 ms. At most
// 10 such pauses are made.
std::uint32_t ServicePollIntervalMs(std::uint32_t wait_hint_ms);

}  // namespace qor::usb
