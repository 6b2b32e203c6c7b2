// The operating system's handle of an open pipe or event, as the link's shared parts hold
// it; the code that makes and uses handles lives in the *_posix.cpp and *_windows.cpp
// files beside those parts.
#pragma once

#include <cstdint>

namespace tavrix::link {

// A descriptor on Linux, a HANDLE on Windows, held as an integer wide enough for either.
// kNoHandle (-1) is no handle on both: no descriptor is negative, and -1 is Windows'
// INVALID_HANDLE_VALUE.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace tavrix::link
