#pragma once
// The fields of the current form page, as the host reads and changes them.
//
// Fields are numbered 1 to count() in page order; number 0 is an empty entry
// that belongs to no field. Before the first page the store does not exist:
// every getter then gives empty text and the post body is empty. Values and
// tags keep line breaks as the marker "|RC|" inside; the accessors give and
// take CR LF.
//
// A name is looked up without regard to case (exactly otherwise: "qty " is
// not "qty"), and the last field of the page with that name is the one
// found, so that of two inputs named alike the second is read and changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "webpost/form_scanner.h"

namespace qor::webpost {

class FieldStore {
 public:
  // Rebuilds the store from a page. The page's quoted form actions are
  // written without their quotes in `*page`. The scan's error, if any; the
  // fields recorded before it stay.
  std::optional<ScanError> rebuild(std::u16string* page);

  // Back to the single empty entry (the store then exists).
  void reset();

  std::int32_t count() const { return static_cast<std::int32_t>(fields_.size()) - (fields_.empty() ? 0 : 1); }
  bool exists() const { return !fields_.empty(); }

  // Empty text when there is no such field.
  std::u16string name(std::int32_t index) const;
  std::u16string value(std::u16string_view name) const;
  std::u16string tag(std::u16string_view name) const;
  // Nothing when there is no such field.
  void update_value(std::u16string_view name, std::u16string_view value);

  struct Pair {
    std::u16string name;
    std::u16string value;  // with CR LF
  };
  // The pairs a post sends, in page order: every field but "FORM" whose
  // name and value are not empty or blanks only.
  std::vector<Pair> post_pairs() const;

 private:
  struct Entry {
    std::u16string name;
    std::u16string value;
    std::size_t tag_offset = 0;
    std::size_t tag_length = 0;
  };
  // 0 when no field has that name.
  std::size_t find(std::u16string_view name) const;

  std::vector<Entry> fields_;
  // The scanned page text the tags are places in.
  std::u16string scanned_;
  // Upper-case name -> the highest index with that name; made at the first
  // look-up after a rebuild, so that a page costs nothing for names that are
  // never asked for.
  mutable std::unordered_map<std::u16string, std::size_t> by_name_;
  mutable bool indexed_ = false;
};

}  // namespace qor::webpost
