// Quarter texts: the accepted forms and their numbers, the refused ones and their text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/errors.h"
#include "util/quarter.h"

namespace tavrix::util {
namespace {

// Each accepted text must give year times 100 plus quarter, kept to 32 bits: "2023q-1" gives
// 202300 - 1 = 202299, "-1q1" gives -100 + 1 = -99, and the empty text gives 0.
TEST(Quarter, AcceptedForms) {
    struct Case {
        const char* text;
        std::int32_t number;
    };
    const Case cases[] = {
        {"", 0},
        {"2023q1", 202301},
        {"2023Q1", 202301},
        {"+2023q+1", 202301},
        {"2023q01", 202301},
        {"2023q5", 202305},
        {"2023q0", 202300},
        {"2023q-1", 202299},
        {"-1q1", -99},
        {"0q0", 0},
        {"-0q-0", 0},
        // 64-bit products wrapped to 32 bits.
        {"2147483647q7", static_cast<std::int32_t>(static_cast<std::uint32_t>(2147483647LL * 100 + 7))},
        {"-2147483648q-2147483648",
         static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(-2147483648LL * 101)))},
        {"21474837q0", static_cast<std::int32_t>(static_cast<std::uint32_t>(2147483700LL))},
    };
    for (const auto& c : cases) {
        // The argument name passed here only shows in the error text, so accepted forms never see
        // it.
        EXPECT_EQ(parse_quarter(c.text, "start_quarter"), c.number) << c.text;
    }
}

// Refused are missing or doubled parts, stray spaces or newline, a sign without digits or with
// two, either part beyond 32 bits, decimals, hex and full-width characters.
TEST(Quarter, RefusedFormsNameTheArgument) {
    const char* refused[] = {"q1", "2023", "2023q", "2023q1q", "2023 q1", " 2023q1", "2023q1 ", "2023qq1",
                             "+q1", "2023q-", "++1q1", "1q+-1", "2147483648q1", "-2147483649q1", "1q2147483648",
                             "2023q1.0", "0x10q1", "2023Ｑ1", "２０２３q1", "2023q1\n"};
    for (const char* text : refused) {
        try {
            parse_quarter(text, "end_quarter");
            // Reached only when a refused text parsed without throwing.
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Value) << text;
            // The error text is the argument's name followed by a fixed suffix.
            EXPECT_EQ(e.text(), "end_quarter 格式出错！") << text;
        }
    }
}

}  // namespace
}  // namespace tavrix::util
