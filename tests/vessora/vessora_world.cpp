/*
 * Builds the fakes for vessora tests: the constructor points the account service at the fake Swift
 * store and routes frame logging to the memory log; Make and Connected create objects.
 */
#include "tests/vessora/vessora_world.h"

#include <gtest/gtest.h>

VessoraWorld::VessoraWorld()
    : setting("{\"vessora.account\":\"" + account.BaseUrl() + "\"}") {
  service.SetEndpoint(swift.StorageUrl(), swift.Token());
  SetFrameLogger(&log);
}

// Unset before the members are destroyed, so the frame logger never points at a freed log.
VessoraWorld::~VessoraWorld() { SetFrameLogger(nullptr); }

VessoraPtr VessoraWorld::Make(bool allowMove) {
  VessoraPtr object(static_cast<Vessora *>(NewVessora("", &manager)));
  object->SetOpt("agent", "Quillfern");
  object->SetOpt("allow_move", allowMove ? "true" : "false");
  return object;
}

VessoraPtr VessoraWorld::Connected(bool allowMove) {
  VessoraPtr object = Make(allowMove);
  EXPECT_EQ(object->Connect(&auth, signin.c_str()), 0) << log.Text();
  return object;
}
