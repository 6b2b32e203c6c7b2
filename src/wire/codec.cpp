// Checked reader of the encoding and exact-size writer: the module's own byte work, with no
// protobuf library behind it.
#include "wire/codec.h"

#include "util/utf8.h"

#include <bit>
#include <cstring>

namespace tavrix::wire {

bool is_valid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII are the common case: take eight bytes at a time.
        while (text.size() - i >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            if (chunk & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const utf8::Decoded d = utf8::decode_non_ascii(text.substr(i));
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

namespace {

// Steps over one varint of at most ten bytes, giving its value; false when the bytes end
// first or all ten ask for more.
bool step_varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& v) noexcept {
    v = 0;
    for (int shift = 0; shift < 70 && p != end; shift += 7) {
        const std::uint8_t byte = *p++;
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) return true;
    }
    return false;
}

// Steps over the value of a field of wire type `type`; false where it cannot.
bool step_value(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t type) noexcept {
    std::uint64_t v;
    switch (type) {
        case static_cast<std::uint32_t>(WireType::Varint):
            return step_varint(p, end, v);
        case static_cast<std::uint32_t>(WireType::Fixed64):
            if (end - p < 8) return false;
            p += 8;
            return true;
        case static_cast<std::uint32_t>(WireType::Fixed32):
            if (end - p < 4) return false;
            p += 4;
            return true;
        case static_cast<std::uint32_t>(WireType::LengthDelimited):
            if (!step_varint(p, end, v) || v > static_cast<std::uint64_t>(end - p)) return false;
            p += v;
            return true;
        default:
            return false;
    }
}

}  // namespace

// A varint of more than one byte: at most ten bytes, the bits past the 64th dropped, as
// every encoder writes them. Running out of bytes first fails with `cut_text`; ten bytes
// that all ask for more are a malformed varint.
std::uint64_t Reader::read_long_varint(std::string_view cut_text) {
    if (end_ - pos_ >= 10) {
        // Room for the longest varint: the first eight bytes are taken as one word, the
        // first clear high bit ends the varint, and the 7-bit groups are packed together
        // in three steps of doubling width.
        std::uint64_t word;
        std::memcpy(&word, pos_, sizeof word);
        const std::uint64_t ends = ~word & 0x8080808080808080u;
        if (ends != 0) {
            const int bits = std::countr_zero(ends) + 1;  // through the last byte
            pos_ += bits / 8;
            if (bits < 64) word &= (std::uint64_t{1} << bits) - 1;
            return pack_varint_groups(word);
        }
        std::uint64_t v = pack_varint_groups(word);
        const std::uint64_t ninth = pos_[8];
        v |= (ninth & 0x7F) << 56;
        if (ninth < 0x80) {
            pos_ += 9;
            return v;
        }
        const std::uint64_t tenth = pos_[9];
        if (tenth >= 0x80) fail(decode_text::kBadVarint);
        pos_ += 10;
        return v | (tenth << 63);
    }
    const std::uint8_t* p = pos_;
    std::uint64_t v;
    if (step_varint(p, end_, v)) {
        pos_ = p;
        return v;
    }
    fail(p - pos_ == 10 ? decode_text::kBadVarint : cut_text);
}

std::uint32_t Reader::read_long_tag() {
    // A tag cut short is a malformed one, not a truncated value.
    const std::uint64_t v = read_long_varint(decode_text::kBadVarint);
    // Tags past 32 bits do not exist. Field number 0 is declared by no message, so it is
    // returned like any unknown number and skipped by its wire type (6 and 7 still fail).
    if (v > UINT32_MAX) fail(decode_text::kBadTag);
    return static_cast<std::uint32_t>(v);
}

std::int32_t Reader::read_long_int32() {
    const auto v = static_cast<std::int64_t>(read_varint64());
    if (v < INT32_MIN || v > INT32_MAX) fail(decode_text::kInt32Range);
    return static_cast<std::int32_t>(v);
}

std::uint32_t Reader::read_uint32() {
    const std::uint64_t v = read_varint64();
    if (v > UINT32_MAX) fail(decode_text::kUInt32Range);
    return static_cast<std::uint32_t>(v);
}

std::string_view Reader::read_text_view() {
    const std::uint32_t length = read_length();
    const std::string_view text(reinterpret_cast<const char*>(pos_), length);
    if (!is_valid_utf8(text)) fail(decode_text::kBadUtf8);
    pos_ += length;
    return text;
}

void Reader::read_long_string(std::string& out) { out.assign(read_text_view()); }

std::size_t Reader::count_ahead(std::uint32_t tag) const noexcept {
    const std::uint8_t* p = pos_;
    std::size_t count = 1;
    if (!step_value(p, end_, tag & 7)) return count;
    while (p != end_) {
        // One-byte tags and lengths step inline: a list's elements are mostly short.
        std::uint64_t next = *p;
        if (next < 0x80) {
            ++p;
        } else if (!step_varint(p, end_, next)) {
            break;
        }
        if ((next & 7) == static_cast<std::uint32_t>(WireType::LengthDelimited) && p != end_ && *p < 0x80) {
            const std::size_t length = *p++;
            if (length > static_cast<std::size_t>(end_ - p)) break;
            p += length;
        } else if (!step_value(p, end_, static_cast<std::uint32_t>(next & 7))) {
            break;
        }
        if (next == tag) ++count;
    }
    return count;
}

void Reader::enter_nested() {
    if (++depth_ > kNestingLimit) fail(decode_text::kTooDeep);
}

void Reader::skip_field(std::uint32_t tag) {
    switch (tag & 7) {
        case 6:
        case 7:
            fail(kMalformedMessageText);
        case static_cast<std::uint32_t>(WireType::Varint):
            read_varint64();
            return;
        case static_cast<std::uint32_t>(WireType::Fixed64):
            read_double();
            return;
        case static_cast<std::uint32_t>(WireType::Fixed32):
            read_float();
            return;
        case static_cast<std::uint32_t>(WireType::LengthDelimited):
            skip_bytes(read_length());
            return;
        case static_cast<std::uint32_t>(WireType::StartGroup):
            skip_group(tag);
            return;
        default:
            // A lone end group cannot be skipped.
            fail(decode_text::kCannotSkip);
    }
}

// Groups are skipped here rather than by libprotobuf's SkipField, which refuses field
// number 0 and takes a 0x00 byte inside a group for the end of the data. A group nests
// like a message (counted against the same limit, but too deep a group is one that cannot
// be skipped, as it always was); it ends at the end-group tag of its own
// number, and anything that cannot stand in it (another end group, wire type 6 or 7, the
// end of the data or of a limit) makes it one that cannot be skipped.
void Reader::skip_group(std::uint32_t start_tag) {
    if (++depth_ > kNestingLimit) fail(decode_text::kCannotSkip);
    const std::uint32_t end_tag = make_tag(tag_number(start_tag), WireType::EndGroup);
    for (;;) {
        const std::optional<std::uint32_t> tag = read_tag();
        if (!tag || (*tag & 7) >= 6) fail(decode_text::kCannotSkip);
        if (tag_wire_type(*tag) == WireType::EndGroup) {
            if (*tag != end_tag) fail(decode_text::kCannotSkip);
            break;
        }
        skip_field(*tag);
    }
    leave_nested();
}

void Writer::write_long_varint(std::uint64_t v) {
    need(varint_size(v));
    // A local cursor: stores through the byte pointer could otherwise alias pos_ itself.
    pos_ = put_varint(pos_, v);
}

// Fixed-width values are little-endian on the wire whatever the host's order.
template <class Unsigned>
static std::uint8_t* put_little_endian(Unsigned v, std::uint8_t* out) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, sizeof v);
    } else {
        for (std::size_t i = 0; i < sizeof v; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    return out + sizeof v;
}

void Writer::write_fixed64(std::uint64_t v) {
    need(8);
    pos_ = put_little_endian(v, pos_);
}

void Writer::write_fixed32(std::uint32_t v) {
    need(4);
    pos_ = put_little_endian(v, pos_);
}

void Writer::write_double(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    write_fixed64(bits);
}

void Writer::write_float(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    write_fixed32(bits);
}

void Writer::write_bytes(std::string_view bytes) {
    need(bytes.size());
    if (!bytes.empty()) std::memcpy(pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
}

}  // namespace tavrix::wire
