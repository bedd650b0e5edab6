#pragma once
// An automation object reached through the dispatch surface: its member
// table, and one call per member with arguments already checked. invoke()
// is the whole road of one host call: find the member, decode the
// arguments, run it, hand the result back.
#include <cstdint>
#include <string>

#include "dispatch/arguments.h"
#include "dispatch/member_table.h"

namespace qor::dispatch {

// What a member gives back.
struct Value {
  ResultKind kind = ResultKind::none;
  int32_t number = 0;
  Text text;
};

class DispatchObject {
 public:
  virtual ~DispatchObject() = default;

  virtual const MemberTable& members() const = 0;

  // Runs `member` with decoded arguments; a status (0 or an HRESULT error
  // of the member, such as E_FAIL for a property value out of range). Out
  // parameters go through `args`, the result into `*result`.
  virtual int32_t call(const Member& member, Arguments& args, Value* result) = 0;

  // See QorDispatch_Invoke in qor/dispatch.h.
  int32_t invoke(int32_t dispid, int32_t flags, QorVariant* args, int32_t count, QorVariant* result,
                 int32_t* bad_argument);

  // The description of the error the last invoke() raised (see raise());
  // null when it raised none.
  const Text& error_description() const { return error_description_; }

 protected:
  // For call(): the member fails with `status` and a description for
  // people, as a Windows object fills an exception record. Returns
  // `status`, so that call() can end with `return raise(...)`.
  int32_t raise(int32_t status, std::u16string description);

 private:
  Text error_description_;
};

}  // namespace qor::dispatch
