// Encodes and decodes envelope messages with the module's codec, for the Python suite's
// cross-check against an independent implementation. Bytes and texts travel as hex.
//
//   wire_probe encode-status CODE MSG_HEX         -> delimited Status
//   wire_probe encode-request-header S_HEX V_HEX M_HEX -> delimited RequestHeader
//   wire_probe encode-subscribe CONN_ID TOPIC_HEX [TAG_HEX...] -> SubscribeTopicRequest
//   wire_probe decode-header BODY_HEX             -> one "name=value" line per field
//   wire_probe decode-status BODY_HEX
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/envelope.h"

namespace {

using namespace tavrix::wire;

// Reads the text two digits at a time as one byte, high digit first; an odd last digit is dropped,
// so "abc" gives the single byte 0xab.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

std::string text_from_hex(std::string_view hex) {
    const auto bytes = from_hex(hex);
    return std::string(bytes.begin(), bytes.end());
}

// Writes each byte as two lowercase digits, high half first: the byte 0x3f becomes "3f".
std::string to_hex(std::span<const std::uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Text goes out byte for byte as the same hex as raw bytes, so the suite compares both kinds of
// field the same way.
std::string to_hex(std::string_view text) {
    return to_hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

template <Message M>
std::vector<std::uint8_t> encode(const M& m) {
    // The buffer is sized by message_size before writing, so the writer fills exactly the bytes
    // the size promised.
    std::vector<std::uint8_t> out(message_size(m));
    Writer w(out);
    write_message(w, m);
    w.finish();
    return out;
}

// An absent field prints no line at all, while a present empty one prints "name=", so the suite
// can tell the two apart.
void print_optional(const char* name, const std::optional<std::string_view>& v) {
    if (v) std::printf("%s=%s\n", name, to_hex(*v).c_str());
}

int run(int argc, char** argv) {
    // With no command, cmd is empty and falls through to the usage message and exit status 2.
    const std::string_view cmd = argc > 1 ? argv[1] : "";
    if (cmd == "encode-status" && argc == 4) {
        std::printf("%s\n", to_hex(encode_delimited_status(Status{std::atoi(argv[2]), text_from_hex(argv[3])})).c_str());
    } else if (cmd == "encode-request-header" && argc == 5) {
        const RequestHeader h{text_from_hex(argv[2]), text_from_hex(argv[3]), text_from_hex(argv[4])};
        // The size covers the length prefix and the body, since the header is written delimited.
        std::vector<std::uint8_t> out(delimited_size(message_size(h)));
        Writer w(out);
        write_delimited_request_header(h, w);
        w.finish();
        std::printf("%s\n", to_hex(out).c_str());
    } else if (cmd == "encode-subscribe" && argc >= 4) {
        // The connection id is parsed as decimal; tags follow in argument order.
        SubscribeTopicRequest s{0, std::strtoull(argv[2], nullptr, 10), text_from_hex(argv[3]), {}};
        for (int i = 4; i < argc; ++i) s.tag.push_back(text_from_hex(argv[i]));
        std::printf("%s\n", to_hex(encode(s)).c_str());
    } else if (cmd == "decode-header" && argc == 3) {
        const auto body = from_hex(argv[2]);
        MessageHeader h;
        const auto r = parse_delimited_message_header(body, h);
        // A failed parse still exits 0; the suite reads the "failure=" line instead of the status.
        if (!r.ok()) {
            std::printf("failure=%s\n", to_hex(*r.failure).c_str());
            return 0;
        }
        // consumed is how many input bytes the delimited header took, so the suite can check where
        // the body after it starts.
        std::printf("consumed=%zu\n", r.used);
        std::printf("pair.first=%s\npair.second=%s\n", to_hex(h.pair.first).c_str(), to_hex(h.pair.second).c_str());
        if (h.request_header) {
            std::printf("request_header.service=%s\nrequest_header.version=%s\nrequest_header.method=%s\n",
                        to_hex(h.request_header->service).c_str(), to_hex(h.request_header->version).c_str(),
                        to_hex(h.request_header->method).c_str());
        }
        print_optional("text", h.text);
        std::printf("number_4=%llu\nnumber_5=%llu\nmessage_id=%llu\nkind=%d\n",
                    static_cast<unsigned long long>(h.number_4), static_cast<unsigned long long>(h.number_5),
                    static_cast<unsigned long long>(h.message_id), h.kind);
        print_optional("topic", h.topic);
    } else if (cmd == "decode-status" && argc == 3) {
        const auto body = from_hex(argv[2]);
        Status s;
        const auto r = parse_delimited_status(body, s);
        if (!r.ok()) {
            std::printf("failure=%s\n", to_hex(r.failure->err_msg).c_str());
            return 0;
        }
        // Here the parsed length comes from r.value, not r.used as in decode-header, because the
        // two parse results have different fields.
        std::printf("consumed=%zu\nerr_code=%d\nerr_msg=%s\n", r.value, s.err_code, to_hex(s.err_msg).c_str());
    } else {
        std::fprintf(stderr, "usage: wire_probe COMMAND ARGS (see the source)\n");
        return 2;
    }
    return 0;
}

}  // namespace

// The exit status is run's: 0 after any recognised command, 2 after a usage error.
int main(int argc, char** argv) { return run(argc, argv); }
