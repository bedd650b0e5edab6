#pragma once
// The arguments of one call, checked against the member's parameters before
// the object runs: a wrong type, a missing required argument or a wrong
// count is a clear status here, and never reaches the object.
#include <cstdint>
#include <vector>

#include "dispatch/member_table.h"
#include "dispatch/wide_string.h"

namespace qor::dispatch {

class Arguments {
 public:
  // In parameters.
  int32_t number(std::size_t index) const { return values_.at(index).number; }
  const Text& text(std::size_t index) const { return values_.at(index).text; }

  // Out parameters: stored only where the caller gave a place. A text
  // replaces (and frees) what the caller's place held.
  bool has_place(std::size_t index) const;
  void set_number(std::size_t index, int32_t value);
  void set_text(std::size_t index, const Text& value);

  struct Value {
    int32_t number = 0;
    Text text;
    int32_t* number_out = nullptr;
    QorWChar** text_out = nullptr;
  };
  std::vector<Value>& values() { return values_; }

 private:
  std::vector<Value> values_;
};

struct DecodeStatus {
  int32_t status = 0;         // 0, QOR_DISP_E_BADPARAMCOUNT, _TYPEMISMATCH, _PARAMNOTOPTIONAL
  int32_t bad_argument = -1;  // the argument at fault, for the last two
};

// Checks `count` arguments (declared order) against `member` and fills `out`.
// A number parameter takes QOR_VT_I4; a text QOR_VT_WSTR; an out parameter
// its type or-ed with QOR_VT_BYREF. QOR_VT_ERROR or QOR_VT_EMPTY leaves out
// an optional parameter (its default is used); a required one left out, or
// missing at the end, is QOR_DISP_E_PARAMNOTOPTIONAL. More arguments than
// parameters, a negative count, or arguments without storage are
// QOR_DISP_E_BADPARAMCOUNT.
DecodeStatus decode_arguments(const Member& member, const QorVariant* args, int32_t count, Arguments* out);

}  // namespace qor::dispatch
