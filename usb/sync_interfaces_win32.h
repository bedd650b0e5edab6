#pragma once
// The COM interfaces of the desktop synchronisation software that QorUsb
// calls or implements, declared here from their published identifiers and
// method orders (the toolchain has no headers for them). Only the methods
// QorUsb calls need meaningful parameter types; every method keeps its slot
// and its parameter count, which the stdcall convention of 32-bit Windows
// makes part of the binary contract.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <objbase.h>

namespace qor::usb {

// The software's remote device objects; QorUsb never calls them.
struct IRAPIDevice;

// {B4FD053E-4810-46DB-889B-20E638E334F0}
inline const IID kRapiSinkInterface = {0xB4FD053E, 0x4810, 0x46DB, {0x88, 0x9B, 0x20, 0xE6, 0x38, 0xE3, 0x34, 0xF0}};
// {1317003A-9A62-4040-98F1-9CE9EFD8298B}: the second connection sink, which
// adds OnLogIpAddrEx to the first.
inline const IID kDccManSinkInterface = {0x1317003A, 0x9A62, 0x4040, {0x98, 0xF1, 0x9C, 0xE9, 0xEF, 0xD8, 0x29, 0x8B}};
// {35440327-1517-4B72-865E-3FFE8E97002F}
inline const CLSID kRapiDesktopClass = {0x35440327, 0x1517, 0x4B72, {0x86, 0x5E, 0x3F, 0xFE, 0x8E, 0x97, 0x00, 0x2F}};
// {DCBEB807-14D0-4CBD-926C-B991F4FD1B91}
inline const IID kRapiDesktopInterface = {0xDCBEB807, 0x14D0, 0x4CBD, {0x92, 0x6C, 0xB9, 0x91, 0xF4, 0xFD, 0x1B, 0x91}};
// {499C0C20-A766-11CF-8011-00A0C90A8F78}
inline const CLSID kDccManClass = {0x499C0C20, 0xA766, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};
// {A7B88841-A812-11CF-8011-00A0C90A8F78}
inline const IID kDccManInterface = {0xA7B88841, 0xA812, 0x11CF, {0x80, 0x11, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x78}};

// Told when a device connects to or disconnects from the desktop.
struct IRAPISink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnDeviceConnected(IRAPIDevice* device) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDeviceDisconnected(IRAPIDevice* device) = 0;
};

// The connected devices.
struct IRAPIEnumDevices : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(IRAPIDevice** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IRAPIEnumDevices** copy) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) = 0;
};

// The desktop side of the remote API: devices and their connection events.
struct IRAPIDesktop : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FindDevice(void* device_id, int how, IRAPIDevice** device) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDevices(IRAPIEnumDevices** devices) = 0;
  virtual HRESULT STDMETHODCALLTYPE Advise(IRAPISink* sink, DWORD_PTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnAdvise(DWORD_PTR cookie) = 0;
};

// The connection manager's log of the connection's course.
struct IDccManSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnLogIpAddr(DWORD address) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogTerminated() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogActive() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogInactive() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogAnswered() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogListen() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogDisconnection() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLogError() = 0;
};

struct IDccManSink2 : IDccManSink {
  virtual HRESULT STDMETHODCALLTYPE OnLogIpAddrEx(const SOCKADDR_STORAGE* address) = 0;
};

// The connection manager. QorUsb calls only Advise and Unadvise.
struct IDccMan : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Advise(IDccManSink* sink, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowCommSettings() = 0;
  virtual HRESULT STDMETHODCALLTYPE AutoconnectEnable() = 0;
  virtual HRESULT STDMETHODCALLTYPE AutoconnectDisable() = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectNow() = 0;
  virtual HRESULT STDMETHODCALLTYPE DisconnectNow() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconDataTransferring() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconNoDataTransferring() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconError() = 0;
};

}  // namespace qor::usb
