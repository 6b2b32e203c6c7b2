// The routing probe on Windows: nothing to tell, as no test library can stand in for a
// function the module refers to.
#include "link/routing_probe.h"

namespace tavrix::link {

RoutingProbe::RoutingProbe() noexcept = default;

RoutingProbe::~RoutingProbe() = default;

}  // namespace tavrix::link
