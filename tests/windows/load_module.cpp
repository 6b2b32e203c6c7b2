// Loads the .pyd as Windows would on import, against the stand-in python39.dll beside this
// program, and finds its module initialiser and every host entry point. Nothing is called:
// the stand-in's functions abort. Exit code 0 when everything is found.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/entry_points.h"

namespace {

std::vector<std::string> entry_point_names() {
    std::vector<std::string> names;
#define TAVRIX_NAME_OF_SETTER(name) names.emplace_back("inject_" #name);
    TAVRIX_HOST_STORED_SETTERS(TAVRIX_NAME_OF_SETTER)
#undef TAVRIX_NAME_OF_SETTER
    names.emplace_back("inject_offset_whole_seconds");
    names.emplace_back("result_in");
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrix_load_module PATH.pyd\n");
        return 2;
    }
    const HMODULE module = LoadLibraryA(argv[1]);
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::vector<std::string> names = entry_point_names();
    if (names.size() != 37) {
        std::fprintf(stderr, "expected 37 host entry points, the header lists %zu\n", names.size());
        return 1;
    }
    names.insert(names.begin(), "PyInit_tavrix_native");
    int missing = 0;
    for (const std::string& name : names) {
        if (GetProcAddress(module, name.c_str()) == nullptr) {
            std::fprintf(stderr, "not exported: %s\n", name.c_str());
            ++missing;
        }
    }
    if (!FreeLibrary(module)) {
        std::fprintf(stderr, "FreeLibrary failed: error %lu\n", GetLastError());
        return 1;
    }
    if (missing != 0) return 1;
    std::printf("%s loaded; PyInit_tavrix_native and %zu host entry points found\n", argv[1], names.size() - 1);
    return 0;
}
