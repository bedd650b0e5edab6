#pragma once
// The monitor commands: a "|"-separated list that a host sends to open,
// start, stop and tune the monitor of terminal traffic. They act on the
// monitor's state and settings, which the monitor endpoint keeps; the
// parser itself holds nothing, so that it can be tried on any text.
#include <string>
#include <vector>

namespace qor::pipehost {

// The monitor's state, as the commands and the monitor pipe move it:
//   0  no monitor: "check" is accepted, "start" is refused
//   1  opened (a host opened the monitor pipe, or a "stop" came)
//   2  started: monitor messages are collected
// The monitor endpoint's pipe threads set it back to 0 when a monitor
// connection ends.

// The monitor settings: stored and reset by the monitor commands.
struct MonitorSettings {
  bool allTerminals = false;
  std::vector<int> terminals;
  int size = 0;
  int buffer = -1;
};

// What a command list did beyond the state and the settings.
struct MonitorCommandsResult {
  // Every command was accepted. Processing stops at the first refused one;
  // the commands before it keep their effect.
  bool accepted = true;
  // A "start" or a "stop" was applied: the monitor messages waiting for a
  // client are dropped.
  bool dropPending = false;
};

// Applies a "|"-separated monitor command list (empty fields skipped) to
// `state` and `settings`. Each command is lower-cased and matched as a
// substring, first match wins: "start" (refused in state 0), "stop"
// (refused unless in state 2; resets size and buffer), "check" (refused
// unless in state 0), "buffer" and "size" (the number after "=", if any),
// "+" (adds the terminal the command's number names; 0: all terminals),
// "-" (removes it, or adds it when not listed; 0: none). Anything else is
// refused.
MonitorCommandsResult apply_monitor_commands(const std::string& list, int& state, MonitorSettings& settings);

}  // namespace qor::pipehost
