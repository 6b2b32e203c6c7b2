// Instrument predicates (is_future, is_stock and their kin) and the conversion of order book
// ids into the market-code messages that requests carry. Interpreter lock held throughout.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "wire/market_messages.h"

namespace tavrix::api {

// Adds is_future_combine, is_future, is_stock, is_future_by_market and is_stock_by_market to
// the module, in that order. Throws ErrorAlreadySet at the first function that cannot be added.
void register_predicates(PyObject* module);

// Market: the Market code of the piece before the first "." (0 when it names no exchange);
// code: the piece after it, up to a second "." or the end, unchanged. A text without "."
// throws InternalFaultError, so the calling function ends in InternalFault before sending.
wire::MarketCodeMessage order_book_id_to_market_code(std::string_view id);

// One message per id, in order; the first id that cannot be converted fails the whole list.
std::vector<wire::MarketCodeMessage> order_book_ids_to_market_codes(const std::vector<std::string>& ids);

}  // namespace tavrix::api
