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
