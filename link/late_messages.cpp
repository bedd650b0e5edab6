/*
 * Keeps one process-wide first-in, first-out queue of texts behind a mutex: push appends, take
 * removes the oldest, count reports how many wait.
 */
#include "link/late_messages.h"

#include <deque>
#include <mutex>

namespace qor::link {
namespace {

struct LateMessages {
  std::mutex lock;
  std::deque<std::string> texts;
};

LateMessages& late_messages() {
  // Never deleted here, so a reply thread that pushes late still finds it alive.
  static LateMessages* late = new LateMessages;  // lives until the library is unloaded
  return *late;
}

}  // namespace

void push_late_message(std::string text) {
  LateMessages& late = late_messages();
  std::lock_guard<std::mutex> hold(late.lock);
  late.texts.push_back(std::move(text));
}

std::optional<std::string> take_late_message() {
  LateMessages& late = late_messages();
  std::lock_guard<std::mutex> hold(late.lock);
  // An empty queue gives nullopt, so an empty message stays distinct from none.
  if (late.texts.empty()) return std::nullopt;
  std::string text = std::move(late.texts.front());
  late.texts.pop_front();
  return text;
}

std::size_t late_message_count() {
  LateMessages& late = late_messages();
  std::lock_guard<std::mutex> hold(late.lock);
  return late.texts.size();
}

}  // namespace qor::link
