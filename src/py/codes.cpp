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

Market parse_market(std::string_view text) { return match_market(upper_case(text)); }

Frequency parse_frequency(std::string_view text) { return match_frequency(upper_case(text)); }

TradingTimeFrequency parse_trading_time_frequency(std::string_view text) {
    return match_trading_time_frequency(upper_case(text));
}

EntityMarket parse_market_code(std::string_view text) { return match_entity_market(upper_case(text)); }

std::string order_book_id_fault_text(std::string_view id) {
    return "order book id '" + std::string(id) + "' has no '.' between market and code";
}

EntityOrderBookId parse_order_book_id(std::string_view id) {
    const auto pieces = split_order_book_id(id);
    if (!pieces) throw InternalFaultError(order_book_id_fault_text(id));
    return EntityOrderBookId{parse_market_code(pieces->market), std::string(pieces->code)};
}

}  // namespace tavrix::py
