#pragma once
// The plug-in's endpoints: the names that decide an endpoint's kind, the
// answer and monitor endpoints that serve their pipes, and the endpoints
// the plug-in owns, in creation order.
//
// One per loaded copy of the library. Used and changed only by the thread
// that creates and destroys endpoints (the link server's thread); pipe
// threads never read it.
#include <memory>
#include <string>
#include <vector>

#include "pipehost/named_pipe_command.h"

namespace qor::pipehost {

// The name of the monitor pipe and of its endpoint.
constexpr const char* monitor_endpoint_name = "QORNetMonitor";

class EndpointRegistry {
 public:
  EndpointRegistry() = default;
  // Destroys the endpoints that are left, in creation order.
  ~EndpointRegistry();
  EndpointRegistry(const EndpointRegistry&) = delete;
  EndpointRegistry& operator=(const EndpointRegistry&) = delete;

  // --- the names and the teardown rule ---

  std::string answerPipeName = "QORNet";  // at most 127 characters
  // Always monitor_endpoint_name in the plug-in; tests give it a name of
  // their own, so that test runs on one machine do not share the pipe.
  std::string monitorPipeName = monitor_endpoint_name;
  // Stopping an endpoint's threads waits until each has let go of the
  // endpoint and then, while this is set, until it has ended. Clear it only
  // for a teardown during which no thread can end, such as one run while
  // the Windows loader lock is held (DllMain when the library is freed):
  // the threads then end by themselves a moment later, touching nothing of
  // the endpoint.
  bool joinStoppedThreads = true;

  // The kind an endpoint named `name` has.
  CNamedPipeCommand::Kind kind_of(const std::string& name) const;

  // --- the references: the endpoints that serve the answer and the monitor
  // pipe; each is the first endpoint of its kind, set and cleared by the
  // endpoint itself as it starts and ends ---

  CNamedPipeCommand* answerEndpoint() const { return answer_; }
  CNamedPipeCommand* monitorEndpoint() const { return monitor_; }
  // The reference of `kind` (null for data endpoints, which have none).
  CNamedPipeCommand* reference(CNamedPipeCommand::Kind kind) const;
  bool is_reference(const CNamedPipeCommand* endpoint) const;
  // Makes `endpoint` the reference of its kind.
  void set_reference(CNamedPipeCommand& endpoint);
  // Clears any reference to `endpoint`.
  void forget(const CNamedPipeCommand& endpoint);

  // --- the endpoints the plug-in owns ---

  // Creates an endpoint named `name` at the end of the list. Throws
  // bad_alloc (nothing added) when memory runs out.
  CNamedPipeCommand& create(const std::string& name);
  bool empty() const { return endpoints_.empty(); }
  // The first endpoint named `name`, or null.
  CNamedPipeCommand* find(const std::string& name) const;
  // Re-targeting: every endpoint but the references stops its threads and
  // gives up its name; they stay in the list.
  void retire_data_endpoints();
  // Destroys every endpoint but the references, in creation order.
  void destroy_data_endpoints();
  // Destroys every endpoint, in creation order.
  void destroy_all();

 private:
  CNamedPipeCommand* answer_ = nullptr;
  CNamedPipeCommand* monitor_ = nullptr;
  std::vector<std::unique_ptr<CNamedPipeCommand>> endpoints_;
};

EndpointRegistry& endpoint_registry();
// Destroys the registry (and any endpoint left in it) when the library is
// freed; the next endpoint_registry() makes a new one.
void release_endpoint_registry();

// Sets the answer pipe name, cut to 127 characters.
void set_answer_pipe_name(const std::string& name);

}  // namespace qor::pipehost
