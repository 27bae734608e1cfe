#pragma once
// Where a run's status documents go: the account client in the program, a
// fake in tests. Kept as an interface so the engine does not depend on the
// account library.
#include <string>

#include "common/json_object.h"

class IStatusReporter {
 public:
  virtual ~IStatusReporter() = default;
  // Sends one status document for the profile item `id`: true when sent,
  // false on a transport failure; throws (AERROR) when the server refuses it.
  // Any thread.
  virtual bool UpdateStatus(std::string id, JsonObject &status) = 0;
};

// Adapts any account client with the same UpdateStatus to the interface.
template <typename Client>
class StatusReporterOf final : public IStatusReporter {
 public:
  explicit StatusReporterOf(Client *client) : client_(client) {}
  bool UpdateStatus(std::string id, JsonObject &status) override {
    return client_ ? client_->UpdateStatus(std::move(id), status) : false;
  }

 private:
  Client *client_;
};
