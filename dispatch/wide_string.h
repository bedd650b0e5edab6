#pragma once
// The strings handed across the C dispatch interface: NUL-terminated UTF-16
// made by one allocator, so that whichever side frees them uses the same.
#include <optional>
#include <string>

#include "qor/dispatch.h"

namespace qor::dispatch {

// A text that may be null (a null automation string is not an empty one).
using Text = std::optional<std::u16string>;

// A new NUL-terminated copy (null for a null text); throws std::bad_alloc.
QorWChar* alloc_string(const Text& text);
void free_string(QorWChar* text);

// The text a caller passed: null stays null.
Text text_of(const QorWChar* text);

}  // namespace qor::dispatch
