/*
 * Exposes five predicates as module functions, each parsing its single text argument with the
 * module's own parsers before testing it, and turns order book ids into the market-code messages
 * that requests carry: the id is split at ".", the market piece becomes a market number and the
 * code piece is kept as text.
 */
#include "api/predicates.h"

#include "py/codes.h"
#include "py/function.h"
#include "py/guard.h"
#include "util/market.h"

namespace tavrix::api {

namespace {

using py::module_function;
using py::params;

// The parser runs before the test, so an id without "." fails there and the predicate never sees
// it.
constexpr auto is_future_combine = module_function(
    "is_future_combine", params("order_book_id"),
    [](std::string order_book_id) { return is_future_combine_code(py::parse_order_book_id(order_book_id)); });

constexpr auto is_future = module_function(
    "is_future", params("order_book_id"),
    [](std::string order_book_id) { return is_future_code(py::parse_order_book_id(order_book_id)); });

constexpr auto is_stock = module_function(
    "is_stock", params("order_book_id"),
    [](std::string order_book_id) { return is_stock_code(py::parse_order_book_id(order_book_id)); });

// Takes a market text, not an order book id; it goes through parse_market_code, while the id
// conversion below reads its market piece with parse_market.
constexpr auto is_future_by_market = module_function(
    "is_future_by_market", params("market"),
    [](std::string market) { return is_future_market(py::parse_market_code(market)); });

constexpr auto is_stock_by_market = module_function(
    "is_stock_by_market", params("market"),
    [](std::string market) { return is_stock_market(py::parse_market_code(market)); });

}  // namespace

void register_predicates(PyObject* module) {
    py::add_functions<is_future_combine, is_future, is_stock, is_future_by_market, is_stock_by_market>(module);
}

wire::MarketCodeMessage order_book_id_to_market_code(std::string_view id) {
    const auto pieces = split_order_book_id(id);
    // Throwing here ends the conversion before any message exists, so nothing half-filled is
    // returned or sent.
    if (!pieces) throw py::InternalFaultError(py::order_book_id_fault_text(id));
    wire::MarketCodeMessage message;
    message.market = static_cast<std::uint8_t>(py::parse_market(pieces->market));
    // The code piece is copied into the message's own string, so the message does not depend on
    // the id text after this returns.
    message.code = std::string(pieces->code);
    return message;
}

std::vector<wire::MarketCodeMessage> order_book_ids_to_market_codes(const std::vector<std::string>& ids) {
    std::vector<wire::MarketCodeMessage> messages;
    messages.reserve(ids.size());
    // The capacity is reserved once for all ids; an exception from any id leaves this function and
    // discards the messages already built.
    for (const std::string& id : ids) messages.push_back(order_book_id_to_market_code(id));
    return messages;
}

}  // namespace tavrix::api
