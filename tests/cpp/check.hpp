// The C++ tests' one assertion: a failed check is printed and counted, and the
// program's exit status says whether any failed.
#pragma once

#include <cstdio>
#include <string>

namespace test {

inline int failures = 0;

inline void check(bool ok, const std::string &what) {
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// Prints the summary line and gives the exit status.
inline int summary() {
    if (failures) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}

}  // namespace test
