#pragma once
// The form control on the dispatch surface: _ConnectControl's members, by
// DISPID, onto ConnectControl. The native library offers it to hosts
// through qor/dispatch.h.
#include <memory>

#include "dispatch/dispatch_object.h"
#include "webpost/connect_control.h"

namespace qor::webpost {

class ConnectControlDispatch : public dispatch::DispatchObject {
 public:
  // With the target's HTTP client, or the one given.
  ConnectControlDispatch();
  explicit ConnectControlDispatch(std::unique_ptr<HttpClient> client);

  const dispatch::MemberTable& members() const override;
  int32_t call(const dispatch::Member& member, dispatch::Arguments& args, dispatch::Value* result) override;

  ConnectControl& control() { return control_; }

 private:
  ConnectControl control_;
};

}  // namespace qor::webpost
