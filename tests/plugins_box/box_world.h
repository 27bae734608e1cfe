/*
 * Sets up the box tests on the shared cloud-object fixture over the fake Box service. Its helpers
 * pick the requests that match a method and path prefix, either on the fake's API host or on its
 * upload host.
 */
#pragma once
// The box tests' peers and object fixture (cloud_object_test.h).
#include <string>

#include "plugins/box/box.h"
#include "tests/kit/fakebox/fake_box.h"
#include "tests/kit/signin/cloud_object_test.h"

using BoxPeers = CloudPeers<FakeBox>;
inline BoxPeers &Peers() { return BoxPeers::Get(); }
inline std::string BoxLibrary() { return QF_BOX_LIBRARY; }

class BoxObject : public CloudObjectTest<Box, FakeBox> {
 protected:
  std::vector<FakeRequest> ApiRequests(const std::string &method, const std::string &prefix) {
    return RequestsMatching(service.Api(), method, prefix);
  }
  std::vector<FakeRequest> UploadRequests(const std::string &method, const std::string &prefix) {
    return RequestsMatching(service.Upload(), method, prefix);
  }
};
