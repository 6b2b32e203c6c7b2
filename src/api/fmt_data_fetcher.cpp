// The three statement functions are one function bound to three methods: the same checks
// in the same order, the same request, and a reply whose records become objects as they
// are (the records are the decoded wire messages, so nothing is converted on the way).
#include "api/fmt_data_fetcher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/call_helpers.h"
#include "calls/blocking_call.h"
#include "py/function.h"
#include "py/guard.h"
#include "py/record_object.h"
#include "records/statements.h"
#include "util/quarter.h"
#include "wire/statement_messages.h"

namespace tavrix::api {

namespace {

constexpr std::string_view kFmtDataFetcher = "FmtDataFetcher";

constexpr ServiceMethod<wire::FmtDataRequest, records::FmtBsReply> call_get_bs_data{kFmtDataFetcher, "GetBsData"};
constexpr ServiceMethod<wire::FmtDataRequest, records::FmtCfReply> call_get_cf_data{kFmtDataFetcher, "GetCfData"};
constexpr ServiceMethod<wire::FmtDataRequest, records::FmtInsReply> call_get_ins_data{kFmtDataFetcher, "GetInsData"};

// Every check runs before the request is built, so a failed one sends nothing.
template <const auto& Method>
Ref statements(std::vector<std::string>&& order_book_ids, std::string_view start_quarter,
               std::string_view end_quarter, std::string_view publish_date) {
    wire::FmtDataRequest request;
    request.start_quarter = util::parse_quarter(start_quarter, "start_quarter");
    request.end_quarter = util::parse_quarter(end_quarter, "end_quarter");
    // The empty text is no date: 0, not sent.
    if (!publish_date.empty()) request.publish_date = date_of(publish_date);
    request.order_book_ids = std::move(order_book_ids);
    auto reply = call(Method, request);
    if (!reply) return py::raised;
    return list_of(std::move(reply->records));
}

constexpr auto bs_pit = module_function(
    "bs_pit", params("order_book_ids", "start_quarter", "end_quarter", "publish_date"),
    [](std::vector<std::string> order_book_ids, std::string start_quarter, std::string end_quarter,
       std::string publish_date) {
        return statements<call_get_bs_data>(std::move(order_book_ids), start_quarter, end_quarter, publish_date);
    });

constexpr auto cf_pit = module_function(
    "cf_pit", params("order_book_ids", "start_quarter", "end_quarter", "publish_date"),
    [](std::vector<std::string> order_book_ids, std::string start_quarter, std::string end_quarter,
       std::string publish_date) {
        return statements<call_get_cf_data>(std::move(order_book_ids), start_quarter, end_quarter, publish_date);
    });

constexpr auto ins_pit = module_function(
    "ins_pit", params("order_book_ids", "start_quarter", "end_quarter", "publish_date"),
    [](std::vector<std::string> order_book_ids, std::string start_quarter, std::string end_quarter,
       std::string publish_date) {
        return statements<call_get_ins_data>(std::move(order_book_ids), start_quarter, end_quarter, publish_date);
    });

}  // namespace

void register_fmt_data_fetcher(PyObject* module) {
    using py::add_functions;
    using py::add_record_class;
    add_record_class<records::FmtBsRecord>(module);
    add_functions<bs_pit>(module);
    add_record_class<records::FmtCfRecord>(module);
    add_functions<cf_pit>(module);
    add_record_class<records::FmtInsRecord>(module);
    add_functions<ins_pit>(module);
}

}  // namespace tavrix::api
