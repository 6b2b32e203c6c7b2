// Checked reader and exact-size writer over libprotobuf's coded streams.
#include "wire/codec.h"

#include "util/utf8.h"

#include <climits>
#include <cstring>


namespace tavrix::wire {

namespace {

[[noreturn]] void fail(std::string_view text) { throw DecodeFailure{text}; }

}  // namespace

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

// A frame body never exceeds 2^31 - 1 bytes (the link refuses longer frames), so the
// range always fits CodedInputStream's int sizes; the outer limit lets `bytes_left`
// and `at_limit` speak of the whole range as well as of nested limits.
Reader::Reader(std::span<const std::uint8_t> bytes)
    : in_(bytes.data(), static_cast<int>(bytes.size() > INT_MAX ? INT_MAX : bytes.size())) {
    in_.PushLimit(static_cast<int>(bytes.size() > INT_MAX ? INT_MAX : bytes.size()));
    in_.SetRecursionLimit(kNestingLimit);
}

std::optional<std::uint32_t> Reader::read_tag() {
    if (at_limit()) return std::nullopt;
    std::uint64_t v;
    if (!in_.ReadVarint64(&v)) fail(decode_text::kBadVarint);
    // Tags past 32 bits do not exist. Field number 0 is declared by no message, so it is
    // returned like any unknown number and skipped by its wire type (6 and 7 still fail).
    if (v > UINT32_MAX) fail(decode_text::kBadTag);
    return static_cast<std::uint32_t>(v);
}

std::uint64_t Reader::read_varint64() {
    std::uint64_t v;
    if (!in_.ReadVarint64(&v)) fail(at_limit() ? decode_text::kTruncated : decode_text::kBadVarint);
    return v;
}

std::int32_t Reader::read_int32() {
    const auto v = static_cast<std::int64_t>(read_varint64());
    if (v < INT32_MIN || v > INT32_MAX) fail(decode_text::kInt32Range);
    return static_cast<std::int32_t>(v);
}

std::uint32_t Reader::read_uint32() {
    const std::uint64_t v = read_varint64();
    if (v > UINT32_MAX) fail(decode_text::kUInt32Range);
    return static_cast<std::uint32_t>(v);
}

double Reader::read_double() {
    std::uint64_t bits;
    if (!in_.ReadLittleEndian64(&bits)) fail(decode_text::kTruncated);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float Reader::read_float() {
    std::uint32_t bits;
    if (!in_.ReadLittleEndian32(&bits)) fail(decode_text::kTruncated);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::uint32_t Reader::read_length() {
    const std::uint64_t v = read_varint64();
    if (v > static_cast<std::uint64_t>(bytes_left())) fail(decode_text::kLengthPastEnd);
    return static_cast<std::uint32_t>(v);
}

void Reader::read_string(std::string& out) {
    const std::uint32_t length = read_length();
    const void* data = nullptr;
    int available = 0;
    in_.GetDirectBufferPointerInline(&data, &available);
    // The whole input is one array, so every byte up to the limit is directly readable.
    if (available < static_cast<int>(length)) fail(decode_text::kTruncated);
    const std::string_view text(static_cast<const char*>(data), length);
    if (!is_valid_utf8(text)) fail(decode_text::kBadUtf8);
    out.assign(text);
    in_.Skip(static_cast<int>(length));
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

void Writer::write_varint(std::uint64_t v) {
    need(varint_size(v));
    pos_ = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(v, pos_);
}

void Writer::write_fixed64(std::uint64_t v) {
    need(8);
    pos_ = google::protobuf::io::CodedOutputStream::WriteLittleEndian64ToArray(v, pos_);
}

void Writer::write_fixed32(std::uint32_t v) {
    need(4);
    pos_ = google::protobuf::io::CodedOutputStream::WriteLittleEndian32ToArray(v, pos_);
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
