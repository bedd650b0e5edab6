/*
 * Keeps one registry per loaded library, made on first use, that owns the endpoints in creation
 * order and holds two non-owning pointers to the answer and monitor endpoints. kind_of sets an
 * endpoint's kind from its name alone. set_reference and forget keep those two pointers. Retiring
 * and destroying data endpoints both skip whichever endpoints are references, and those stay owned
 * in the list.
 */
#include "pipehost/endpoint_registry.h"

#include <utility>

namespace qor::pipehost {

namespace {
// Longer names are cut, so a 130-character name keeps its first 127 characters.
constexpr std::size_t answer_pipe_name_limit = 127;
}  // namespace

namespace {

// Like the plug-in's state (plugin_state.cpp), not a static object: endpoints
// left at process exit are torn down by the unload work or not at all.
EndpointRegistry* the_registry = nullptr;

}  // namespace

EndpointRegistry& endpoint_registry() {
  if (!the_registry) the_registry = new EndpointRegistry;
  return *the_registry;
}

void release_endpoint_registry() {
  // Deleting runs the destructor, which destroys each endpoint still held; clearing the pointer
  // lets the next endpoint_registry() make a fresh registry.
  delete the_registry;
  the_registry = nullptr;
}

void set_answer_pipe_name(const std::string& name) {
  endpoint_registry().answerPipeName = name.substr(0, answer_pipe_name_limit);
}

EndpointRegistry::~EndpointRegistry() { destroy_all(); }

CNamedPipeCommand::Kind EndpointRegistry::kind_of(const std::string& name) const {
  using Kind = CNamedPipeCommand::Kind;
  // The monitor name is compared first, so if both names were equal the endpoint would count as a
  // monitor; any other name gives a data endpoint.
  return name == monitorPipeName ? Kind::monitor : name == answerPipeName ? Kind::answer : Kind::data;
}

// --- the references -----------------------------------------------------------

CNamedPipeCommand* EndpointRegistry::reference(CNamedPipeCommand::Kind kind) const {
  switch (kind) {
    case CNamedPipeCommand::Kind::answer:
      return answer_;
    case CNamedPipeCommand::Kind::monitor:
      return monitor_;
    case CNamedPipeCommand::Kind::data:
      break;
  }
  return nullptr;
}

bool EndpointRegistry::is_reference(const CNamedPipeCommand* endpoint) const {
  return endpoint && (endpoint == answer_ || endpoint == monitor_);
}

void EndpointRegistry::set_reference(CNamedPipeCommand& endpoint) {
  if (endpoint.kind() == CNamedPipeCommand::Kind::answer) answer_ = &endpoint;
  if (endpoint.kind() == CNamedPipeCommand::Kind::monitor) monitor_ = &endpoint;
}

void EndpointRegistry::forget(const CNamedPipeCommand& endpoint) {
  if (answer_ == &endpoint) answer_ = nullptr;
  if (monitor_ == &endpoint) monitor_ = nullptr;
}

// --- the endpoints ----------------------------------------------------------------

CNamedPipeCommand& EndpointRegistry::create(const std::string& name) {
  endpoints_.push_back(std::make_unique<CNamedPipeCommand>(name));
  return *endpoints_.back();
}

CNamedPipeCommand* EndpointRegistry::find(const std::string& name) const {
  for (const auto& endpoint : endpoints_)
    if (endpoint->name() == name) return endpoint.get();
  return nullptr;
}

void EndpointRegistry::retire_data_endpoints() {
  for (auto& endpoint : endpoints_) {
    // References keep their threads and their names.
    if (is_reference(endpoint.get())) continue;
    endpoint->stop_threads();
    endpoint->set_name("");
  }
}

void EndpointRegistry::destroy_data_endpoints() {
  // Kept references move to a new list in their old order; every other endpoint is destroyed as
  // the loop reaches it, so destruction follows creation order.
  std::vector<std::unique_ptr<CNamedPipeCommand>> kept;
  for (auto& endpoint : endpoints_) {
    if (is_reference(endpoint.get()))
      kept.push_back(std::move(endpoint));
    else
      endpoint.reset();
  }
  endpoints_ = std::move(kept);
}

void EndpointRegistry::destroy_all() {
  // Resetting each pointer in turn destroys endpoints in list order, which clear() alone would not
  // promise.
  for (auto& endpoint : endpoints_) endpoint.reset();
  endpoints_.clear();
}

}  // namespace qor::pipehost
