// Envelope messages and the delimited readers and writers.
#include "wire/envelope.h"

#include "util/debug_form.h"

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

void write_header_text(Writer& w, std::uint32_t number, std::string_view text) {
    if (text.empty()) return;
    w.write_tag(number, WireType::LengthDelimited);
    w.write_varint(text.size());
    w.write_bytes(text);
}

}  // namespace

std::uint64_t delimited_request_header_size(std::string_view service, std::string_view version,
                                            std::string_view method) noexcept {
    return delimited_size(header_text_size(service) + header_text_size(version) + header_text_size(method));
}

void write_delimited_request_header(Writer& w, std::string_view service, std::string_view version,
                                    std::string_view method) {
    // As write_delimited writes every message: the prefix 0x08, then the length.
    w.write_varint(0x08);
    w.write_varint(header_text_size(service) + header_text_size(version) + header_text_size(method));
    write_header_text(w, 2, service);
    write_header_text(w, 3, version);
    write_header_text(w, 4, method);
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

}  // namespace

Decoded<std::size_t> parse_delimited_status(std::span<const std::uint8_t> bytes, Status& status) {
    return parse_delimited(bytes, status);
}

std::optional<Status> read_delimited_status(Reader& r, Status& status) {
    return decode_failure_of([&] { read_delimited(r, status); });
}

Decoded<std::size_t> parse_delimited_message_header(std::span<const std::uint8_t> body, MessageHeader& header) {
    return parse_delimited(body, header);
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
