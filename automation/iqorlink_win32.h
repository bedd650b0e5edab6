/*
 * Declares IQorLink, the dual interface that QorLinkCom implements, and the GUIDs that the class
 * registration and the class factory use. The methods must stay in this exact order, because
 * callers bind by vtable slot as the type library lists them. Properties are get_/put_ pairs. Each
 * operation from Check to RunScript returns its QorLink result through a final LONG* rc.
 */
#pragma once
// IQorLink as the vtable the type library describes (QorLinkAx.idl, same
// order), and the fixed GUIDs of the library, the class and the interface.
#include <windows.h>
#include <oaidl.h>

namespace qor::automation::com {

// {F661EEF0-026E-46B0-B621-2DF400D74AA0}
constexpr GUID kLibraryId = {0xF661EEF0, 0x026E, 0x46B0, {0xB6, 0x21, 0x2D, 0xF4, 0x00, 0xD7, 0x4A, 0xA0}};
// {6DF76B96-97DF-4745-8894-7107B8100D99}
constexpr GUID kClassId = {0x6DF76B96, 0x97DF, 0x4745, {0x88, 0x94, 0x71, 0x07, 0xB8, 0x10, 0x0D, 0x99}};
// {BB8BA9ED-5377-4990-B456-985F8E969DFD}
constexpr GUID kInterfaceId = {0xBB8BA9ED, 0x5377, 0x4990, {0xB4, 0x56, 0x98, 0x5F, 0x8E, 0x96, 0x9D, 0xFD}};

// Deriving from IDispatch lets late-binding hosts reach the same members by dispid.
struct IQorLink : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ServerName(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ServerName(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Instance(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Instance(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Id(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Id(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Check(LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenPipe(BSTR pipe_name, LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClosePipe(BSTR pipe_name, LONG* rc) = 0;
  // terminal, cmd and data are outputs, written only when a datum arrives; pipe_name and time_out
  // are inputs.
  virtual HRESULT STDMETHODCALLTYPE WaitData(BSTR pipe_name, LONG* terminal, LONG time_out, BSTR* cmd, BSTR* data,
                                             LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendData(LONG terminal, LONG time_out, BSTR cmd, BSTR data, LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckTerminal(LONG terminal, LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start(LONG mode, LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop(LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE SendFile(LONG terminal, LONG time_out, BSTR local_file, BSTR remote_file,
                                             LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveFile(LONG terminal, LONG time_out, BSTR remote_file, BSTR local_file,
                                                LONG* rc) = 0;
  virtual HRESULT STDMETHODCALLTYPE RunScript(BSTR script_name, LONG time_out, BSTR parameters, LONG* rc) = 0;
  // Version is read-only: there is no put_Version.
  virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* value) = 0;
};

}  // namespace qor::automation::com
