// The native device notices: udev's announcements, played by umockdev, turned
// into notices and acted on by the worker; and the one notice slot between
// whoever raises notices and the worker. Runs with umockdev's preload
// library (tests/CMakeLists.txt), which hands the process's udev monitors
// the test bed's announcements.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/pseudo_terminal_posix.h"
#include "tests/support/temp_folder.h"
#include "tests/transports/transport_test_support.h"
#include "tests/usb/fake_sysfs.h"
#include "tests/usb/usb_descriptors.h"
#include "usb/bulk_devices.h"
#include "usb/device_links.h"
#include "usb/device_monitor.h"
#include "usb/link_io.h"
#include "usb/usb_manager.h"

using namespace qor;

namespace {

// What the worker did, in order, for the test thread to wait on.
class Journal {
 public:
  void Add(const std::string& line) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
    }
    changed_.notify_all();
  }
  // Waits for the first line after the first `from` that `wanted` takes
  // ("" when none comes).
  std::string WaitForLine(std::size_t from, const std::function<bool(const std::string&)>& wanted) {
    std::unique_lock<std::mutex> hold(lock_);
    std::string found;
    changed_.wait_for(hold, std::chrono::milliseconds(test::generous_ms), [&] {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (wanted(lines_[i])) return !(found = lines_[i]).empty();
      return false;
    });
    return found;
  }
  bool WaitFor(const std::string& line) {
    return WaitForLine(0, [&](const std::string& l) { return l == line; }) == line;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A descriptor that is readable once poked, until taken.
struct Poke {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~Poke() { close(fd); }
  void Set() {
    std::uint64_t one = 1;
    EXPECT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  bool Take() {
    std::uint64_t count = 0;
    return read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
  }
};

// The adapter tells which id the worker holds: on every address change the
// worker reads the address of its id, or looks for an adapter when it has
// none.
class RecordingAdapter : public usb::DeviceAdapter {
 public:
  RecordingAdapter(Journal& journal, Poke& change) : journal_(journal), change_(change) {}
  bool FindDeviceAdapter(std::u16string* id) override {
    id->clear();
    journal_.Add("find");
    return false;
  }
  bool ReadAdapterAddress(const std::u16string& id, std::string*, std::string*) override {
    journal_.Add("read " + platform::to_ansi(id));
    return false;
  }
  bool WatchAddressChanges() override { return true; }
  platform::WaitHandle AddressChangeHandle() override { return static_cast<platform::WaitHandle>(change_.fd); }
  bool TakeAddressChange(bool* changed) override { return *changed = change_.Take(); }
  void StopAddressWatch() override {}

 private:
  Journal& journal_;
  Poke& change_;
};

// Links that record what the worker opens and closes; a read of the one
// link blocks until the test lets it go, holding the worker.
class RecordingLinks : public usb::DeviceLinks {
 public:
  RecordingLinks(Journal& journal, Poke& readable, std::function<void()> in_read)
      : journal_(journal), readable_(readable), in_read_(std::move(in_read)) {}
  void OpenPresentDevices() override {}
  bool OpenDeviceLink(const std::u16string& path, usb::DeviceKind kind) override {
    journal_.Add("open " + std::to_string(static_cast<int>(kind)) + " " + platform::to_ansi(path));
    return true;
  }
  void CloseDeviceLink(const std::u16string& path) override { journal_.Add("close " + platform::to_ansi(path)); }
  void ReopenDeviceLinks(usb::DeviceKind) override {}
  void CloseAllDeviceLinks() override {}
  std::vector<platform::WaitHandle> OpenLinkHandles() override {
    return {static_cast<platform::WaitHandle>(readable_.fd)};
  }
  bool ReadDeviceLink(platform::WaitHandle, std::uint8_t*, std::size_t, std::size_t* length) override {
    readable_.Take();
    in_read_();
    *length = 0;
    return true;
  }
  void WriteAllDeviceLinks(const std::uint8_t*, std::size_t) override {}

 private:
  Journal& journal_;
  Poke& readable_;
  std::function<void()> in_read_;
};

// The platform's own device layer with every channel it opens, every read
// that found bytes and every close journalled: "line open <path>", "line
// read <path> <count>", "line closed <path>". A line whose node umockdev
// plays is opened at the machine's node the test names for it instead, as
// the preload library would answer a terminal's ioctls on the played node
// itself (and refuse them).
class JournalledChannel : public usb::LinkChannel {
 public:
  JournalledChannel(Journal& journal, std::string path, std::unique_ptr<usb::LinkChannel> channel)
      : journal_(journal), path_(std::move(path)), channel_(std::move(channel)) {
    journal_.Add("line open " + path_);
  }
  ~JournalledChannel() override {
    channel_.reset();
    journal_.Add("line closed " + path_);
  }
  platform::WaitHandle ReadyHandle() const override { return channel_->ReadyHandle(); }
  usb::LinkRead Read(std::uint8_t* buffer, std::size_t size) override {
    usb::LinkRead read = channel_->Read(buffer, size);
    if (read.count > 0) journal_.Add("line read " + path_ + " " + std::to_string(read.count));
    return read;
  }
  void Write(const std::uint8_t* data, std::size_t length) override { channel_->Write(data, length); }
  bool SetDtr(bool raised) override { return channel_->SetDtr(raised); }

 private:
  Journal& journal_;
  std::string path_;
  std::unique_ptr<usb::LinkChannel> channel_;
};

class JournalledLinkIo : public usb::LinkIo {
 public:
  JournalledLinkIo(Journal& journal, std::map<std::u16string, std::string> machineNodes)
      : journal_(journal), io_(usb::MakeLinkIo()), machineNodes_(std::move(machineNodes)) {}
  std::vector<usb::PresentDevice> PresentDevices() override { return io_->PresentDevices(); }
  bool DescribeDevice(const std::u16string& path, usb::DeviceKind kind, usb::DeviceDescription* description) override {
    return io_->DescribeDevice(path, kind, description);
  }
  std::unique_ptr<usb::LinkChannel> Open(const std::u16string& path, usb::OpenFailure* failure) override {
    auto machineNode = machineNodes_.find(path);
    std::unique_ptr<usb::LinkChannel> channel =
        io_->Open(machineNode == machineNodes_.end() ? path : platform::to_wide(machineNode->second), failure);
    if (!channel) return nullptr;
    return std::make_unique<JournalledChannel>(journal_, platform::to_ansi(path), std::move(channel));
  }
  bool RestartDevice(const std::u16string& path) override { return io_->RestartDevice(path); }
  void Pause(std::uint32_t ms) override { io_->Pause(ms); }

 private:
  Journal& journal_;
  std::unique_ptr<usb::LinkIo> io_;
  std::map<std::u16string, std::string> machineNodes_;
};

// The real links over the journalled device layer, with the notices the
// worker acts on journalled as RecordingLinks does.
class NoticeJournallingLinks : public usb::DeviceLinks {
 public:
  NoticeJournallingLinks(Journal& journal, std::map<std::u16string, std::string> machineNodes)
      : journal_(journal),
        links_(usb::MakeDeviceLinksOver(std::make_unique<JournalledLinkIo>(journal, std::move(machineNodes)))) {}
  void OpenPresentDevices() override { links_->OpenPresentDevices(); }
  bool OpenDeviceLink(const std::u16string& path, usb::DeviceKind kind) override {
    journal_.Add("open " + std::to_string(static_cast<int>(kind)) + " " + platform::to_ansi(path));
    return links_->OpenDeviceLink(path, kind);
  }
  void CloseDeviceLink(const std::u16string& path) override {
    journal_.Add("close " + platform::to_ansi(path));
    links_->CloseDeviceLink(path);
  }
  void ReopenDeviceLinks(usb::DeviceKind kind) override { links_->ReopenDeviceLinks(kind); }
  void CloseAllDeviceLinks() override { links_->CloseAllDeviceLinks(); }
  std::vector<platform::WaitHandle> OpenLinkHandles() override { return links_->OpenLinkHandles(); }
  bool ReadDeviceLink(platform::WaitHandle handle, std::uint8_t* buffer, std::size_t size,
                      std::size_t* length) override {
    return links_->ReadDeviceLink(handle, buffer, size, length);
  }
  void WriteAllDeviceLinks(const std::uint8_t* data, std::size_t length) override {
    links_->WriteAllDeviceLinks(data, length);
  }
  void UseSync(usb::LinkSync* sync) override { links_->UseSync(sync); }

 private:
  Journal& journal_;
  std::unique_ptr<usb::DeviceLinks> links_;
};

class DeviceNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::start_sockets(), 0); }
  void TearDown() override {
    manager_.reset();
    platform::stop_sockets();
  }

  // With the platform's own links when `realLinks` (opening the played nodes
  // of `machineNodes` at the machine's), else with links that only record.
  void StartManager(bool realLinks = false, std::map<std::u16string, std::string> machineNodes = {}) {
    usb::ManagerParts parts;
    parts.adapter = [this] { return std::make_unique<RecordingAdapter>(journal_, address_change_); };
    if (realLinks)
      parts.links = [this, machineNodes] { return std::make_unique<NoticeJournallingLinks>(journal_, machineNodes); };
    else
      parts.links = [this] {
        return std::make_unique<RecordingLinks>(journal_, link_readable_, [this] { HoldWorker(); });
      };
    parts.install_drivers = [] {};
    manager_ = std::make_unique<usb::UsbManager>(parts);
    std::int32_t result = -1;
    for (int attempt = 0; attempt < 20 && result != 0; ++attempt)
      result = manager_->Start("UDPLAN", test::free_port(platform::SocketKind::stream), 9);
    ASSERT_EQ(result, 0);
  }

  // The id the worker holds, as the next address change shows it: "read
  // <id>", or "find" when it holds none.
  std::string AdapterIdAfterAChange() {
    std::size_t from = journal_.Lines().size();
    address_change_.Set();
    return journal_.WaitForLine(from,
                                [](const std::string& line) { return line == "find" || line.rfind("read ", 0) == 0; });
  }

  void HoldWorker() {
    std::unique_lock<std::mutex> hold(hold_lock_);
    held_ = true;
    hold_changed_.notify_all();
    hold_changed_.wait_for(hold, std::chrono::milliseconds(test::generous_ms), [this] { return !holding_; });
    held_ = false;
  }

  Journal journal_;
  Poke address_change_;
  Poke link_readable_;
  std::mutex hold_lock_;
  std::condition_variable hold_changed_;
  bool holding_ = true;
  bool held_ = false;
  std::unique_ptr<usb::UsbManager> manager_;
};

TEST(DeviceMonitorPaths, AUsbDeviceIsOneBelowAUsbInterface) {
  struct Case {
    const char* devpath;
    bool usb;
  } cases[] = {
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/net/usb0", true},
      {"/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4.2/3-1.4.2:2.1/tty/ttyACM0", true},
      {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", false},  // the interface itself
      {"/devices/pci0000:00/0000:00:1f.6/net/eth0", false},
      {"/devices/virtual/net/lo", false},
      {"/devices/pnp0/00:04/tty/ttyS0", false},
      {"/devices/platform/a-b:1.0/tty/ttyX", false},
  };
  for (const Case& c : cases) EXPECT_EQ(usb::PathRunsThroughUsbInterface(c.devpath), c.usb) << c.devpath;
}

// A USB network interface that comes and goes: the first one becomes the
// adapter, a second arrival keeps it, and only its own removal clears it.
TEST_F(DeviceNoticeTest, NetworkInterfacesFollowTheAdapterRules) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-2", 0x0bb4, 0x0b05, 0x0000, 1, 2, {"rndis_host"});
  sysfs.AddUsbDevice("1-3", 0x0bb4, 0x0b05, 0x0000, 1, 3, {"rndis_host"});
  StartManager();
  ASSERT_TRUE(journal_.WaitFor("find"));

  sysfs.AddNetInterface("1-2", 0, "usb0");
  sysfs.Announce("/devices/1-2/1-2:1.0/net/usb0", "add");
  EXPECT_EQ(AdapterIdAfterAChange(), "read usb0");

  sysfs.AddNetInterface("1-3", 0, "usb1");
  sysfs.Announce("/devices/1-3/1-3:1.0/net/usb1", "add");
  EXPECT_EQ(AdapterIdAfterAChange(), "read usb0");
  sysfs.Remove("/devices/1-3/1-3:1.0/net/usb1");
  EXPECT_EQ(AdapterIdAfterAChange(), "read usb0");

  sysfs.Remove("/devices/1-2/1-2:1.0/net/usb0");
  EXPECT_EQ(AdapterIdAfterAChange(), "find");
}

// A terminal line of a USB device opens and closes a COM port link; a line
// that is no USB device's raises nothing.
TEST_F(DeviceNoticeTest, AUsbTerminalLineIsAComPort) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-4", 0x0bb4, 0x00ce, 0x0000, 1, 4, {"cdc_acm"});
  StartManager();
  sysfs.AddSerialPort("ttyS0");
  sysfs.Announce("/devices/platform/serial8250/tty/ttyS0", "add");
  sysfs.AddTty("1-4", 0, "ttyACM0");
  sysfs.Announce("/devices/1-4/1-4:1.0/tty/ttyACM0", "add");
  ASSERT_TRUE(journal_.WaitFor("open 3 /dev/ttyACM0"));
  sysfs.Remove("/devices/1-4/1-4:1.0/tty/ttyACM0");
  ASSERT_TRUE(journal_.WaitFor("close /dev/ttyACM0"));
  // Announcements are read in order: the line of no USB device came first.
  for (const std::string& line : journal_.Lines()) EXPECT_EQ(line.find("ttyS0"), line.npos) << line;
}

// The whole road of a hotplugged cradle on the platform's own links: umockdev
// plays a terminal line of a listed model arriving and leaving; the line the
// links open for its node is a pseudo-terminal whose master end the test
// holds, reached through a link outside /dev (see JournalledLinkIo). Its arrival opens the line, which
// then carries what the terminal sends, and a second announcement of it
// (umockdev announces what it adds, and the test once more) opens nothing
// twice; its removal closes it. A USB device of an unrelated class (a
// keyboard's input device) announced before raises no notice at all.
TEST_F(DeviceNoticeTest, AHotpluggedCradleLineIsOpenedAndClosed) {
  test::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.made());
  const std::string line = "/dev/ttyACM0";
  test::TempFolder folder;
  const std::string machineNode = (folder.path() / "cradle-line").string();
  std::filesystem::create_symlink(terminal.slave_name(), machineNode);
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-5", 0x045e, 0x00ce, 0x0000, 1, 5, {"cdc_acm"});
  sysfs.SetAttribute("1-5", "product", "Datalogic Serial");
  sysfs.AddUsbDevice("1-6", 0x046d, 0xc31c, 0x0000, 1, 6, {"usbhid"});
  StartManager(true, {{platform::to_wide(line), machineNode}});

  sysfs.AddRecord("P: /devices/1-6/1-6:1.0/input/input7\nE: SUBSYSTEM=input\nE: NAME=\"keyboard\"\n");
  sysfs.Announce("/devices/1-6/1-6:1.0/input/input7", "add");
  sysfs.AddTty("1-5", 0, "ttyACM0");
  sysfs.Announce("/devices/1-5/1-5:1.0/tty/ttyACM0", "add");
  ASSERT_TRUE(journal_.WaitFor("open 3 " + line));
  ASSERT_TRUE(journal_.WaitFor("line open " + line)) << "the profile matched and the line opened";

  // Bytes written before the line was set up may have been flushed by its
  // opening: the terminal sends until the line reads something.
  std::string read;
  for (int attempt = 0; attempt < 10 && read.empty(); ++attempt) {
    ASSERT_TRUE(
        terminal.Send("\x02"
                      "005000010DAORD|1\x03"
                      "abcd"));
    read = journal_.WaitForLine(0, [&](const std::string& l) { return l.rfind("line read " + line + " ", 0) == 0; });
  }
  EXPECT_NE(read, "") << "the line carries what the terminal sends";

  sysfs.Remove("/devices/1-5/1-5:1.0/tty/ttyACM0");
  ASSERT_TRUE(journal_.WaitFor("close " + line));
  ASSERT_TRUE(journal_.WaitFor("line closed " + line));
  std::vector<std::string> lines = journal_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "line open " + line), 1);
  for (const std::string& l : lines) EXPECT_EQ(l.find("input"), l.npos) << l;
}

// Two notices that arrive while the worker is busy: it acts on the second
// only.
TEST_F(DeviceNoticeTest, ANewerNoticeReplacesOneNotYetTaken) {
  StartManager();
  link_readable_.Set();
  {
    std::unique_lock<std::mutex> hold(hold_lock_);
    ASSERT_TRUE(hold_changed_.wait_for(hold, std::chrono::milliseconds(test::generous_ms), [this] { return held_; }));
  }
  manager_->PostDeviceNotice({true, usb::DeviceKind::com_port, u"first"});
  manager_->PostDeviceNotice({true, usb::DeviceKind::com_port, u"second"});
  {
    std::lock_guard<std::mutex> hold(hold_lock_);
    holding_ = false;
  }
  hold_changed_.notify_all();
  ASSERT_TRUE(journal_.WaitFor("open 3 second"));
  EXPECT_EQ(manager_->Stop(), 1);
  std::vector<std::string> lines = journal_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "open 3 first"), 0);
}

// A USB interface reached through its bulk pipes: one of the Windows Mobile
// class without a driver is a sync link while it is there; one of a model
// not in the profile table, with the same pipes, raises nothing either way.
TEST_F(DeviceNoticeTest, ABulkInterfaceIsASyncLinkWhileItIsThere) {
  test::FakeSysfs sysfs;
  StartManager();
  sysfs.AddUsbDevice("1-6", 0x1234, 0x5678, 0x0100, 1, 6, {""});
  sysfs.SetBinaryAttribute("1-6", "descriptors", test::BulkDevice());
  sysfs.AddUsbDevice("1-7", 0x0bb4, 0x0a51, 0x0000, 1, 7, {""});
  sysfs.SetAttribute("1-7:1.0", "bInterfaceClass", "ef");
  sysfs.SetAttribute("1-7:1.0", "bInterfaceSubClass", "01");
  sysfs.SetAttribute("1-7:1.0", "bInterfaceProtocol", "01");
  sysfs.SetBinaryAttribute("1-7", "descriptors", test::BulkDevice());
  // The kernel's properties of the interfaces, which are all a removal has.
  sysfs.SetProperty("1-6:1.0", "INTERFACE", "255/255/255");
  sysfs.SetProperty("1-6:1.0", "PRODUCT", "1234/5678/100");
  sysfs.SetProperty("1-7:1.0", "INTERFACE", "239/1/1");
  sysfs.SetProperty("1-7:1.0", "PRODUCT", "bb4/a51/0");

  sysfs.Announce("/devices/1-6/1-6:1.0", "add");
  sysfs.Announce("/devices/1-7/1-7:1.0", "add");
  ASSERT_TRUE(journal_.WaitFor("open 2 usb:1-7:1.0"));
  // Claiming the interface binds usbfs to it, which is announced too.
  sysfs.Announce("/devices/1-7/1-7:1.0", "bind");
  sysfs.Remove("/devices/1-6/1-6:1.0");
  sysfs.Remove("/devices/1-7/1-7:1.0");
  ASSERT_TRUE(journal_.WaitFor("close usb:1-7:1.0"));
  std::vector<std::string> lines = journal_.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "open 2 usb:1-7:1.0"), 1);
  for (const std::string& l : lines) EXPECT_EQ(l.find("1-6"), l.npos) << l;
}

TEST(BulkLinkRemoval, TheKernelsPropertiesTellWhatKindOfLinkLeft) {
  struct Case {
    const char* interfaceClass;
    const char* product;
    usb::DeviceKind kind;
  } cases[] = {
      {"239/1/1", "bb4/a51/0", usb::DeviceKind::sync_serial},
      {"255/255/255", "45e/ce/100", usb::DeviceKind::com_port},  // a model of the profile table
      {"255/255/255", "45E/CE/0", usb::DeviceKind::com_port},
      {"255/255/255", "5e0/1701/0", usb::DeviceKind::com_port},
      {"239/4/1", "1234/5678/100", usb::DeviceKind::none},
      {"", "", usb::DeviceKind::none},
      {"255/255/255", "45e", usb::DeviceKind::none},
      {"255/255/255", "1045e/ce/0", usb::DeviceKind::none},  // no 16-bit vendor id
  };
  for (const Case& c : cases)
    EXPECT_EQ(usb::RemovedBulkLinkKind(c.interfaceClass, c.product), c.kind) << c.interfaceClass << " " << c.product;
}

// A restart is a port reset through the usbfs node of the USB device behind
// the path, a bulk link's or a line's. umockdev's preload library answers
// usbfs ioctls on the node it plays, so this shows the road to the node and
// the ioctl; what the reset does to a terminal only a real cradle shows.
TEST(DeviceRestart, ResetsTheUsbDeviceBehindTheLinkPath) {
  test::FakeSysfs sysfs;
  // A USB device with a played usbfs node and one interface, as records.
  auto addPlayedDevice = [&](const std::string& name, int address, const char* interfaceClass, const char* driver) {
    char node[32];
    std::snprintf(node, sizeof node, "bus/usb/001/%03d", address);
    sysfs.AddRecord("P: /devices/" + name + "/" + name + ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface" +
                    "\nA: bInterfaceNumber=00\nA: bInterfaceClass=" + interfaceClass +
                    "\nA: bInterfaceSubClass=01\nA: bInterfaceProtocol=01\n\nP: /devices/" + name + "\nN: " + node +
                    "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DEVNAME=/dev/" + node +
                    "\nA: busnum=1\nA: devnum=" + std::to_string(address) +
                    "\nA: idVendor=045e\nA: idProduct=00ce\nA: bConfigurationValue=1\nA: bNumConfigurations=1\n");
    sysfs.SetBinaryAttribute(name, "descriptors", test::BulkDevice());
    if (*driver) {
      sysfs.AddDriver(driver);
      std::filesystem::create_directory_symlink(
          std::filesystem::path(sysfs.root()) / "bus/usb/drivers" / driver,
          std::filesystem::path(sysfs.root()) / "devices" / name / (name + ":1.0") / "driver");
    }
  };
  addPlayedDevice("1-7", 7, "ef", "");
  addPlayedDevice("1-8", 8, "02", "cdc_acm");
  sysfs.AddTty("1-8", 0, "ttyACM0");

  auto io = usb::MakeLinkIo();
  ASSERT_EQ(io->PresentDevices().size(), 2u) << "the bulk link and the line";
  EXPECT_TRUE(io->RestartDevice(u"usb:1-7:1.0"));
  EXPECT_TRUE(io->RestartDevice(u"USB:1-7:1.0"));
  EXPECT_TRUE(io->RestartDevice(u"/dev/ttyACM0"));
  EXPECT_FALSE(io->RestartDevice(u"usb:1-9:1.0"));
  EXPECT_FALSE(io->RestartDevice(u"/dev/ttyACM9"));
}

}  // namespace
