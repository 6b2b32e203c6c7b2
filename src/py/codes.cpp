#include "py/codes.h"

#include <algorithm>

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

Market parse_market(std::string_view text) { return match_upper_case(text, match_market); }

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
