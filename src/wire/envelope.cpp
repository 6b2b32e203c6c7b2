// Envelope messages and the delimited readers and writers.
#include "wire/envelope.h"

#include "util/debug_form.h"

#include <cstring>

namespace tavrix::wire {

Status failure_status(std::string_view text) { return Status{1, std::string(text)}; }

std::string status_debug(const Status& status) {
    std::string out = "Status { err_code: ";
    debug::append_int(out, status.err_code);
    out += ", err_msg: ";
    debug::append_text(out, status.err_msg);
    out += " }";
    return out;
}

void write_delimited_request_header(const RequestHeader& header, Writer& w) { write_delimited(w, header); }

namespace {

// A text field of the RequestHeader (numbers 2 to 4, one-byte tags); an empty text is not
// written, as for every string field.
std::uint64_t header_text_size(std::string_view text) noexcept {
    return text.empty() ? 0 : 1 + varint_size(text.size()) + text.size();
}

std::uint8_t* put_header_text(std::uint8_t* out, std::uint32_t number, std::string_view text) noexcept {
    if (text.empty()) return out;
    *out++ = static_cast<std::uint8_t>(make_tag(number, WireType::LengthDelimited));
    out = put_varint(out, text.size());
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

std::uint64_t delimited_request_header_size(std::string_view service, std::string_view version,
                                            std::string_view method) noexcept {
    return delimited_size(header_text_size(service) + header_text_size(version) + header_text_size(method));
}

void write_delimited_request_header(Writer& w, std::string_view service, std::string_view version,
                                    std::string_view method) {
    // As write_delimited writes every message: the prefix 0x08, then the length; the whole
    // is checked against the writer's range once and then written in place.
    const std::uint64_t length = header_text_size(service) + header_text_size(version) + header_text_size(method);
    std::uint8_t* out = w.take(delimited_size(length));
    *out++ = 0x08;
    out = put_varint(out, length);
    out = put_header_text(out, 2, service);
    out = put_header_text(out, 3, version);
    put_header_text(out, 4, method);
}

std::vector<std::uint8_t> encode_delimited_status(const Status& status) {
    std::vector<std::uint8_t> out(delimited_size(message_size(status)));
    Writer w(out);
    write_delimited(w, status);
    w.finish();
    return out;
}

namespace {

template <Message M>
Decoded<std::size_t> parse_delimited(std::span<const std::uint8_t> bytes, M& m) {
    Decoded<std::size_t> result;
    Reader r(bytes);
    result.failure = decode_failure_of([&] { read_delimited(r, m); });
    result.value = r.position();
    return result;
}

// The delimited Status of an answer that succeeded: err_code 0 and an empty err_msg, both
// written. It reads as the same bytes read through the message: both fields replaced.
constexpr std::uint8_t kSuccessStatus[] = {0x08, 0x04, 0x08, 0x00, 0x12, 0x00};

// The delimited MessageHeader of an answer as the terminal writes it: message_id (field 6)
// and kind (field 7) alone, behind their one-byte tags, the kind one byte. Taken as the
// message's own reading would take it (the two fields set, nothing else touched) and the
// bytes used given back; 0 for any other form, which goes the message's way.
std::size_t read_answer_header(std::span<const std::uint8_t> body, MessageHeader& header) noexcept {
    if (body.size() < 6 || body[0] != 0x08 || body[1] >= 0x80 || body[2] != 0x30) return 0;
    const std::size_t end = 2 + std::size_t{body[1]};
    // The id stands between the two tags, [3, end - 2): a varint of one to ten bytes.
    if (end < 6 || end > 15 || end > body.size() || body[end - 2] != 0x38 || body[end - 1] >= 0x80) return 0;
    const std::size_t id_length = end - 5;
    const std::uint8_t* id = body.data() + 3;
    std::uint64_t value = 0;
    if (id_length >= 8) {
        std::uint64_t word;
        std::memcpy(&word, id, sizeof word);
        if (id_length == 8 ? (word & 0x8080808080808080u) != 0x0080808080808080u
                           : (word & 0x8080808080808080u) != 0x8080808080808080u) {
            return 0;
        }
        value = pack_varint_groups(word);
        // A tenth byte holds bit 63 alone; the bits past it are dropped.
        for (std::size_t i = 8; i < id_length; ++i) {
            if ((id[i] < 0x80) != (i + 1 == id_length)) return 0;
            value |= std::uint64_t{id[i] & 0x7Fu} << (7 * i);
        }
    } else {
        for (std::size_t i = 0; i < id_length; ++i) {
            if ((id[i] < 0x80) != (i + 1 == id_length)) return 0;
            value |= std::uint64_t{id[i] & 0x7Fu} << (7 * i);
        }
    }
    header.message_id = value;
    header.kind = body[end - 1];
    return end;
}

}  // namespace

Decoded<std::size_t> parse_delimited_status(std::span<const std::uint8_t> bytes, Status& status) {
    Reader r(bytes);
    if (r.skip_if_next(kSuccessStatus)) {
        status.err_code = 0;
        status.err_msg.clear();
        return {sizeof kSuccessStatus, std::nullopt};
    }
    return parse_delimited(bytes, status);
}

std::optional<Status> read_delimited_status(Reader& r, Status& status) {
    if (r.skip_if_next(kSuccessStatus)) {
        status.err_code = 0;
        status.err_msg.clear();
        return std::nullopt;
    }
    return decode_failure_of([&] { read_delimited(r, status); });
}

ViewRead parse_delimited_message_header(std::span<const std::uint8_t> body, MessageHeader& header) noexcept {
    if (const std::size_t used = read_answer_header(body, header)) return {used, std::nullopt};
    // Every field of the message is a number or a view, and a failure is one of the
    // decoder's fixed texts: nothing here allocates, so only a DecodeFailure can come out.
    Reader r(body);
    try {
        read_delimited(r, header);
    } catch (const DecodeFailure& failure) {
        return {r.position(), failure.text};
    }
    return {r.position(), std::nullopt};
}

Decoded<std::uint32_t> delimited_prefix_len(std::span<const std::uint8_t> bytes) {
    Decoded<std::uint32_t> result;
    Reader r(bytes);
    result.failure = decode_failure_of([&] {
        r.read_varint64();
        r.skip_bytes(r.read_length());
    });
    result.value = static_cast<std::uint32_t>(r.position());
    return result;
}

}  // namespace tavrix::wire
