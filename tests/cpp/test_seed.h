// Seeds for the units' random inputs. Every unit that draws random values takes its seed
// from test_seed(): $TAVRIX_TEST_SEED when set (to replay a failing run), else a fresh one.
// The seed is printed either way and recorded as the test's "seed" property, so a failure
// always names the value that replays it:
//     TAVRIX_TEST_SEED=1234 build/tavrix_units --gtest_filter=DebugF64.*
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

namespace tavrix::test {

inline constexpr const char* kSeedVariable = "TAVRIX_TEST_SEED";

inline std::uint64_t test_seed() {
    std::uint64_t seed = 0;
    const char* given = std::getenv(kSeedVariable);
    if (given != nullptr && *given != '\0') {
        const std::string_view text(given);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (error != std::errc() || end != text.data() + text.size()) {
            ADD_FAILURE() << kSeedVariable << "=" << text << " is not a decimal 64-bit seed";
        }
    } else {
        std::random_device device;
        seed = (std::uint64_t{device()} << 32) | device();
    }
    std::cout << "random seed " << seed << " (replay with " << kSeedVariable << "=" << seed << ")" << std::endl;
    testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

}  // namespace tavrix::test
