// What the fuzz targets share: a failed invariant stops the run with its reason, and one scratch directory
// per run for the files a target writes.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// One directory for the whole run, ending in '/', removed at exit (its name kept in a plain array, which
// outlives the handler).
inline const std::string& ScratchDirectory() {
    static char name[] = "/tmp/sulvara-fuzz-XXXXXX";
    static const std::string dir = [] {
        if (mkdtemp(name) == nullptr) std::abort();
        std::atexit([] { std::filesystem::remove_all(name); });
        return std::string(name) + "/";
    }();
    return dir;
}

}  // namespace fuzz
