// QorUsb's event sinks as the synchronisation software sees them: COM
// objects reached through their interface pointers, counting references,
// and reporting a connection change exactly once.
#include "usb/sync_sinks_win32.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "usb/sync_connection.h"

using qor::usb::IDccManSink2;
using qor::usb::kDccManSinkInterface;
using qor::usb::kRapiSinkInterface;
using qor::usb::MyDccManSink;
using qor::usb::MyRAPISink;
using qor::usb::SyncConnection;

namespace {

// What the worker takes after a call: nothing, or the connection state.
enum class Taken { nothing, connected, disconnected };

// Folds the two outputs of SyncConnection::Take into one value. A false return means nothing was
// pending. Otherwise the state written into `connected` picks between connected and disconnected.
Taken TakeFrom(SyncConnection& connection) {
  bool connected = false;
  if (!connection.Take(&connected)) return Taken::nothing;
  return connected ? Taken::connected : Taken::disconnected;
}

// The sink's own interface, asked for through IUnknown as the software does.
template <typename Interface>
Interface* AskFor(IUnknown* sink, const IID& iid) {
  // The pointer handed back carries the reference QueryInterface added, so the caller owns it and
  // must release it.
  void* object = nullptr;
  EXPECT_EQ(sink->QueryInterface(iid, &object), S_OK);
  return static_cast<Interface*>(object);
}

TEST(SyncSinks, AnswerTheirInterfacesAndCountReferences) {
  auto connection = std::make_shared<SyncConnection>();
  // Converting through IDccManSink2 fixes which IUnknown pointer is stored. The identity checks
  // below compare QueryInterface's answers against exactly this pointer.
  IUnknown* sinks[] = {new MyRAPISink(connection), static_cast<IDccManSink2*>(new MyDccManSink(connection))};
  const IID* own[] = {&kRapiSinkInterface, &kDccManSinkInterface};
  const IID* other[] = {&kDccManSinkInterface, &kRapiSinkInterface};
  // Each sink keeps its own copy of the shared state. The test's pointer plus the two sinks makes
  // 3.
  EXPECT_EQ(connection.use_count(), 3);
  // own[i] and other[i] pair each sink with its own interface and with the other sink's interface.
  for (int i = 0; i < 2; ++i) {
    IUnknown* sink = sinks[i];
    void* object = nullptr;
    // IUnknown and the sink's own IID each return the same pointer and add one reference. The
    // other sink's IID and IDispatch get E_NOINTERFACE and a cleared out-pointer. A null
    // out-pointer gets E_POINTER. None of the refused calls adds a reference, which is why AddRef
    // then reaches 4.
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, sink);
    EXPECT_EQ(sink->QueryInterface(*own[i], &object), S_OK);
    EXPECT_EQ(object, sink);
    EXPECT_EQ(sink->QueryInterface(*other[i], &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(sink->QueryInterface(IID_IDispatch, &object), E_NOINTERFACE);
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Creator's reference + the two answered ones.
    EXPECT_EQ(sink->AddRef(), 4u);
    // These four releases undo the AddRef, the two answered references and the creator's. The one
    // that reaches 0 frees the object, and the use count after the loop checks this.
    EXPECT_EQ(sink->Release(), 3u);
    EXPECT_EQ(sink->Release(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);
  }
  // Both objects freed themselves and let go of the connection state.
  EXPECT_EQ(connection.use_count(), 1);
}

// One sink call, named as a string, and what the worker should take right after it.
struct Step {
  const char* call;
  Taken taken;
};

TEST(SyncSinks, ConnectionServiceSinkReportsEachChangeOnce) {
  auto connection = std::make_shared<SyncConnection>();
  // The creator's reference, plus the one AskFor adds, minus this Release, leaves `sink` as the
  // only owner. So the final Release must return 0.
  auto* created = new MyDccManSink(connection);
  auto* sink = AskFor<IDccManSink2>(static_cast<IDccManSink2*>(created), kDccManSinkInterface);
  created->Release();
  // The address stays zeroed. Both OnLogIpAddrEx steps use it, and the last one still reports
  // connected.
  SOCKADDR_STORAGE address{};
  // The first address report is a change to connected. Repeats and the other log events change
  // nothing. The first disconnection reports once. A later OnLogIpAddrEx counts as a connection
  // again.
  const std::vector<Step> steps = {
      {"OnLogIpAddr", Taken::connected},      {"OnLogIpAddr", Taken::nothing},
      {"OnLogIpAddrEx", Taken::nothing},      {"OnLogActive", Taken::nothing},
      {"OnLogAnswered", Taken::nothing},      {"OnLogDisconnection", Taken::disconnected},
      {"OnLogDisconnection", Taken::nothing}, {"OnLogTerminated", Taken::nothing},
      {"OnLogInactive", Taken::nothing},      {"OnLogListen", Taken::nothing},
      {"OnLogError", Taken::nothing},         {"OnLogIpAddrEx", Taken::connected},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.call);
    const std::string call = step.call;
    HRESULT result = call == "OnLogIpAddr"          ? sink->OnLogIpAddr(0x0100A8C0)
                     : call == "OnLogIpAddrEx"      ? sink->OnLogIpAddrEx(&address)
                     : call == "OnLogActive"        ? sink->OnLogActive()
                     : call == "OnLogAnswered"      ? sink->OnLogAnswered()
                     : call == "OnLogDisconnection" ? sink->OnLogDisconnection()
                     : call == "OnLogTerminated"    ? sink->OnLogTerminated()
                     : call == "OnLogInactive"      ? sink->OnLogInactive()
                     : call == "OnLogListen"        ? sink->OnLogListen()
                                                    : sink->OnLogError();
    EXPECT_EQ(result, S_OK);
    // The take happens after every call, so a report left over from an earlier step would show up
    // here as a mismatch.
    EXPECT_EQ(TakeFrom(*connection), step.taken);
    // The event is reset by the taking: a second take finds nothing.
    EXPECT_EQ(TakeFrom(*connection), Taken::nothing);
  }
  // The test's reference is the last one, so this Release frees the sink.
  EXPECT_EQ(sink->Release(), 0u);
}

TEST(SyncSinks, RemoteApiSinkReportsEachChangeOnceAndSharesTheState) {
  auto connection = std::make_shared<SyncConnection>();
  auto* created = new MyRAPISink(connection);
  // Same ownership as the connection-service case: after the creator's Release, `sink` holds the
  // only reference.
  auto* sink = AskFor<qor::usb::IRAPISink>(created, kRapiSinkInterface);
  created->Release();
  // Two connects in a row give a single report.
  EXPECT_EQ(sink->OnDeviceConnected(nullptr), S_OK);
  EXPECT_EQ(sink->OnDeviceConnected(nullptr), S_OK);
  EXPECT_EQ(TakeFrom(*connection), Taken::connected);
  EXPECT_EQ(TakeFrom(*connection), Taken::nothing);

  // The other sink's report of the same state is no change.
  auto* other = new MyDccManSink(connection);
  // The second sink shares the connection state, which is already connected, so its address report
  // is no change. Its Release drops the creator's only reference.
  EXPECT_EQ(other->OnLogIpAddr(0), S_OK);
  EXPECT_EQ(TakeFrom(*connection), Taken::nothing);
  other->Release();

  // Two disconnects give one report, then nothing.
  EXPECT_EQ(sink->OnDeviceDisconnected(nullptr), S_OK);
  EXPECT_EQ(sink->OnDeviceDisconnected(nullptr), S_OK);
  EXPECT_EQ(TakeFrom(*connection), Taken::disconnected);
  EXPECT_EQ(TakeFrom(*connection), Taken::nothing);
  // All other references are gone, so this frees the sink.
  EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace
