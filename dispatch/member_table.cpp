/*
 * The table is a plain vector searched in order. find() matches a DISPID together with a member
 * kind, dispid_of() matches a name without regard to ASCII case, and resolve() chooses the kind to
 * look for from the call flags. describe() flattens one member into the C record used by
 * QorDispatch_Member.
 */
#include "dispatch/member_table.h"

#include <utility>

namespace qor::dispatch {

namespace {

// Only A-Z are folded; every other character compares as it is.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool same_name(const char* ascii, std::u16string_view name) {
  std::size_t i = 0;
  for (; ascii[i] != '\0'; ++i) {
    // Bytes are widened through unsigned char so values above 127 do not sign-extend. Example:
    // "Name" matches u"NAME", while u"Names" fails the length check at the end.
    if (i >= name.size() || fold(static_cast<char16_t>(static_cast<unsigned char>(ascii[i]))) != fold(name[i]))
      return false;
  }
  return i == name.size();
}

}  // namespace

MemberTable::MemberTable(std::vector<Member> members) : members_(std::move(members)) {}

const Member* MemberTable::find(int32_t dispid, MemberKind kind) const {
  for (const Member& m : members_)
    if (m.dispid == dispid && m.kind == kind) return &m;
  return nullptr;
}

std::optional<int32_t> MemberTable::dispid_of(std::u16string_view name) const {
  // The first member with the name wins, so a property's get and put entries answer with the first
  // one's DISPID.
  for (const Member& m : members_)
    if (same_name(m.name, name)) return m.dispid;
  return std::nullopt;
}

const Member* MemberTable::resolve(int32_t dispid, int32_t flags) const {
  // With the put flag there is no fallback: a DISPID without a put member yields null.
  if (flags & QOR_DISPATCH_PROPERTYPUT) return find(dispid, MemberKind::property_put);
  if (flags & QOR_DISPATCH_METHOD)
    if (const Member* m = find(dispid, MemberKind::method)) return m;
  // Example: method|get flags on a DISPID that has only a property get find no method and fall
  // through to the get.
  if (flags & (QOR_DISPATCH_PROPERTYGET | QOR_DISPATCH_METHOD)) return find(dispid, MemberKind::property_get);
  return nullptr;
}

QorMemberInfo describe(const Member& member) {
  QorMemberInfo info{};
  info.name = member.name;
  info.dispid = member.dispid;
  info.kind = static_cast<int32_t>(member.kind);
  info.result_type = static_cast<int32_t>(member.result);
  info.param_count = static_cast<int32_t>(member.params.size());
  info.optional_from = static_cast<int32_t>(member.optional_from);
  // Parameters past QOR_DISPATCH_MAX_PARAMS are left out of the arrays, though param_count still
  // gives the full count; the name pointers point at the member's own strings.
  for (std::size_t i = 0; i < member.params.size() && i < QOR_DISPATCH_MAX_PARAMS; ++i) {
    info.params[i] = static_cast<int32_t>(member.params[i].kind);
    info.param_names[i] = member.params[i].name;
  }
  return info;
}

}  // namespace qor::dispatch
