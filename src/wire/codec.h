// Checked reading and exact-size writing of the Protocol Buffers encoding.
//
// Reads walk a pointer over one contiguous range (a received frame body is always whole in
// memory) with the checks the peer's bytes cannot be trusted without: every length is held
// against what remains before a limit is pushed, every fixed-width read against the
// current limit, tags and 32-bit values are read as 64-bit varints and range-checked, the
// end of the input is told apart from a 0x00 tag by position (field number 0 is one more
// unknown field), strings are validated as UTF-8 before they are stored, wire types 6 and
// 7 are refused before anything is skipped, and nesting is bounded. A failure is thrown as
// DecodeFailure and caught where a decode began. Writes are exact-size and checked.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrix::wire {

// The terminal's own text for a field of wire type 6 or 7.
inline constexpr std::string_view kMalformedMessageText = "消息格式出错";

// The decoder's own failure texts (short and fixed).
namespace decode_text {
inline constexpr std::string_view kTruncated = "truncated message";
inline constexpr std::string_view kBadVarint = "malformed varint";
inline constexpr std::string_view kBadTag = "invalid tag";
inline constexpr std::string_view kInt32Range = "int32 value out of range";
inline constexpr std::string_view kUInt32Range = "uint32 value out of range";
inline constexpr std::string_view kBadUtf8 = "string is not valid UTF-8";
inline constexpr std::string_view kLengthPastEnd = "length runs past the end of the message";
inline constexpr std::string_view kTooDeep = "message nested too deeply";
inline constexpr std::string_view kCannotSkip = "field cannot be skipped";
}  // namespace decode_text

// Thrown inside a decode; `text` is one of the fixed texts above.
struct DecodeFailure {
    std::string_view text;
};

enum class WireType : std::uint8_t {
    Varint = 0,
    Fixed64 = 1,
    LengthDelimited = 2,
    StartGroup = 3,
    EndGroup = 4,
    Fixed32 = 5,
};

constexpr std::uint32_t make_tag(std::uint32_t number, WireType type) {
    return (number << 3) | static_cast<std::uint32_t>(type);
}
constexpr std::uint32_t tag_number(std::uint32_t tag) { return tag >> 3; }
constexpr WireType tag_wire_type(std::uint32_t tag) { return static_cast<WireType>(tag & 7); }

// Bytes a value takes as a varint: one per 7 significant bits, at least one. The
// division by 7 is (bits * 9 + 64) / 64, exact for every width from 1 to 64.
constexpr std::size_t varint_size(std::uint64_t v) {
    return (static_cast<std::size_t>(std::bit_width(v | 1)) * 9 + 64) / 64;
}
// An int32 is sign-extended to 64 bits first, so a negative one takes ten bytes.
constexpr std::size_t int32_varint_size(std::int32_t v) {
    return varint_size(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

bool is_valid_utf8(std::string_view text) noexcept;

// The 7-bit groups of eight varint bytes, as one little-endian word, packed into one
// number (the high bits are ignored).
constexpr std::uint64_t pack_varint_groups(std::uint64_t word) noexcept {
    word &= 0x7F7F7F7F7F7F7F7Fu;
    word = (word & 0x007F007F007F007Fu) | ((word & 0x7F007F007F007F00u) >> 1);
    word = (word & 0x00003FFF00003FFFu) | ((word & 0x3FFF00003FFF0000u) >> 2);
    return (word & 0x000000000FFFFFFFu) | ((word & 0x0FFFFFFF00000000u) >> 4);
}

// The encoding is little-endian, as is every machine the module is built for: fixed-width
// values and the words of long varints are copied from the bytes as they stand.
static_assert(std::endian::native == std::endian::little, "the wire reader assumes a little-endian machine");

// The reader's per-byte steps sit inside the decode loops of every message; left to the
// inliner's budget, the larger loops call them out of line.
#define TAVRIX_WIRE_INLINE [[gnu::always_inline]] inline

// Reads fields from one contiguous byte range, which must outlive the reader.
class Reader {
public:
    static constexpr int kNestingLimit = 100;

    explicit Reader(std::span<const std::uint8_t> bytes)
        : begin_(bytes.data()), pos_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next tag, or nothing at the end of the input or of the current limit. The end is
    // told by position alone: a 0x00 byte is the tag of field 0, wire type 0, an unknown
    // field like any other number the message does not declare.
    TAVRIX_WIRE_INLINE std::optional<std::uint32_t> read_tag() {
        if (pos_ == end_) return std::nullopt;
        if (*pos_ < 0x80) return *pos_++;
        // Field numbers 16 to 2047 take two bytes.
        if (end_ - pos_ >= 2 && pos_[1] < 0x80) {
            const std::uint32_t tag = (pos_[0] & 0x7Fu) | (std::uint32_t{pos_[1]} << 7);
            pos_ += 2;
            return tag;
        }
        return read_long_tag();
    }

    // Steps over the next tag if it is `tag` in the shortest form, one or two bytes, as
    // encoders write the tags of field numbers below 2048; otherwise nothing moves.
    TAVRIX_WIRE_INLINE bool skip_tag_if(std::uint32_t tag) {
        if (tag < 0x80) {
            if (pos_ == end_ || *pos_ != tag) return false;
            ++pos_;
            return true;
        }
        if (tag >= 0x4000 || end_ - pos_ < 2 || pos_[0] != ((tag & 0x7F) | 0x80) || pos_[1] != tag >> 7) return false;
        pos_ += 2;
        return true;
    }

    TAVRIX_WIRE_INLINE std::uint64_t read_varint64() {
        if (pos_ != end_ && *pos_ < 0x80) return *pos_++;
        return read_long_varint(decode_text::kTruncated);
    }
    // Values of up to four bytes (below 2^28, so always in range: dates, codes, counts)
    // are read inline, and so is a one-byte value at the end of the input (the last field
    // of a small message); longer ones, and the rest near the end, out of line.
    TAVRIX_WIRE_INLINE std::int32_t read_int32() {
        if (end_ - pos_ >= 4) {
            std::uint32_t v;
            if (const std::size_t n = short_varint(pos_, v)) {
                pos_ += n;
                return static_cast<std::int32_t>(v);
            }
        } else if (pos_ != end_ && *pos_ < 0x80) {
            return *pos_++;
        }
        return read_long_int32();
    }
    std::uint32_t read_uint32();
    TAVRIX_WIRE_INLINE std::int64_t read_int64() { return static_cast<std::int64_t>(read_varint64()); }
    TAVRIX_WIRE_INLINE std::uint64_t read_uint64() { return read_varint64(); }
    TAVRIX_WIRE_INLINE bool read_bool() { return read_varint64() != 0; }
    TAVRIX_WIRE_INLINE double read_double() { return read_fixed<double, std::uint64_t>(); }
    TAVRIX_WIRE_INLINE float read_float() { return read_fixed<float, std::uint32_t>(); }
    // A length prefix: at most 32 bits and no more than the bytes that remain.
    TAVRIX_WIRE_INLINE std::uint32_t read_length() {
        const std::uint64_t v = read_varint64();
        if (v > static_cast<std::uint64_t>(end_ - pos_)) fail(decode_text::kLengthPastEnd);
        return static_cast<std::uint32_t>(v);
    }
    // Replaces `out` only when the whole text was read and is valid UTF-8. An empty text,
    // the most common one, is taken inline.
    TAVRIX_WIRE_INLINE void read_string(std::string& out) {
        if (pos_ != end_ && *pos_ == 0) {
            ++pos_;
            out.clear();
            return;
        }
        read_long_string(out);
    }
    // The same text, checked the same way, as a view into the bytes read: nothing is
    // copied or allocated, and the view is valid as long as those bytes are.
    std::string_view read_text_view();

    // Reads the elements of an unpacked run of varint scalars into `out`, the first one's
    // tag already read, while each next one stands behind the one-byte `tag`: elements are
    // stored at out[n], n counting up, until `room` are stored (true: the run may go on,
    // the next element's tag read already) or the run ends (false). A value of up to four
    // bytes, and the tag after it, is read in place; any other value is `read_one(*this)`,
    // as a lone field is read, and when that throws, `n` counts the elements before it.
    template <class E, class ReadOne>
    TAVRIX_WIRE_INLINE bool read_varint_run(E* out, std::size_t room, std::size_t& n, std::uint8_t tag,
                                            ReadOne read_one) {
        const std::uint8_t* p = pos_;
        const std::uint8_t* const end = end_;
        // Before `fast_end` a short value and the tag after it are readable with no other
        // bound to check; a limit too short for that has its start there, so nothing is.
        const std::uint8_t* const fast_end = end - std::min<std::ptrdiff_t>(end - begin_, 4);
        E* q = out + n;
        E* const q_end = out + room;
        bool more = false;
        for (;;) {
            std::uint32_t v;
            std::size_t length;
            if (p < fast_end && (length = short_varint(p, v)) != 0) {
                p += length;
                *q++ = static_cast<E>(v);
                if (*p != tag) break;
                if (length == 4 && q + 1 < q_end) {
                    p = four_byte_run(p + 1, end, q, q_end - 1, tag);
                    continue;
                }
            } else {
                pos_ = p;
                n = static_cast<std::size_t>(q - out);
                *q++ = read_one(*this);
                p = pos_;
                if (p == end || *p != tag) break;
            }
            ++p;
            if (q == q_end) {
                more = true;
                break;
            }
        }
        pos_ = p;
        n = static_cast<std::size_t>(q - out);
        return more;
    }

    // Steps over the next bytes if they are `bytes`, all within the current limit;
    // otherwise nothing moves.
    TAVRIX_WIRE_INLINE bool skip_if_next(std::span<const std::uint8_t> bytes) noexcept {
        if (static_cast<std::size_t>(end_ - pos_) < bytes.size() || std::memcmp(pos_, bytes.data(), bytes.size()) != 0) {
            return false;
        }
        pos_ += bytes.size();
        return true;
    }

    // Skips `length` bytes already checked by read_length.
    TAVRIX_WIRE_INLINE void skip_bytes(std::uint32_t length) { pos_ += length; }

    // Limits reading to the next `length` bytes (already checked by read_length); the
    // value returned gives the outer limit back to pop_limit.
    using Limit = const std::uint8_t*;
    [[nodiscard]] TAVRIX_WIRE_INLINE Limit push_limit(std::uint32_t length) {
        const Limit outer = end_;
        end_ = pos_ + length;
        return outer;
    }
    TAVRIX_WIRE_INLINE void pop_limit(Limit outer) { end_ = outer; }
    TAVRIX_WIRE_INLINE bool at_limit() const { return pos_ == end_; }

    // Entering a nested message counts one level against the nesting limit.
    void enter_nested();
    void leave_nested() { --depth_; }

    // Skips the field the tag introduces; wire types 6 and 7 fail as malformed.
    void skip_field(std::uint32_t tag);

    std::size_t position() const { return static_cast<std::size_t>(pos_ - begin_); }

    // How many fields of `tag` the rest of the current limit holds, the one whose tag was
    // just read included: a size to reserve, not a check. It stops at the first field it
    // cannot step over (a group, a bad length), where reading will then fail or skip.
    std::size_t count_ahead(std::uint32_t tag) const noexcept;

    // A value that decoded but that its record cannot hold (an unset market, say). The
    // decode goes on, so a malformed byte later still fails it as malformed; whoever began
    // the decode then fails the conversion with the first text noted.
    void note_unconvertible(std::string text) {
        if (!unconvertible_) unconvertible_ = std::move(text);
    }
    const std::optional<std::string>& unconvertible() const noexcept { return unconvertible_; }

private:
    [[noreturn]] static void fail(std::string_view text) { throw DecodeFailure{text}; }

    // The value of a four-byte varint read as one little-endian word: its 7-bit groups
    // are joined pairwise, then the two halves.
    TAVRIX_WIRE_INLINE static std::uint32_t four_byte_value(std::uint32_t word) noexcept {
        word &= 0x7F7F7F7Fu;
        word = (word & 0x007F007Fu) | ((word >> 1) & 0x3F803F80u);
        return (word & 0x00003FFFu) | ((word >> 2) & 0x0FFFC000u);
    }

    // Inside a run of dates: from `p`, a value's first byte, takes each next element that
    // is a four-byte value with `tag` after it, so long as eight bytes are readable there
    // and `q` stays below `q_end`, with one load and one compare an element. Returns where
    // the first element not taken starts (its tag read); anything else is left to the
    // general reading.
    template <class E>
    TAVRIX_WIRE_INLINE static const std::uint8_t* four_byte_run(const std::uint8_t* p, const std::uint8_t* end, E*& q,
                                                               E* q_end, std::uint8_t tag) noexcept {
        constexpr std::uint64_t kMask = 0xFF'8080'8080u;  // the four stop bits and the tag after them
        const std::uint64_t wanted = (std::uint64_t{tag} << 32) | 0x0080'8080u;
        // An element at p + 5k is taken whole from eight bytes when p + 5k + 8 <= end.
        const std::ptrdiff_t fit = std::max<std::ptrdiff_t>(end - p - 3, 0) / 5;
        for (std::ptrdiff_t left = std::min<std::ptrdiff_t>(fit, q_end - q); left > 0; --left) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & kMask) != wanted) break;
            *q++ = static_cast<E>(four_byte_value(static_cast<std::uint32_t>(word)));
            p += 5;
        }
        return p;
    }

    // The value of a varint of one to four bytes at `p`, which has at least four bytes
    // readable, and its length; 0 for a longer one (nothing is read then).
    // One byte is the commonest length, four the next (dates): those two are tried first,
    // the four bytes as one word.
    TAVRIX_WIRE_INLINE static std::size_t short_varint(const std::uint8_t* p, std::uint32_t& v) noexcept {
        v = p[0];
        if (v < 0x80) return 1;
        std::uint32_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x80808080u) == 0x00808080u) {
            v = four_byte_value(word);
            return 4;
        }
        v = (v & 0x7Fu) | (std::uint32_t{p[1]} << 7);
        if (p[1] < 0x80) return 2;
        v = (v & 0x3FFFu) | (std::uint32_t{p[2]} << 14);
        if (p[2] < 0x80) return 3;
        return 0;
    }
    void read_long_string(std::string& out);

    template <class Number, class Bits>
    TAVRIX_WIRE_INLINE Number read_fixed() {
        if (static_cast<std::size_t>(end_ - pos_) < sizeof(Bits)) fail(decode_text::kTruncated);
        Bits bits;
        std::memcpy(&bits, pos_, sizeof bits);
        pos_ += sizeof bits;
        Number v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::int32_t read_long_int32();
    std::uint32_t read_long_tag();
    std::uint64_t read_long_varint(std::string_view cut_text);
    void skip_group(std::uint32_t start_tag);

    const std::uint8_t* begin_;
    const std::uint8_t* pos_;
    const std::uint8_t* end_;  // of the input, or of the innermost limit
    int depth_ = 0;
    std::optional<std::string> unconvertible_;
};

// Writes `v` as a varint at `out`, which has room for it; gives the byte after it.
TAVRIX_WIRE_INLINE std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t v) noexcept {
    while (v >= 0x80) {
        *out++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(v);
    return out;
}

// Writes into a range sized beforehand; every write is bounds-checked, and `finish`
// checks that the range was filled exactly. A mismatch is a defect of ours, not input.
class Writer {
public:
    explicit Writer(std::span<std::uint8_t> out) : pos_(out.data()), end_(out.data() + out.size()) {}

    void write_tag(std::uint32_t number, WireType type) { write_varint(make_tag(number, type)); }
    // One-byte values (tags, small lengths and numbers) are written inline.
    TAVRIX_WIRE_INLINE void write_varint(std::uint64_t v) {
        if (v < 0x80 && pos_ != end_) {
            *pos_++ = static_cast<std::uint8_t>(v);
            return;
        }
        write_long_varint(v);
    }
    void write_int32(std::int32_t v) { write_varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    void write_fixed64(std::uint64_t v);
    void write_fixed32(std::uint32_t v);
    void write_double(double v);
    void write_float(float v);
    void write_bytes(std::string_view bytes);

    // The next `n` bytes, for the caller to fill whole: checked like any write, and
    // counted as written.
    std::uint8_t* take(std::size_t n) {
        need(n);
        std::uint8_t* at = pos_;
        pos_ += n;
        return at;
    }

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - pos_); }
    void finish() const {
        if (pos_ != end_) throw std::logic_error("wire write did not fill its range");
    }

private:
    void write_long_varint(std::uint64_t v);
    void need(std::size_t n) const {
        if (remaining() < n) throw std::logic_error("wire write past its computed size");
    }
    std::uint8_t* pos_;
    std::uint8_t* end_;
};

}  // namespace tavrix::wire
