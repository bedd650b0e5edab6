/*
 * Copies nullable UTF-16 texts to and from NUL-terminated new[] buffers that free_string releases
 * with delete[]; null maps to null both ways.
 */
#include "dispatch/wide_string.h"

#include <cstring>
#include <new>

namespace qor::dispatch {

QorWChar* alloc_string(const Text& text) {
  if (!text) return nullptr;
  auto* copy = new QorWChar[text->size() + 1];
  std::memcpy(copy, text->data(), text->size() * sizeof(QorWChar));
  copy[text->size()] = u'\0';
  return copy;
}

void free_string(QorWChar* text) { delete[] text; }

Text text_of(const QorWChar* text) {
  if (!text) return std::nullopt;
  return std::u16string(text);
}

}  // namespace qor::dispatch
