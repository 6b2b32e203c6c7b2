#include "py/codes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "py/guard.h"
#include "py/ref.h"

namespace tavrix::py {

std::string upper_case(std::string_view utf8) {
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    });
    if (ascii) {
        std::string upper(utf8);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return upper;
    }
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict"));
    Ref upper = Ref::steal(PyObject_CallMethod(text.get(), "upper", nullptr));
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(upper.get(), &size);
    if (bytes == nullptr) throw ErrorAlreadySet{};
    return std::string(bytes, static_cast<std::size_t>(size));
}

namespace {

// `match` of the text upper-cased. A short ASCII text (every code's text is one) is
// upper-cased on the stack, as upper_case would: str.upper() maps a-z alone there.
template <class Match>
auto match_upper_case(std::string_view utf8, Match match) {
    char upper[16];
    if (utf8.size() <= sizeof upper) {
        bool ascii = true;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (ascii) return match(std::string_view(upper, utf8.size()));
    }
    return match(upper_case(utf8));
}

}  // namespace

namespace {

// A text of 1 to 8 bytes as one word: its first four bytes and its last four (overlapping
// when it is shorter), or its first, middle and last byte below four. Of two texts of one
// length, the words are equal only when the texts are.
std::uint64_t short_text_word(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return first | std::uint64_t{last} << 32;
    }
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101u;

// The word with a-z made A-Z, as str.upper() maps an ASCII text; only for a word of ASCII
// bytes (no top bit set, so no byte's sum below carries into the next one).
constexpr std::uint64_t upper_case_ascii_word(std::uint64_t word) noexcept {
    // A byte's top bit after adding 0x1F: it is 'a' or above; after adding 0x05: above 'z'.
    const std::uint64_t lower = (word + 0x1F * kEveryByte) & ~(word + 0x05 * kEveryByte) & (0x80 * kEveryByte);
    return word - (lower >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

static_assert(upper_case_ascii_word(0x607A7B615A41402Fu) == 0x605A7B415A41402Fu);

// The words of the market texts, upper-cased, by the texts' length: a market text is
// matched by a few compares of its word. Made once from the market table itself, each
// entry checked against the table's own matcher.
struct MarketWord {
    std::uint64_t word;
    Market code;
};

struct MarketWords {
    static constexpr std::size_t max_length = 7;
    std::vector<MarketWord> by_length[max_length + 1];
};

const MarketWords& market_words() {
    static const MarketWords* const words = [] {
        auto* made = new MarketWords;
        for (auto code = static_cast<std::uint8_t>(Market::SZSE); code <= static_cast<std::uint8_t>(Market::AMEX);
             ++code) {
            const auto market = static_cast<Market>(code);
            const std::string upper = upper_case(market_to_text(market));
            if (upper.empty() || upper.size() > MarketWords::max_length || match_market(upper) != market) continue;
            made->by_length[upper.size()].push_back({short_text_word(upper), market});
        }
        return made;
    }();
    return *words;
}

}  // namespace

Market parse_market(std::string_view text) {
    // A short ASCII text (every market's text is one) by its word; anything else, or a word
    // that matches none, by the table.
    if (!text.empty() && text.size() <= MarketWords::max_length) {
        const std::uint64_t word = short_text_word(text);
        if ((word & (0x80 * kEveryByte)) == 0) {
            const std::uint64_t upper = upper_case_ascii_word(word);
            for (const MarketWord& entry : market_words().by_length[text.size()]) {
                if (entry.word == upper) return entry.code;
            }
        }
    }
    return match_upper_case(text, match_market);
}

Frequency parse_frequency(std::string_view text) { return match_upper_case(text, match_frequency); }

TradingTimeFrequency parse_trading_time_frequency(std::string_view text) {
    return match_upper_case(text, match_trading_time_frequency);
}

EntityMarket parse_market_code(std::string_view text) { return match_upper_case(text, match_entity_market); }

std::string order_book_id_fault_text(std::string_view id) {
    return "order book id '" + std::string(id) + "' has no '.' between market and code";
}

EntityOrderBookId parse_order_book_id(std::string_view id) {
    const auto pieces = split_order_book_id(id);
    if (!pieces) throw InternalFaultError(order_book_id_fault_text(id));
    return EntityOrderBookId{parse_market_code(pieces->market), std::string(pieces->code)};
}

}  // namespace tavrix::py
