// UTF-8 to UTF-16, as the Windows console gets the module's lines.
#include <gtest/gtest.h>

#include <string>

#include "util/utf16.h"

using namespace std::string_literals;

namespace {

TEST(Utf16FromUtf8, CharactersPairsAndReplacements) {
    // Each case pairs a name with the input and the expected output; the input is a std::string,
    // so the "s" literal keeps its embedded NULs instead of stopping at the first one.
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"empty", "", u""},
        {"ASCII", "TVX 1.0\r\n", u"TVX 1.0\r\n"},
        {"CJK and full-width punctuation", "连接 TVX 失败！", u"连接 TVX 失败！"},
        {"two-byte characters", "é×", u"é×"},
        {"NUL is kept", "a\0b\0"s, u"a\0b\0"s},
        {"4-byte characters as surrogate pairs", "\xF0\x9F\x98\x80|\xF0\x90\x80\x80|\xF4\x8F\xBF\xBF",
         u"\xD83D\xDE00|\xD800\xDC00|\xDBFF\xDFFF"},
        {"a byte that never starts a character", "a\xFF" "b\xF5" "c\xC1\xBF", u"a\uFFFDb\uFFFDc\uFFFD\uFFFD"},
        {"stray continuation bytes", "\x80\xBFx", u"\uFFFD\uFFFDx"},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut at the end", "失\xE8\xB4", u"失\uFFFD"},
        {"cut before ASCII", "\xF0\x9F\x98" "a\xE8" "b", u"\uFFFDa\uFFFDb"},
        {"cut before another character", "\xE8\xB4连", u"\uFFFD连"},
    };
    for (const Case& c : cases) {
        // Attaches the case name to any failure inside this loop pass, so a mismatch names its
        // case.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tavrix::utf16::from_utf8(c.utf8), c.utf16);
    }
}

TEST(Utf16FromUtf8, EveryScalarValueRoundTrips) {
    // Each scalar value, encoded as UTF-8 by hand, comes back as one unit or one pair.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // Surrogate code points are not scalar values; the cases above expect an encoded surrogate
        // to come back as replacements, so it would not round-trip.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string utf8;
        if (cp < 0x80) {
            utf8 = {static_cast<char>(cp)};
        } else if (cp < 0x800) {
            utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F))};
        } else {
            // Example: U+1F600 gives 0xF0, 0x80|0x1F=0x9F, 0x80|0x18=0x98, 0x80|0x00=0x80, the
            // bytes F0 9F 98 80 in the table above.
            utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                    static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        }
        std::u16string expected;
        if (cp < 0x10000) {
            expected = {static_cast<char16_t>(cp)};
        } else {
            // Example: U+1F600 minus 0x10000 is 0xF600; 0xF600>>10 is 0x3D, giving 0xD83D, and the
            // low ten bits 0x200 give 0xDE00.
            expected = {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                        static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
        }
        if (tavrix::utf16::from_utf8(utf8) != expected) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
            // Stops at the first mismatch, so a systematic error reports one code point rather
            // than one failure per value.
            return;
        }
    }
}

}  // namespace
