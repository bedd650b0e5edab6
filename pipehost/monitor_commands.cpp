/*
 * Walks the list field by field, lower-cases each field and tests it for the command words in a
 * fixed order, changing the caller's state and settings at once. Nothing is kept between calls, so
 * a refusal partway leaves the earlier fields applied and the later ones unread.
 */
#include "pipehost/monitor_commands.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "pipehost/text_number.h"

namespace qor::pipehost {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// "buffer=5" and "size=3": the number after the first "=", when the "="
// is not the first character.
void assign_after_equals(const std::string& token, int& setting) {
  std::size_t equals = token.find('=');
  if (equals != std::string::npos && equals > 0) setting = leading_int(token.substr(equals + 1));
}

}  // namespace

MonitorCommandsResult apply_monitor_commands(const std::string& list, int& state, MonitorSettings& settings) {
  MonitorCommandsResult result;
  auto refused = [&result] {
    result.accepted = false;
    return result;
  };
  std::size_t at = 0;
  // The "<=" also visits the field after a trailing "|": for "start|" the second pass finds an
  // empty field at position 6 and skips it, and an empty list is accepted with nothing changed.
  while (at <= list.size()) {
    std::size_t end = list.find('|', at);
    if (end == std::string::npos) end = list.size();
    std::string token = lower(list.substr(at, end - at));
    at = end + 1;
    if (token.empty()) continue;

    // The order of these tests decides ambiguous fields: "buffer=-1" reaches the "buffer" branch
    // before the "-" test, so it sets the buffer setting instead of removing a terminal.
    if (contains(token, "start")) {
      if (state == 0) return refused();
      result.dropPending = true;
      state = 2;
    } else if (contains(token, "stop")) {
      if (state != 2) return refused();
      state = 1;
      result.dropPending = true;
      settings.size = 0;
      settings.buffer = -1;
    } else if (contains(token, "check")) {
      if (state != 0) return refused();
    } else if (contains(token, "buffer")) {
      assign_after_equals(token, settings.buffer);
    } else if (contains(token, "size")) {
      assign_after_equals(token, settings.size);
    } else if (contains(token, "+")) {
      int n = leading_int(token);
      std::vector<int>& listed = settings.terminals;
      // A 0 means all terminals, and any listed ones are dropped with it; a number already listed
      // is not added twice.
      if (n == 0) {
        settings.allTerminals = true;
        listed.clear();
      } else if (std::find(listed.begin(), listed.end(), n) == listed.end()) {
        listed.push_back(n);
      }
    } else if (contains(token, "-")) {
      int n = leading_int(token);
      // Negating INT_MIN would overflow, so it maps to INT_MAX; for "-7", a parsed -7 becomes
      // terminal 7.
      if (n < 0) n = n == INT_MIN ? INT_MAX : -n;
      std::vector<int>& listed = settings.terminals;
      auto found = std::find(listed.begin(), listed.end(), n);
      // A "-" field toggles: it removes a listed terminal and adds one that is not listed, while 0
      // clears the list and the all-terminals flag.
      if (n == 0) {
        settings.allTerminals = false;
        listed.clear();
      } else if (found != listed.end()) {
        listed.erase(found);
      } else {
        listed.push_back(n);
      }
    } else {
      return refused();
    }
  }
  return result;
}

}  // namespace qor::pipehost
