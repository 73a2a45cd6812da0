// Diagnostics: one line on standard output, flushed at once.
#pragma once

#include <iostream>
#include <string_view>

namespace tessomat {

inline void report(std::string_view line) {
    std::cout << line << std::endl;
}

}  // namespace tessomat
