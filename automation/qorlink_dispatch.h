#pragma once
// The QorLink object on the dispatch surface: IQorLink's members, by DISPID,
// onto the object's methods and settings.
#include <functional>
#include <string>

#include "automation/qorlink_object.h"
#include "dispatch/dispatch_object.h"

namespace qor::automation {

class QorLinkDispatch : public dispatch::DispatchObject {
 public:
  // `version` gives the Version text (the library's own record by default).
  explicit QorLinkDispatch(ClientBinding binding, QorLinkObject::Ticks ticks = nullptr,
                           std::function<std::u16string()> version = nullptr);

  const dispatch::MemberTable& members() const override;
  int32_t call(const dispatch::Member& member, dispatch::Arguments& args, dispatch::Value* result) override;

  QorLinkObject& object() { return object_; }

 private:
  QorLinkObject object_;
  std::function<std::u16string()> version_;
};

}  // namespace qor::automation
