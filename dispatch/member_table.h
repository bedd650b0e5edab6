#pragma once
// The description of an automation object's members: what a host can find by
// name and call by DISPID, with the kinds of its parameters. One table per
// class, written once beside the class; the dispatch surface decodes every
// call against it before the object sees it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qor/dispatch.h"

namespace qor::dispatch {

enum class MemberKind : int32_t {
  method = QOR_MEMBER_METHOD,
  property_get = QOR_MEMBER_PROPERTYGET,
  property_put = QOR_MEMBER_PROPERTYPUT,
};

enum class ParamKind : int32_t {
  number = QOR_PARAM_NUMBER,
  text = QOR_PARAM_TEXT,
  number_out = QOR_PARAM_NUMBER_OUT,
  text_out = QOR_PARAM_TEXT_OUT,
};

// What a member gives back: nothing, a number (a method's rc, a number
// property), a text or a true/false value.
enum class ResultKind : int32_t { none = QOR_VT_EMPTY, number = QOR_VT_I4, text = QOR_VT_WSTR, boolean = QOR_VT_BOOL };

struct Param {
  const char* name;
  ParamKind kind;
};

struct Member {
  const char* name;
  int32_t dispid;
  MemberKind kind;
  ResultKind result;
  std::vector<Param> params;
  // Parameters from this index on may be left out; they then take
  // `optional_default` (only number parameters are optional).
  std::size_t optional_from;
  int32_t optional_default = 0;
};

class MemberTable {
 public:
  explicit MemberTable(std::vector<Member> members);

  const std::vector<Member>& members() const { return members_; }

  // The member of that DISPID and kind, or null.
  const Member* find(int32_t dispid, MemberKind kind) const;

  // The DISPID of a name; names compare without regard to (ASCII) case, as
  // scripting hosts look them up.
  std::optional<int32_t> dispid_of(std::u16string_view name) const;

  // The member a call with the platform's DISPATCH_ flags reaches: a put
  // when the put flag is set; otherwise the method, or the property get
  // (hosts such as VBScript ask for both at once).
  const Member* resolve(int32_t dispid, int32_t flags) const;

 private:
  std::vector<Member> members_;
};

// The C description of a member, for QorDispatch_Member.
QorMemberInfo describe(const Member& member);

}  // namespace qor::dispatch
