// UTF-8 to UTF-16 by the project's one UTF-8 decoder.
#include "util/utf16.h"

#include "util/utf8.h"

namespace tavrix::utf16 {

std::u16string from_utf8(std::string_view text) {
    std::u16string out;
    // Each input byte gives at most one UTF-16 unit (a four-byte character gives two), so this
    // reserve is an upper bound.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // Here s is non-empty and s[0] >= 0x80, as decode_non_ascii requires.
        const utf8::Decoded d = utf8::decode_non_ascii(text.substr(i));
        // The length is at least one, so the loop always advances.
        i += d.length;
        if (!d.valid) {
            out += u'\uFFFD';
        } else if (d.code_point < 0x10000) {
            out += static_cast<char16_t>(d.code_point);
        } else {
            // For U+1F600, v is 0xF600, which gives the pair 0xD83D, 0xDE00.
            const char32_t v = d.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

}  // namespace tavrix::utf16
