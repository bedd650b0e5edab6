/*
 * Keeps the current page's fields: rebuild resets the store, copies the scan's fields in after
 * entry 0 and keeps the scanned text that tags are slices of. Look-ups by name go through find,
 * whose index is built lazily and cleared by reset.
 */
#include "webpost/field_store.h"

#include "webpost/text_case.h"

namespace qor::webpost {

namespace {

// Also true for empty text, since find_first_not_of then gives npos.
bool blank_only(std::u16string_view text) { return text.find_first_not_of(u' ') == std::u16string_view::npos; }

}  // namespace

void FieldStore::reset() {
  fields_.assign(1, Entry{});
  scanned_.clear();
  by_name_.clear();
  // Clearing the index here makes the next find rebuild it from the new entries.
  indexed_ = false;
}

std::optional<ScanError> FieldStore::rebuild(std::u16string* page) {
  reset();
  ScanResult scan = scan_form_page(*page);
  fields_.reserve(scan.fields.size() + 1);
  for (ScannedField& field : scan.fields) {
    fields_.push_back(Entry{std::move(field.name), std::move(field.value), field.tag_offset, field.tag_length});
  }
  scanned_ = std::move(scan.text);
  // Tag offsets stay within scanned_, so rewriting the host's page afterwards leaves them valid.
  if (!scan.rewrites.empty()) *page = rewrite_actions(*page, scan.rewrites);
  return scan.error;
}

std::size_t FieldStore::find(std::u16string_view name) const {
  if (!indexed_) {
    // Later indices overwrite earlier ones, so the last field with a name wins; entry 0's empty
    // name is indexed too and is replaced by any field whose name is empty.
    for (std::size_t i = 0; i < fields_.size(); ++i) by_name_[upper_text(fields_[i].name)] = i;
    indexed_ = true;
  }
  auto found = by_name_.find(upper_text(name));
  return found == by_name_.end() ? 0 : found->second;
}

std::u16string FieldStore::name(std::int32_t index) const {
  // Index 0 is in range and gives entry 0's empty name.
  if (index < 0 || static_cast<std::size_t>(index) >= fields_.size()) return {};
  return fields_[index].name;
}

std::u16string FieldStore::value(std::u16string_view name) const {
  std::size_t index = find(name);
  return index == 0 ? std::u16string() : from_marked_lines(fields_[index].value);
}

std::u16string FieldStore::tag(std::u16string_view name) const {
  std::size_t index = find(name);
  if (index == 0) return {};
  const Entry& entry = fields_[index];
  return from_marked_lines(std::u16string_view(scanned_).substr(entry.tag_offset, entry.tag_length));
}

void FieldStore::update_value(std::u16string_view name, std::u16string_view value) {
  std::size_t index = find(name);
  if (index != 0) fields_[index].value = to_marked_lines(value);
}

std::vector<FieldStore::Pair> FieldStore::post_pairs() const {
  std::vector<Pair> pairs;
  for (const Entry& entry : fields_) {
    // The upper-case comparison skips "form" and "Form" as well.
    if (upper_text(entry.name) == u"FORM" || blank_only(entry.name) || blank_only(entry.value)) continue;
    pairs.push_back(Pair{entry.name, from_marked_lines(entry.value)});
  }
  return pairs;
}

}  // namespace qor::webpost
