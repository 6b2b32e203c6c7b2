// Decoding one UTF-8 character by the well-formed byte sequences of the standard: the one
// decoder behind both the wire's validation of texts and the debug form's escaping.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrix::utf8 {

// One step of UTF-8 decoding. `length` is the bytes consumed: the whole character when
// `valid`, else the maximal ill-formed subpart (at least one byte) that stands for one U+FFFD.
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the non-ASCII sequence at s[0] (s is not empty, s[0] >= 0x80) by the well-formed
// byte sequences of UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline Decoded decode_non_ascii(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t need;           // continuation bytes after the lead byte
    unsigned char low = 0x80;   // allowed range of the first continuation byte
    unsigned char high = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return {0, 1, false};  // stray continuation byte, C0, C1, F5..FF
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= s.size()) return {0, i, false};
        const auto b = static_cast<unsigned char>(s[i]);
        const bool ok = i == 1 ? (b >= low && b <= high) : is_continuation(b);
        if (!ok) return {0, i, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, i, true};
}

}  // namespace tavrix::utf8
