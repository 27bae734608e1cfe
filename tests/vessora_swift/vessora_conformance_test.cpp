// The shared plug-in conformance suite on libvessora.so and the real store.
#include "tests/vessora_swift/swift_world.h"

namespace {
const bool kConformance = RegisterPluginConformance("Vessora", VessoraOptions);
}  // namespace
