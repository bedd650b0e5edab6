#include "webpost/form_scanner.h"

#include <unordered_map>

#include "webpost/text_case.h"

namespace qor::webpost {

namespace {

constexpr std::u16string_view crlf = u"\r\n";

std::u16string replace_all(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::u16string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

ScanError malformed(const char16_t* what) { return ScanError{malformed_page_error, std::u16string(u"Malformed page: ") + what}; }

// One pass of the scan; the searches are shared by all tags of the page.
class Scanner {
 public:
  explicit Scanner(ScanResult& result)
      : out_(result),
        text_(result.text),
        upper_(upper_text(result.text)),
        name_attribute_(upper_, u"NAME="),
        input_start_(upper_, u"<INPUT "),
        textarea_start_(upper_, u"<TEXTAREA "),
        form_start_(upper_, u"<FORM "),
        textarea_end_(upper_, u"</TEXTAREA>"),
        quoted_name_(upper_, u"NAME=\""),
        quoted_value_(upper_, u"VALUE=\""),
        name_quote_(upper_, u"\""),
        value_quote_(upper_, u"\""),
        action_(upper_, u"ACTION="),
        action_blank_(upper_, u" "),
        content_end_(upper_, u"<") {}

  void run() {
    // The pieces between the ">" of the page; the appended ">" ends the last.
    std::size_t start = 0;
    while (start < text_.size() && !out_.error) {
      std::size_t end = text_.find(u'>', start);
      scan_piece(start, end);
      start = end + 1;
    }
  }

 private:
  void scan_piece(std::size_t start, std::size_t end) {
    std::size_t at;
    if (!name_attribute_.find_within(start, end, &at)) return;
    if (input_start_.find_within(start, end, &at)) {
      record_input(at, end + 1);
    } else if (textarea_start_.find_within(start, end, &at)) {
      std::size_t close;
      // A text area that never closes runs to the end of the page (without
      // the ">" the scan appended).
      std::size_t text_end = textarea_end_.find_within(at, text_.size(), &close) ? close + 11 : text_.size() - 1;
      record_textarea(at, end, text_end);
    } else if (form_start_.find_within(start, end, &at)) {
      record_form(at, end + 1);
    }
  }

  ScannedField& add_field() { return out_.fields.emplace_back(); }

  // The quoted value of an attribute inside [start, end): false with the
  // error set when its closing quote is missing; true and nothing read when
  // the attribute is not there.
  bool read_quoted(ForwardSearch& attribute, std::size_t attribute_length, ForwardSearch& quote, std::size_t start,
                   std::size_t end, std::u16string* value) {
    std::size_t at;
    if (!attribute.find_within(start, end, &at)) return true;
    std::size_t first = at + attribute_length;
    std::size_t close;
    if (!quote.find_within(first, end, &close)) {
      out_.error = malformed(u"a quoted attribute value has no closing quote");
      return false;
    }
    *value = text_.substr(first, close - first);
    return true;
  }

  void set_tag(ScannedField& field, std::size_t start, std::size_t end) {
    field.tag_offset = start;
    field.tag_length = end - start;
  }

  void record_input(std::size_t start, std::size_t end) {
    ScannedField& field = add_field();
    if (!read_quoted(quoted_name_, 6, name_quote_, start, end, &field.name)) return;
    if (!read_quoted(quoted_value_, 7, value_quote_, start, end, &field.value)) return;
    set_tag(field, start, end);
  }

  // `start_tag_end` is the ">" of the start tag; the name is read there only,
  // never from the content.
  void record_textarea(std::size_t start, std::size_t start_tag_end, std::size_t end) {
    ScannedField& field = add_field();
    if (!read_quoted(quoted_name_, 6, name_quote_, start, start_tag_end + 1, &field.name)) return;
    std::size_t lt;
    if (!content_end_.find_within(start_tag_end + 1, end, &lt)) {
      out_.error = malformed(u"a text area's content has no end");
      return;
    }
    field.value = text_.substr(start_tag_end + 1, lt - start_tag_end - 1);
    set_tag(field, start, end);
  }

  void record_form(std::size_t start, std::size_t end) {
    ScannedField& field = add_field();
    field.name = u"FORM";
    std::size_t at;
    if (action_.find_within(start, end, &at)) {
      std::size_t first = at + 7;
      // The value runs to the next blank, or to the end of the tag text when
      // the action is the tag's last attribute (end - 1 is its ">"). A value
      // that opens a quote there without closing it is malformed, as any
      // other unterminated quoted value is.
      std::size_t value_end;
      if (!action_blank_.find_within(first, end, &value_end)) {
        value_end = end - 1;
        std::u16string_view rest = std::u16string_view(text_).substr(first, value_end - first);
        if (!rest.empty() && rest.front() == u'"' && rest.find(u'"', 1) == std::u16string_view::npos) {
          out_.error = malformed(u"a form action's quoted value has no closing quote");
          return;
        }
      }
      std::u16string quoted = text_.substr(first, value_end - first);
      std::u16string unquoted;
      for (char16_t unit : quoted)
        if (unit != u'"') unquoted.push_back(unit);
      if (unquoted.size() != quoted.size()) out_.rewrites.push_back({quoted, unquoted});
      field.value = std::move(unquoted);
    }
    set_tag(field, start, end);
  }

  ScanResult& out_;
  const std::u16string& text_;
  const std::u16string upper_;
  ForwardSearch name_attribute_, input_start_, textarea_start_, form_start_, textarea_end_;
  ForwardSearch quoted_name_, quoted_value_, name_quote_, value_quote_;
  ForwardSearch action_, action_blank_, content_end_;
};

// Polynomial hashes of every prefix of a text, two of them modulo primes
// below 2^31 (so that products fit 64 bits on every target), so that any
// slice's hash costs a few look-ups.
class PrefixHashes {
 public:
  explicit PrefixHashes(std::u16string_view text) : prefix_(text.size() + 1), power_(text.size() + 1) {
    power_[0] = {1, 1};
    for (std::size_t i = 0; i < text.size(); ++i) {
      prefix_[i + 1] = step(prefix_[i], text[i]);
      power_[i + 1] = {power_[i].a * base_a % prime_a, power_[i].b * base_b % prime_b};
    }
  }

  std::uint64_t slice(std::size_t start, std::size_t end) const {
    const Pair& whole = prefix_[end];
    const Pair& head = prefix_[start];
    const Pair& power = power_[end - start];
    std::uint64_t a = (whole.a + prime_a - head.a * power.a % prime_a) % prime_a;
    std::uint64_t b = (whole.b + prime_b - head.b * power.b % prime_b) % prime_b;
    return key(a, b, end - start);
  }

  static std::uint64_t of(std::u16string_view text) {
    Pair hash;
    for (char16_t unit : text) hash = step(hash, unit);
    return key(hash.a, hash.b, text.size());
  }

 private:
  struct Pair {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
  };
  static constexpr std::uint64_t prime_a = 2147483647;
  static constexpr std::uint64_t prime_b = 2147483629;
  static constexpr std::uint64_t base_a = 1000003;
  static constexpr std::uint64_t base_b = 69069;

  static Pair step(const Pair& hash, char16_t unit) {
    return {(hash.a * base_a + unit + 1) % prime_a, (hash.b * base_b + unit + 1) % prime_b};
  }
  static std::uint64_t key(std::uint64_t a, std::uint64_t b, std::size_t length) {
    return ((a << 31) ^ b) + std::uint64_t(length) * 0x9E3779B97F4A7C15ull;
  }

  std::vector<Pair> prefix_;
  std::vector<Pair> power_;
};

}  // namespace

std::u16string to_marked_lines(std::u16string_view text) { return replace_all(text, crlf, line_break_marker); }

std::u16string from_marked_lines(std::u16string_view text) { return replace_all(text, line_break_marker, crlf); }

ScanResult scan_form_page(std::u16string_view page) {
  ScanResult result;
  result.text = to_marked_lines(page);
  result.text.push_back(u'>');
  Scanner(result).run();
  return result;
}

std::u16string rewrite_actions(std::u16string_view page, const std::vector<ActionRewrite>& rewrites) {
  if (rewrites.empty()) return std::u16string(page);
  std::vector<std::u16string> upper_quoted;
  for (const ActionRewrite& rewrite : rewrites) upper_quoted.push_back(upper_text(rewrite.quoted));
  std::u16string upper = upper_text(page);
  // A page has a form or a few: their values are compared directly. Only a
  // page with many needs the hashes, which keep it to one pass too.
  constexpr std::size_t compared_directly = 8;
  std::optional<PrefixHashes> hashes;
  std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
  if (rewrites.size() > compared_directly) {
    hashes.emplace(upper);
    for (std::size_t i = 0; i < upper_quoted.size(); ++i) by_hash.emplace(PrefixHashes::of(upper_quoted[i]), i);
  }
  auto matching = [&](std::size_t first, std::size_t end) -> const ActionRewrite* {
    std::u16string_view run = std::u16string_view(upper).substr(first, end - first);
    if (!hashes) {
      for (std::size_t i = 0; i < upper_quoted.size(); ++i)
        if (upper_quoted[i] == run) return &rewrites[i];
      return nullptr;
    }
    auto [lo, hi] = by_hash.equal_range(hashes->slice(first, end));
    for (auto it = lo; it != hi; ++it)
      if (upper_quoted[it->second] == run) return &rewrites[it->second];
    return nullptr;
  };

  ForwardSearch action(upper, u"ACTION=");
  ForwardSearch blank(upper, u" ");
  std::u16string out;
  out.reserve(page.size());
  std::size_t copied = 0;
  std::size_t from = 0;
  for (std::size_t at = action.find(from); at != ForwardSearch::npos; at = action.find(from)) {
    std::size_t first = at + 7;
    // As the scan read it: up to the next blank, or to the end of the tag.
    std::size_t end = blank.find(first);
    if (end == ForwardSearch::npos) end = page.size();
    std::size_t tag_end = page.find(u'>', first);
    if (tag_end < end) end = tag_end;
    const ActionRewrite* match = matching(first, end);
    if (!match) {
      from = first;
      continue;
    }
    out.append(page.substr(copied, at - copied));
    out.append(u"ACTION=");
    out.append(match->unquoted);
    copied = end;
    from = end;
  }
  out.append(page.substr(copied));
  return out;
}

}  // namespace qor::webpost
