// The one mark of a symbol the module exports to its loader (the host entry points). On
// Windows a DLL exports only what is marked so; on Linux the build hides every symbol by
// default and this makes the marked ones visible. The only header besides the platform
// files that knows which platform it is compiled for.
#pragma once

#ifdef _WIN32
#define TAVRIX_EXPORT __declspec(dllexport)
#else
#define TAVRIX_EXPORT __attribute__((visibility("default")))
#endif
