// What every harness shares: the input as bytes, a property that ends the run as a crash when it
// fails (so libFuzzer saves the input as a finding), and the texts the programs themselves handle.
#pragma once

#include "common/os/Encoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qiwu::fuzz {

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline void require(bool holds, const char* property) {
    if (!holds) {
        std::fprintf(stderr, "property violated: %s\n", property);
        std::abort();
    }
}

// A text as the programs make them: GBK without a zero byte. Round trips are asked only of these;
// other bytes must merely be read without harm.
inline bool isGbkText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && os::gbkToUtf8(text).has_value();
}

} // namespace qiwu::fuzz
