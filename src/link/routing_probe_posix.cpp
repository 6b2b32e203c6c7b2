// The routing probe on Linux: a weak reference, which the dynamic linker binds to a test's
// preloaded definition and leaves null without one.
#include "link/routing_probe.h"

extern "C" __attribute__((weak, visibility("default"))) void tavrix_test_frame_routing(int routing) noexcept;

namespace tavrix::link {

RoutingProbe::RoutingProbe() noexcept {
    if (tavrix_test_frame_routing != nullptr) tavrix_test_frame_routing(1);
}

RoutingProbe::~RoutingProbe() {
    if (tavrix_test_frame_routing != nullptr) tavrix_test_frame_routing(0);
}

}  // namespace tavrix::link
