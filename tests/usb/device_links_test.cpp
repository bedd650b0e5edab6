// The device links' rules through a scripted device that stands in for the
// cradles: which devices get a link, how reads are cut at frame boundaries,
// how writes are paced, when a device is handed to desktop synchronisation,
// and when a link closes and opens again. The same on both platforms.
#include "usb/device_links.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "usb/device_profiles.h"
#include "usb/relay.h"

using namespace qor;
using namespace qor::usb;

namespace {

std::u16string W(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// STX, a header with its code, a body, ETX and the four checksum digits.
std::string Frame(const std::string& body) { return std::string("\x02") + "00500042DA" + body + "\x03" + "0443"; }

// One scripted device: what its reads give, and what it was asked to do.
struct ScriptedDevice {
  DeviceKind kind = DeviceKind::com_port;
  DeviceDescription description;
  bool describable = true;
  std::vector<OpenFailure> failures;  // the next opens fail with these, in order
  std::deque<std::string> reads;      // what each read gives; "" aborts it
  int opens = 0;
  bool open = false;
  bool restarted = false;
  std::vector<bool> dtr;
};

// Every write and pause of every device, in order: "A 2047", "pause 10".
using Log = std::vector<std::string>;

class ScriptedChannel : public LinkChannel {
 public:
  ScriptedChannel(const std::string& name, ScriptedDevice& device, platform::WaitHandle handle, Log& log,
                  std::string& written)
      : name_(name), device_(device), handle_(handle), log_(log), written_(written) {
    device_.open = true;
  }
  ~ScriptedChannel() override { device_.open = false; }

  platform::WaitHandle ReadyHandle() const override { return handle_; }
  LinkRead Read(std::uint8_t* buffer, std::size_t size) override {
    if (device_.reads.empty()) return {};
    std::string& next = device_.reads.front();
    if (next.empty()) {
      device_.reads.pop_front();
      return {true, 0};
    }
    std::size_t count = std::min(size, next.size());
    std::copy_n(next.data(), count, buffer);
    next.erase(0, count);
    if (next.empty()) device_.reads.pop_front();
    return {false, count};
  }
  void Write(const std::uint8_t* data, std::size_t length) override {
    log_.push_back(name_ + " " + std::to_string(length));
    written_.append(reinterpret_cast<const char*>(data), length);
  }
  bool SetDtr(bool raised) override {
    device_.dtr.push_back(raised);
    return true;
  }

 private:
  std::string name_;
  ScriptedDevice& device_;
  platform::WaitHandle handle_;
  Log& log_;
  std::string& written_;  // everything written to the device, kept after it closed
};

class ScriptedIo : public LinkIo {
 public:
  ScriptedIo(std::map<std::string, ScriptedDevice>& devices, Log& log, std::map<std::string, std::string>& written)
      : devices_(devices), log_(log), written_(written) {}

  std::vector<PresentDevice> PresentDevices() override {
    std::vector<PresentDevice> present;
    for (auto& [name, device] : devices_) present.push_back({W(name), device.kind});
    return present;
  }
  bool DescribeDevice(const std::u16string& path, DeviceKind kind, DeviceDescription* description) override {
    ScriptedDevice* device = Find(path);
    if (!device || device->kind != kind || !device->describable) return false;
    *description = device->description;
    return true;
  }
  std::unique_ptr<LinkChannel> Open(const std::u16string& path, OpenFailure* failure) override {
    ScriptedDevice* device = Find(path);
    if (!device) {
      *failure = OpenFailure::not_found;
      return nullptr;
    }
    if (!device->failures.empty()) {
      *failure = device->failures.front();
      device->failures.erase(device->failures.begin());
      return nullptr;
    }
    ++device->opens;
    std::string name(path.begin(), path.end());
    // Each device keeps its own handle over its openings.
    platform::WaitHandle handle = 0x1000 + std::distance(devices_.begin(), devices_.find(name));
    return std::make_unique<ScriptedChannel>(name, *device, handle, log_, written_[name]);
  }
  bool RestartDevice(const std::u16string& path) override {
    Find(path)->restarted = true;
    return true;
  }
  void Pause(std::uint32_t ms) override { log_.push_back("pause " + std::to_string(ms)); }

 private:
  ScriptedDevice* Find(const std::u16string& path) {
    auto it = devices_.find(std::string(path.begin(), path.end()));
    return it == devices_.end() ? nullptr : &it->second;
  }

  std::map<std::string, ScriptedDevice>& devices_;
  Log& log_;
  std::map<std::string, std::string>& written_;
};

// Desktop synchronisation as the links see it, recording what they asked.
struct ScriptedSync : LinkSync {
  bool IsSyncDeviceConnected() override { return deviceConnected; }
  bool TakeOverFromSync() override {
    calls.push_back("take");
    stopped = true;
    return serviceStopped;
  }
  void GiveBackToSync() override {
    calls.push_back("give");
    stopped = false;
  }
  bool SyncStoppedByQorUsb() const override { return stopped; }

  bool deviceConnected = false;
  bool serviceStopped = false;
  bool stopped = false;
  std::vector<std::string> calls;
};

const std::vector<std::u16string> kDatalogicIds = {u"USB\\VID_045E&PID_00CE&REV_0100", u"USB\\VID_045E&PID_00CE"};

class DeviceLinksTest : public ::testing::Test {
 protected:
  ScriptedDevice& Add(const std::string& path, DeviceKind kind, const std::u16string& description = u"",
                      std::vector<std::u16string> ids = kDatalogicIds) {
    ScriptedDevice& device = devices_[path];
    device.kind = kind;
    device.description = {std::move(ids), description};
    return device;
  }
  std::unique_ptr<DeviceLinks> Links() {
    auto links = MakeDeviceLinksOver(std::make_unique<ScriptedIo>(devices_, log_, written_));
    links->UseSync(&sync_);
    return links;
  }
  // Reads the one open link; the bytes of complete frames it delivered.
  std::string ReadOnly(DeviceLinks& links) {
    std::vector<platform::WaitHandle> handles = links.OpenLinkHandles();
    EXPECT_EQ(handles.size(), 1u);
    if (handles.empty()) return "<none open>";
    std::size_t length = 99;
    EXPECT_TRUE(links.ReadDeviceLink(handles[0], buffer_.data(), buffer_.size(), &length));
    return std::string(reinterpret_cast<const char*>(buffer_.data()), length);
  }

  std::map<std::string, ScriptedDevice> devices_;
  Log log_;
  std::map<std::string, std::string> written_;
  ScriptedSync sync_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kReceiveBufferSize);
};

TEST(DeviceProfilesTest, RowsAreFoundByHardwareIdAndBusDescription) {
  struct Case {
    std::vector<std::u16string> ids;
    std::u16string description;
    int row;  // 1-based; 0 = none
  };
  const Case cases[] = {
      {kDatalogicIds, u"Datalogic Serial", 4},
      {kDatalogicIds, u"DATALOGIC serial", 4},  // without regard to case
      {kDatalogicIds, u"", 3},                  // no readable description: the first row of the id
      {kDatalogicIds, u"USB Device", 6},
      {kDatalogicIds, u"Some Other Device", 0},
      {{u"usb\\vid_05e0&pid_1701"}, u"Symbol Bar Code Scanner", 1},
      {{u"USB\\VID_05E0&PID_1701&REV_0001", u"USB\\VID_05E0&PID_999A"}, u"Symbol Barcode Scanner", 2},
      {{u"USB\\VID_045E&PID_00CE&MI_00"}, u"", 0},  // an id is compared whole
      {{}, u"Datalogic Serial", 0},
  };
  for (const Case& c : cases) {
    const DeviceProfile* found = MatchDeviceProfile(c.ids, c.description);
    int row = found ? static_cast<int>(found - DeviceProfiles().data()) + 1 : 0;
    EXPECT_EQ(row, c.row) << std::string(c.description.begin(), c.description.end());
  }
  const DeviceProfile& row4 = DeviceProfiles()[3];
  EXPECT_EQ(row4.writeChunk, 2047u);
  EXPECT_EQ(row4.chunkDelayMs, 10u);
  EXPECT_EQ(DeviceProfiles()[5].chunkDelayMs, 70u);
}

TEST_F(DeviceLinksTest, OnlyListedComPortsAreOpenedAndUnlistedSyncDevicesAreNotPaced) {
  Add("COM-listed", DeviceKind::com_port, u"Datalogic Serial");
  Add("COM-other", DeviceKind::com_port, u"Modem");
  Add("SYNC-other", DeviceKind::sync_serial, u"Phone", {u"USB\\VID_1234&PID_5678"});
  Add("COM-silent", DeviceKind::com_port).describable = false;
  auto links = Links();
  links->OpenPresentDevices();

  EXPECT_EQ(devices_["COM-listed"].opens, 1);
  EXPECT_EQ(devices_["COM-other"].opens, 0);
  EXPECT_EQ(devices_["COM-silent"].opens, 0);
  EXPECT_EQ(devices_["SYNC-other"].opens, 1);
  EXPECT_FALSE(links->OpenDeviceLink(u"COM-other", DeviceKind::com_port));
  EXPECT_EQ(links->OpenLinkHandles().size(), 2u);
  // DTR goes up on the sync device only.
  EXPECT_EQ(devices_["SYNC-other"].dtr, std::vector<bool>{true});
  EXPECT_TRUE(devices_["COM-listed"].dtr.empty());

  std::string message(5000, 'x');
  links->WriteAllDeviceLinks(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  EXPECT_EQ(log_,
            (Log{"COM-listed 2047", "pause 10", "COM-listed 2047", "pause 10", "COM-listed 906", "SYNC-other 5000"}));
  EXPECT_EQ(written_["COM-listed"], message);
  EXPECT_EQ(written_["SYNC-other"], message);

  log_.clear();
  links->WriteAllDeviceLinks(reinterpret_cast<const std::uint8_t*>(message.data()), 0);
  EXPECT_TRUE(log_.empty());
}

TEST_F(DeviceLinksTest, ReadsDeliverCompleteFramesAndCarryTheRest) {
  ScriptedDevice& device = Add("COM", DeviceKind::com_port, u"Datalogic Serial");
  std::string first = Frame("ORD|1"), second = Frame("ORD|2"), third = Frame("ORD|3");
  device.reads = {
      first + second.substr(0, 7),                           // ends mid-frame
      second.substr(7) + third.substr(0, third.size() - 2),  // the last ETX has two bytes after it
      third.substr(third.size() - 2),
  };
  auto links = Links();
  ASSERT_TRUE(links->OpenDeviceLink(u"COM", DeviceKind::com_port));

  EXPECT_EQ(ReadOnly(*links), first);
  EXPECT_EQ(ReadOnly(*links), "");
  EXPECT_EQ(ReadOnly(*links), second + third);
  // Nothing waiting: handled, nothing delivered, nothing lost.
  EXPECT_EQ(ReadOnly(*links), "");
  std::size_t length = 0;
  EXPECT_FALSE(links->ReadDeviceLink(0x9999, buffer_.data(), buffer_.size(), &length));
}

TEST_F(DeviceLinksTest, ACarryThatFillsTheBufferIsDroppedSoTheLinkReadsOn) {
  ScriptedDevice& device = Add("COM", DeviceKind::com_port, u"Datalogic Serial");
  std::string frame = Frame("ORD|1");
  device.reads = {std::string(kReceiveBufferSize, 'n'), frame};
  auto links = Links();
  ASSERT_TRUE(links->OpenDeviceLink(u"COM", DeviceKind::com_port));
  EXPECT_EQ(ReadOnly(*links), "");
  EXPECT_EQ(ReadOnly(*links), frame);
}

// A read that fills the buffer and ends just after an ETX (its checksum not
// yet there) still delivers the whole frames before that one; the unfinished
// frame is carried and completed by the next read.
TEST_F(DeviceLinksTest, AFullReadEndingInsideAFrameTailKeepsTheFramesBeforeIt) {
  ScriptedDevice& device = Add("COM", DeviceKind::com_port, u"Datalogic Serial");
  std::string whole;
  while (whole.size() + 2 * Frame("ORD|1").size() < kReceiveBufferSize) whole += Frame("ORD|1");
  std::string last = Frame(std::string(kReceiveBufferSize - whole.size() - Frame("").size() + 2, 'x'));
  ASSERT_EQ(whole.size() + last.size(), kReceiveBufferSize + 2) << "the read ends two bytes after the last ETX";
  device.reads = {whole + last};
  auto links = Links();
  ASSERT_TRUE(links->OpenDeviceLink(u"COM", DeviceKind::com_port));
  EXPECT_EQ(ReadOnly(*links), whole);
  EXPECT_EQ(ReadOnly(*links), last);
}

TEST_F(DeviceLinksTest, TheGreetingHandsASyncDeviceOverButNotAComPort) {
  ScriptedDevice& sync = Add("SYNC", DeviceKind::sync_serial);
  sync.reads = {"client\r\n"};
  sync_.serviceStopped = true;
  auto links = Links();
  ASSERT_TRUE(links->OpenDeviceLink(u"SYNC", DeviceKind::sync_serial));
  EXPECT_EQ(ReadOnly(*links), "client\r\n");  // passed on as read; the relay finds no frame in it
  EXPECT_FALSE(sync.open);
  EXPECT_EQ(sync.dtr, (std::vector<bool>{true, false}));
  EXPECT_EQ(sync_.calls, (std::vector<std::string>{"take", "give"}));
  EXPECT_EQ(log_, Log{"pause 100"});  // the stopped service gives the device a moment
  EXPECT_TRUE(links->OpenLinkHandles().empty());

  // Desktop synchronisation reports no device any more: the link opens again.
  links->ReopenDeviceLinks(DeviceKind::com_port);
  EXPECT_EQ(sync.opens, 1);
  links->ReopenDeviceLinks(DeviceKind::sync_serial);
  EXPECT_EQ(sync.opens, 2);

  ScriptedDevice& com = Add("COM", DeviceKind::com_port, u"Datalogic Serial");
  std::string frame = Frame("ORD|1");
  com.reads = {"CLIENT" + frame};
  auto comLinks = Links();
  ASSERT_TRUE(comLinks->OpenDeviceLink(u"COM", DeviceKind::com_port));
  EXPECT_EQ(ReadOnly(*comLinks), "CLIENT" + frame);
  EXPECT_TRUE(com.open);
}

TEST_F(DeviceLinksTest, ASecondArrivalDoesNotOpenTwiceAndAnAbortedReadClosesUntilTheNext) {
  ScriptedDevice& device = Add("COM", DeviceKind::com_port, u"Datalogic Serial");
  std::string frame = Frame("ORD|1");
  device.reads = {frame.substr(0, 5), "", frame};
  auto links = Links();
  ASSERT_TRUE(links->OpenDeviceLink(u"COM", DeviceKind::com_port));
  ASSERT_TRUE(links->OpenDeviceLink(u"com", DeviceKind::com_port));  // paths compare without case
  EXPECT_EQ(device.opens, 1);
  EXPECT_EQ(links->OpenLinkHandles().size(), 1u);

  EXPECT_EQ(ReadOnly(*links), "");  // five bytes carried
  EXPECT_EQ(ReadOnly(*links), "");  // aborted: closed, the carried bytes dropped
  EXPECT_FALSE(device.open);
  EXPECT_TRUE(links->OpenLinkHandles().empty());
  links->WriteAllDeviceLinks(reinterpret_cast<const std::uint8_t*>("x"), 1);
  EXPECT_TRUE(log_.empty());

  ASSERT_TRUE(links->OpenDeviceLink(u"COM", DeviceKind::com_port));
  EXPECT_EQ(device.opens, 2);
  EXPECT_EQ(ReadOnly(*links), frame);  // nothing of the old carry in front

  links->CloseDeviceLink(u"COM");
  EXPECT_FALSE(device.open);
  EXPECT_TRUE(links->OpenLinkHandles().empty());
}

TEST_F(DeviceLinksTest, ASyncDeviceThatCannotBeOpenedIsRestartedOrTakenFromSynchronisation) {
  struct Case {
    const char* name;
    std::vector<OpenFailure> failures;
    bool deviceConnected;
    bool opened;
    bool restarted;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"not found", {OpenFailure::not_found}, false, false, true, {}},
      {"held, sync serves a device", {OpenFailure::access_denied}, true, false, false, {}},
      {"held, sync idle", {OpenFailure::access_denied}, false, true, false, {"take"}},
      {"held still after the take-over",
       {OpenFailure::access_denied, OpenFailure::access_denied},
       false,
       false,
       false,
       {"take"}},
      {"other failure", {OpenFailure::other}, false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devices_.clear();
    sync_ = ScriptedSync{};
    sync_.deviceConnected = c.deviceConnected;
    ScriptedDevice& device = Add("SYNC", DeviceKind::sync_serial);
    device.failures = c.failures;
    auto links = Links();
    EXPECT_EQ(links->OpenDeviceLink(u"SYNC", DeviceKind::sync_serial), c.opened);
    EXPECT_EQ(device.restarted, c.restarted);
    EXPECT_EQ(sync_.calls, c.calls);
    // A device that took the software's devices gives them back at the end.
    links->CloseAllDeviceLinks();
    EXPECT_FALSE(device.open);
    EXPECT_FALSE(sync_.stopped);
  }

  // A COM port that cannot be opened is neither restarted nor taken over.
  devices_.clear();
  sync_ = ScriptedSync{};
  ScriptedDevice& com = Add("COM", DeviceKind::com_port, u"Datalogic Serial");
  com.failures = {OpenFailure::not_found};
  EXPECT_FALSE(Links()->OpenDeviceLink(u"COM", DeviceKind::com_port));
  com.failures = {OpenFailure::access_denied};
  EXPECT_FALSE(Links()->OpenDeviceLink(u"COM", DeviceKind::com_port));
  EXPECT_FALSE(com.restarted);
  EXPECT_TRUE(sync_.calls.empty());
}

}  // namespace
