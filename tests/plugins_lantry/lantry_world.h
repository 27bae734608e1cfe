/*
 * Makes the shared fake-service peers and the plug-in library path available to the lantry tests,
 * and adds a LantryObject fixture over CloudObjectTest with two helpers that pick the recorded api
 * or content requests by method and path prefix.
 */
#pragma once
// The lantry tests' peers and object fixture (cloud_object_test.h).
#include <string>

#include "plugins/lantry/lantry.h"
#include "tests/kit/fakelantry/fake_lantry.h"
#include "tests/kit/signin/cloud_object_test.h"

using LantryPeers = CloudPeers<FakeLantry>;
inline LantryPeers &Peers() { return LantryPeers::Get(); }
inline std::string LantryLibrary() { return QF_LANTRY_LIBRARY; }

class LantryObject : public CloudObjectTest<Lantry, FakeLantry> {
 protected:
  std::vector<FakeRequest> ApiRequests(const std::string &method, const std::string &prefix) {
    return RequestsMatching(service.Api(), method, prefix);
  }
  std::vector<FakeRequest> ContentRequests(const std::string &method, const std::string &prefix) {
    return RequestsMatching(service.Content(), method, prefix);
  }
};
