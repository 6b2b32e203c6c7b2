// UTF-8 to UTF-16, for the system interfaces that take UTF-16 text (the Windows console).
#pragma once

#include <string>
#include <string_view>

namespace tavrix::utf16 {

// `text` as UTF-16: characters above U+FFFF become surrogate pairs, every ill-formed
// sequence (the maximal subpart the UTF-8 decoder reports) becomes one U+FFFD, and NUL
// is a character like any other, so no part of the text is ever lost.
std::u16string from_utf8(std::string_view text);

}  // namespace tavrix::utf16
