// Each function extracts its arguments in order, builds its request, makes exactly one call
// while the calling thread waits (holding the interpreter lock) and converts the reply. A
// reply entry holding an enum value the module does not know fails the whole call with
// InternalFault: no partial list is returned.
#include "api/person_sim_account.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "api/call_helpers.h"
#include "calls/blocking_call.h"
#include "py/codes.h"
#include "py/function.h"
#include "py/record_object.h"
#include "records/accounts.h"
#include "util/market.h"
#include "wire/account_messages.h"

namespace tavrix::api {

namespace {

using calls::NoRequest;

// --- The service calls -------------------------------------------------------------

constexpr std::string_view kPersonSimAccount = "PersonSimAccountService";

constexpr ServiceMethod<NoRequest, records::GetAccountInfoByUserReply> call_get_account_info_by_user{kPersonSimAccount, "GetAccountInfoByUser"};
constexpr ServiceMethod<wire::GetAccountEquityRequest, records::AccountEquityInfo> call_get_account_equity{kPersonSimAccount, "GetAccountEquity"};
constexpr ServiceMethod<wire::AccountQueryRequest, records::GetAccountPositionReply> call_get_account_position{kPersonSimAccount, "GetAccountPosition"};
constexpr ServiceMethod<wire::AccountQueryRequest, records::GetAccountOrderReply> call_get_account_order{kPersonSimAccount, "GetAccountOrder"};
constexpr ServiceMethod<wire::GetSingleOrderRequest, records::GetSingleOrderReply> call_get_single_order{kPersonSimAccount, "GetSingleOrder"};
constexpr ServiceMethod<wire::AccountOrderMessage, records::InsertOrderReply> call_insert_order{kPersonSimAccount, "InsertOrder"};
constexpr ServiceMethod<wire::CancelOrderRequest, void> call_cancel_order{kPersonSimAccount, "CancelOrder"};

// --- Requests ------------------------------------------------------------------------

// Page 1 of 100000 entries, the only page ever asked for; field 4 is always 1.
wire::AccountQueryRequest account_query(std::int64_t account_id, std::uint8_t order_status) {
    wire::AccountQueryRequest request;
    request.page.page_num = 1;
    request.page.page_size = 100000;
    request.account_id = account_id;
    request.order_status = order_status;
    request.extra_kind_4 = 1;
    return request;
}

// The code when it lies within the enum's width (compared unsigned, so negatives too),
// else the unset value, which is not sent.
std::uint8_t code_or_unset(std::int32_t value, std::uint8_t count) {
    return static_cast<std::uint32_t>(value) < count ? static_cast<std::uint8_t>(value) : count;
}

// --- The functions -------------------------------------------------------------------

constexpr auto get_all_account = module_function("get_all_account", params(), []() -> Ref {
    auto reply = call(call_get_account_info_by_user, NoRequest{});
    if (!reply) return py::raised;
    return list_of(std::move(reply->accounts));
});

constexpr auto get_account_equity = module_function(
    "get_account_equity", params("account_id"), [](std::int64_t account_id) -> Ref {
        wire::GetAccountEquityRequest request;
        request.account_id = account_id;
        auto reply = call(call_get_account_equity, request);
        if (!reply) return py::raised;
        return py::create_record_object(std::move(*reply));
    });

constexpr auto get_account_position = module_function(
    "get_account_position", params("account_id"), [](std::int64_t account_id) -> Ref {
        auto reply = call(call_get_account_position, account_query(account_id, 0));
        if (!reply) return py::raised;
        return list_of(std::move(reply->positions));
    });

constexpr auto insert_order = module_function(
    "insert_order", params("account_id", "order_book_id", "price", "volume", "order_act", "order_ctg", "offset_flag"),
    [](std::int64_t account_id, std::string order_book_id, double price, double volume, std::int32_t order_act,
       std::int32_t order_ctg, std::int32_t offset_flag) -> py::Result<std::int64_t> {
        // An id without "." ends here, before anything is sent. The order's market is read
        // through the module's own table, which knows INDX (12); the requests' table does not
        // and would send INDX as 0.
        EntityOrderBookId instrument = py::parse_order_book_id(order_book_id);
        const auto market = static_cast<std::uint8_t>(instrument.market);
        wire::AccountOrderMessage order;
        order.account_id = account_id;
        // NASDAQ, NYSE, AMEX and INDX have no place in the order's market: they go unset.
        order.market = market < wire::kOrderMarketCount ? market : wire::kOrderMarketCount;
        order.code = std::move(instrument.code);
        order.extra_kind_10 = 1;
        order.order_act = code_or_unset(order_act, wire::kOrderActCount);
        order.order_ctg = code_or_unset(order_ctg, wire::kOrderCtgCount);
        order.offset_flag = code_or_unset(offset_flag, wire::kOffsetFlagCount);
        order.extra_kind_14 = 0;
        order.order_time_in_force = 4;
        order.price = price;
        order.volume = volume;
        order.order_status = 2;
        order.extra_kind_27 = 0;
        auto reply = call(call_insert_order, order);
        if (!reply) return py::raised;
        return reply->new_order_id;
    });

constexpr auto cancel_order = module_function(
    "cancel_order", params("account_id", "order_id"), [](std::int64_t account_id, std::int64_t order_id) {
        wire::CancelOrderRequest request;
        request.account_id = account_id;
        request.order_id = order_id;
        return call(call_cancel_order, request);
    });

constexpr auto get_order_by_id = module_function(
    "get_order_by_id", params("account_id", "order_id"), [](std::int64_t account_id, std::int64_t order_id) -> Ref {
        wire::GetSingleOrderRequest request;
        request.account_id = account_id;
        request.order_id = order_id;
        auto reply = call(call_get_single_order, request);
        if (!reply) return py::raised;
        if (!reply->order) return Ref::borrow(Py_None);
        return py::create_record_object(std::move(*reply->order));
    });

constexpr auto get_account_order = module_function(
    "get_account_order", params("account_id", "order_status"),
    [](std::int64_t account_id, std::int32_t order_status) -> Ref {
        const std::uint8_t status = code_or_unset(order_status, wire::kQueryOrderStatusCount);
        auto reply = call(call_get_account_order, account_query(account_id, status));
        if (!reply) return py::raised;
        return list_of(std::move(reply->orders));
    });

}  // namespace

void register_person_sim_account(PyObject* module) {
    using py::add_functions;
    using py::add_record_class;
    add_functions<get_all_account, get_account_equity, get_account_position, insert_order, cancel_order,
                  get_order_by_id, get_account_order>(module);
    add_record_class<records::Account>(module);
    add_record_class<records::AccountEquityInfo>(module);
    add_record_class<records::Position>(module);
}

}  // namespace tavrix::api
