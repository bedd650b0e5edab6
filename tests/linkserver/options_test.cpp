/*
 * Checks parse_options and main_window_title against command lines. The program name and a numeric
 * "-N" switch pick the instance name and title; other switches set policy, terminals, tracing and
 * driver ports. A bad line is expected to come back with a non-empty error field rather than fail
 * in any other way.
 */
#include <gtest/gtest.h>

#include "linkserver/options.h"

using namespace qor::linkserver;

TEST(LinkServerOptions, InstanceAndTitleFollowTheStartSwitches) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* instance;
    const char* title;
  };
  // Worked cases: "-7" pads to QORLNK07 and "(07)", "-123" stays three digits, and "--for-it"
  // changes the title text. "/opt/qor/Rivo63" and "RIVO63.EXE" both give Rivo63, and "--instance
  // SHOP" sets the instance while "-2" still sets the title.
  const Case cases[] = {
      {"C:\\QOR\\qorlink.exe", {}, "qorlink", "QOR-Link"},
      {"qorlink", {"-7"}, "QORLNK07", "QOR-Link (07)"},
      {"qorlink", {"mini", "-7"}, "QORLNK07", "QOR-Link (07)"},
      {"qorlink", {"-123"}, "QORLNK123", "QOR-Link (123)"},
      {"qorlink", {"-3", "--for-it"}, "QORLNK03", "QOR-Link for IT (03)"},
      {"/opt/qor/Rivo63", {"-splash", "-max"}, "Rivo63", "Rivo63"},
      {"RIVO63.EXE", {"-splash"}, "Rivo63", "Rivo63"},
      {"qorlink", {"--instance", "SHOP", "-2"}, "SHOP", "QOR-Link (02)"},
  };
  for (const auto& c : cases) {
    Options options = parse_options(c.program, c.args);
    EXPECT_TRUE(options.error.empty()) << c.program << ": " << options.error;
    EXPECT_EQ(options.instance, c.instance) << c.program;
    EXPECT_EQ(main_window_title(options), c.title) << c.program;
  }
}

TEST(LinkServerOptions, PolicyTerminalsAndErrors) {
  Options options = parse_options("qorlink", {"--policy", "busy", "--terminals", "1,5,255", "--trace"});
  EXPECT_EQ(options.policy, Policy::busy);
  EXPECT_EQ(options.terminals, (std::set<int>{1, 5, 255}));
  EXPECT_TRUE(options.trace);
  EXPECT_EQ(options.udp_port, 0) << "no driver unless asked";
  options = parse_options("qorlink", {"--udp", "20001", "--tcp", "20002"});
  EXPECT_EQ(options.udp_port, 20001);
  EXPECT_EQ(options.tcp_port, 20002);
  // "--usb" takes a mode and a port split at the comma, given here together with "--udp".
  options = parse_options("qorlink", {"--usb", "udplan,20003", "--udp", "20001"});
  EXPECT_EQ(options.usb_mode, "udplan");
  EXPECT_EQ(options.usb_port, 20003);

  // Covers empty or out-of-range terminals, ports 0 and 65536, a missing value, and unknown or
  // extra words. A failure message shows only bad[0].
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--policy", "maybe"}, {"--policy"}, {"--terminals", "1,,2"}, {"--terminals", "256"}, {"-x"}, {"extra"},
           {"--udp", "0"}, {"--udp", "65536"}, {"--tcp", "x"}, {"--tcp"},
           {"--usb", "UDPLAN,5200"}, {"--usb", "UDPLAN", "--udp", "1"}, {"--usb", ",5200", "--udp", "1"},
           {"--usb", "UDPLAN,0", "--udp", "1"}})
    EXPECT_FALSE(parse_options("qorlink", bad).error.empty()) << bad[0];
  EXPECT_TRUE(parse_options("qorlink", {"--help"}).help);
}
