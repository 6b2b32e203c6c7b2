// A test's mark on the routing of received frames. A library that a test loads ahead of the
// module (an LD_PRELOAD library of the suite) may define
//
//     extern "C" void tavrix_test_frame_routing(int routing);
//
// which is then called on the routing thread, with 1 as it begins to route a frame and with
// 0 as it is done: so the test tells the thread that reads the pipe (the pipe task's, or a
// caller's while it holds the read turn) from every other thread, and routing from reading.
// The module defines no such function; without one the probe costs a test of an address a
// frame and changes nothing. The platform's (routing_probe_posix.cpp: a weak reference;
// routing_probe_windows.cpp: nothing, as no library can stand in for a function there).
#pragma once

namespace tavrix::link {

// Marks the routing of one frame for as long as it lives.
class RoutingProbe {
public:
    RoutingProbe() noexcept;
    ~RoutingProbe();
    RoutingProbe(const RoutingProbe&) = delete;
    RoutingProbe& operator=(const RoutingProbe&) = delete;
};

}  // namespace tavrix::link
