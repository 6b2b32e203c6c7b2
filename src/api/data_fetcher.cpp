// Each function checks its arguments in a fixed order, builds its request, makes exactly
// one call while the calling thread waits (holding the interpreter lock), and converts the
// reply. Every check runs before anything is sent.
#include "api/data_fetcher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/call_helpers.h"
#include "api/predicates.h"
#include "calls/blocking_call.h"
#include "py/codes.h"
#include "py/function.h"
#include "py/guard.h"
#include "py/record_object.h"
#include "records/bars.h"
#include "records/instruments.h"
#include "records/market.h"
#include "util/dates.h"
#include "util/errors.h"
#include "wire/market_messages.h"

namespace tavrix::api {

namespace {

// --- The service calls -------------------------------------------------------------

constexpr std::string_view kDataFetcher = "DataFetcher";

// Each ServiceMethod binds a request message type and the record type its reply decodes into to
// the service and method names. call() takes one of them to make the single blocking call.
// GetKdata and GetHistoryInstrument share KdataQueryRequest but decode different replies.
constexpr ServiceMethod<wire::KdataQueryRequest, records::GetKdataReply> call_get_kdata{kDataFetcher, "GetKdata"};
constexpr ServiceMethod<wire::GetTickDataRequest, records::GetTickDataReply> call_get_tick_data{kDataFetcher, "GetTickData"};
constexpr ServiceMethod<wire::MarketCodeMessage, records::TickData> call_get_cur_rt_tick_data{kDataFetcher, "GetCurRtTickData"};
constexpr ServiceMethod<wire::KdataQueryRequest, records::GetHistoryInstrumentReply> call_get_history_instrument{kDataFetcher, "GetHistoryInstrument"};
// A void reply: the caller gets back no records, only success or the raised error.
constexpr ServiceMethod<wire::RealTradeSubscribeRequest, void> call_real_trade_subscribe{kDataFetcher, "RealTradeSubscribe"};
constexpr ServiceMethod<wire::GetTradingDaysRequest, records::GetTradingDaysReply> call_get_trading_days{kDataFetcher, "GetTradingDays"};
constexpr ServiceMethod<wire::GetTradingTimeRequest, records::GetTradingTimeReply> call_get_trading_time{kDataFetcher, "GetTradingTime"};
constexpr ServiceMethod<wire::GetMainContractRequest, records::GetMainContractReply> call_get_main_contract{kDataFetcher, "GetMainContract"};
constexpr ServiceMethod<wire::MarketCodeMessage, records::MarketCode> call_get_future_real_code_by_main_contract{kDataFetcher, "GetFutureRealCodeByMainContract"};
constexpr ServiceMethod<wire::GetFutureContractsRequest, records::GetFutureContractsReply> call_get_future_contracts{kDataFetcher, "GetFutureContracts"};
constexpr ServiceMethod<wire::GetCodeListRequest, records::GetCodeListReply> call_get_code_list{kDataFetcher, "GetCodeList"};
constexpr ServiceMethod<wire::OrderBookIdsRequest, records::GetStockInfoReply> call_get_stock_info{kDataFetcher, "GetStockInfo"};
constexpr ServiceMethod<wire::OrderBookIdsRequest, records::GetFutureInfoReply> call_get_future_info{kDataFetcher, "GetFutureInfo"};
constexpr ServiceMethod<wire::OrderBookIdsRequest, records::GetTargetInfoReply> call_get_target_info{kDataFetcher, "GetTargetInfo"};
constexpr ServiceMethod<wire::OrderBookIdsRequest, records::GetMarginAndCommissionReply> call_get_margin_and_commission{kDataFetcher, "GetMarginAndCommission"};
// GetFactor and GetLocalFactor share both request and reply types. Only the method name and the
// request's local flag set them apart.
constexpr ServiceMethod<wire::FactorQueryRequest, records::FactorData> call_get_factor{kDataFetcher, "GetFactor"};
constexpr ServiceMethod<wire::FactorQueryRequest, records::FactorData> call_get_local_factor{kDataFetcher, "GetLocalFactor"};

// --- Arguments and results -----------------------------------------------------------

template <class E>
std::uint8_t code_of(E value) {
    // Only narrows the enum to the byte the request field holds. No value is mapped or checked
    // here.
    return static_cast<std::uint8_t>(value);
}

// --- The functions -------------------------------------------------------------------

constexpr auto get_kdata = module_function(
    "get_kdata", params("order_book_ids", "frequency", "fre_num", "begin_date", "end_date", "fq", "filled_up", "filled_up_zero"),
    [](std::vector<std::string> order_book_ids, std::string frequency, std::int32_t fre_num, std::string begin_date,
       std::string end_date, std::int32_t fq, bool filled_up, bool filled_up_zero) -> Ref {
        // These two checks run before any order book id or frequency is converted, so a bad
        // fre_num or fq is reported first. fq must be 0, 1 or 2.
        if (fre_num < 1) throw value_error("fre_num 必须大于 0");
        if (fq < 0 || fq > 2) throw value_error("fq 值错误！");
        wire::KdataQueryRequest request;
        request.order_book_ids = order_book_ids_to_market_codes(order_book_ids);
        request.frequency = code_of(py::parse_frequency(frequency));
        // Here the dates go out as the caller's texts, unread; get_tick and the later functions
        // read theirs through date_of.
        request.begin_date = std::move(begin_date);
        request.end_date = std::move(end_date);
        request.filled_up = filled_up;
        // After the checks, fq is 0 to 2 and fre_num is at least 1, so both narrowing casts keep
        // the value.
        request.fq = static_cast<std::uint8_t>(fq);
        request.fre_num = static_cast<std::uint32_t>(fre_num);
        request.filled_up_zero = filled_up_zero;
        // A false Result means the call failed and the Python error is already set; returning
        // py::raised hands that on to the wrapper.
        auto reply = call(call_get_kdata, request);
        if (!reply) return py::raised;
        // One inner list of bar records per reply entry, in reply order. The bars are moved out,
        // so the entries are spent afterwards.
        return list_of_lists(std::move(reply->entries), [](records::KdataEntryMessage& entry) -> auto& { return entry.bars; });
    });

constexpr auto get_tick = module_function(
    "get_tick", params("order_book_id", "date", "datetime", "fq"),
    [](std::string order_book_id, std::string date, std::int64_t datetime, std::int32_t fq) -> Ref {
        wire::GetTickDataRequest request;
        request.order_book_id = order_book_id_to_market_code(order_book_id);
        // Outside 0 to 2 the adjustment is left unset (not sent); that is no failure.
        request.fq = (fq >= 0 && fq <= 2) ? static_cast<std::uint8_t>(fq) : wire::kFqCount;
        // A date text is read only when given, and datetime counts only when positive. Example:
        // date "" and datetime 0 leave both unset, and the check below raises before anything is
        // sent.
        if (!date.empty()) request.date = date_of(date);
        if (datetime > 0) request.datetime = datetime;
        if (request.date == 0 && !request.datetime) throw value_error("请传入正确的日期");
        auto reply = call(call_get_tick_data, request);
        if (!reply) return py::raised;
        return list_of(std::move(reply->ticks));
    });

constexpr auto get_cur_rt_tick_data = module_function(
    "get_cur_rt_tick_data", params("order_book_id"), [](std::string order_book_id) -> Ref {
        // The converted id is itself the whole request message.
        const wire::MarketCodeMessage request = order_book_id_to_market_code(order_book_id);
        auto reply = call(call_get_cur_rt_tick_data, request);
        if (!reply) return py::raised;
        // One record rather than a list: the reply's TickData is moved into a single object.
        return py::create_record_object(std::move(*reply));
    });

constexpr auto get_code_list = module_function(
    "get_code_list", params("block", "date"), [](std::string block, std::string date) -> Ref {
        wire::GetCodeListRequest request;
        request.date = date_of(date);  // always: an empty date is a fault too
        request.block = std::move(block);
        auto reply = call(call_get_code_list, request);
        if (!reply) return py::raised;
        return list_of(std::move(reply->index_codes));
    });

// The four queries on a list of order book ids alone.
template <const auto& Method, class Part>
Ref query_order_book_ids(const std::vector<std::string>& order_book_ids, Part part) {
    // Method names one of the constexpr ServiceMethods above at compile time. part returns a
    // reference to the record vector inside the reply.
    wire::OrderBookIdsRequest request;
    request.order_book_ids = order_book_ids_to_market_codes(order_book_ids);
    auto reply = call(Method, request);
    if (!reply) return py::raised;
    // part's reference plus std::move lets list_of move the records out instead of copying them.
    return list_of(std::move(part(*reply)));
}

constexpr auto get_stock_info = module_function(
    "get_stock_info", params("order_book_ids"), [](std::vector<std::string> order_book_ids) {
        // The explicit auto& return keeps a reference to the reply's own vector. A plain lambda
        // return would copy it.
        return query_order_book_ids<call_get_stock_info>(order_book_ids, [](records::GetStockInfoReply& reply) -> auto& {
            return reply.stock_infos;
        });
    });

constexpr auto get_future_info = module_function(
    "get_future_info", params("order_book_ids"), [](std::vector<std::string> order_book_ids) {
        return query_order_book_ids<call_get_future_info>(order_book_ids, [](records::GetFutureInfoReply& reply) -> auto& {
            return reply.future_infos;
        });
    });

constexpr auto get_target_info = module_function(
    "get_target_info", params("order_book_ids"), [](std::vector<std::string> order_book_ids) {
        return query_order_book_ids<call_get_target_info>(order_book_ids, [](records::GetTargetInfoReply& reply) -> auto& {
            return reply.target_infos;
        });
    });

constexpr auto get_margin_and_commission = module_function(
    "get_margin_and_commission", params("order_book_ids"), [](std::vector<std::string> order_book_ids) {
        return query_order_book_ids<call_get_margin_and_commission>(
            order_book_ids, [](records::GetMarginAndCommissionReply& reply) -> auto& { return reply.rates; });
    });

constexpr auto get_future_contracts = module_function(
    "get_future_contracts", params("date", "market_str", "varieties"),
    [](std::string date, std::string market_str, std::string varieties) -> Ref {
        wire::GetFutureContractsRequest request;
        request.date = date_of(date);  // before the market is looked at
        // Only the two stock exchanges are refused, with the given text. Any other parse result,
        // Unknown included, goes on into the request.
        const Market market = py::parse_market(market_str);
        if (market == Market::SZSE || market == Market::SSE) throw value_error("不支持市场：" + market_str);
        request.market = code_of(market);  // an unknown text goes out as 0
        request.varieties = std::move(varieties);
        auto reply = call(call_get_future_contracts, request);
        if (!reply) return py::raised;
        return list_of(std::move(reply->contracts));
    });

// The texts come in as views and the result is a plain int vector, not record objects, so no
// record class goes with this function.
constexpr auto get_trading_days = module_function(
    "get_trading_days", params("market", "begin_date", "end_date"),
    [](std::string_view market, std::string_view begin_date,
       std::string_view end_date) -> py::Result<std::vector<std::int32_t>> {
        wire::GetTradingDaysRequest request;
        const Market code = py::parse_market(market);
        if (code == Market::Unknown) throw value_error("市场类型错误！");  // before the dates are read
        request.market = code_of(code);
        // Both dates are always read, so an empty one is a fault here as well, raised after the
        // market check.
        request.begin_date = date_of(begin_date);
        request.end_date = date_of(end_date);
        auto reply = call(call_get_trading_days, request);
        if (!reply) return py::raised;
        return std::move(reply->trading_days);
    });

constexpr auto get_trading_time = module_function(
    "get_trading_time", params("order_book_ids", "frequency", "fre_num", "begin_date", "end_date"),
    [](std::vector<std::string> order_book_ids, std::string frequency, std::uint32_t fre_num, std::string begin_date,
       std::string end_date) -> Ref {
        wire::GetTradingTimeRequest request;
        request.order_book_ids = order_book_ids_to_market_codes(order_book_ids);  // before the checks
        // The frequency is parsed here but checked after fre_num. So failures come in the order:
        // id conversion, fre_num, frequency.
        const TradingTimeFrequency period = py::parse_trading_time_frequency(frequency);
        if (fre_num == 0) throw value_error("参数 fre_num 无效, 应大于 0");
        if (period == TradingTimeFrequency::Unknown) {
            throw value_error("参数 frequency 无效, 有效值 (day, week, month, min)");
        }
        // Each date is optional, and an empty begin_date stays unset. For an empty end_date, only
        // the min period leaves it unset; the others get today plus one month.
        if (!begin_date.empty()) request.begin_date = date_of(begin_date);
        if (!end_date.empty()) {
            request.end_date = date_of(end_date);
        } else if (period != TradingTimeFrequency::Min) {
            // Open end: one calendar month from today, the day cut to the month's length.
            request.end_date = util::date_to_yyyymmdd(util::add_months(util::today_date(), 1));
        }
        // frequency is filled from the parsed period only once every check has passed.
        request.frequency = code_of(period);
        request.fre_num = fre_num;
        auto reply = call(call_get_trading_time, request);
        if (!reply) return py::raised;
        return list_of(std::move(reply->trading_times));
    });

constexpr auto get_main_contract = module_function(
    "get_main_contract", params("order_book_id", "begin_date", "end_date"),
    [](std::string order_book_id, std::string begin_date, std::string end_date) -> Ref {
        wire::GetMainContractRequest request;
        // The id is converted before either date is read, so its failure is reported first. Both
        // dates are required.
        request.order_book_id = order_book_id_to_market_code(order_book_id);
        request.begin_date = date_of(begin_date);
        request.end_date = date_of(end_date);
        auto reply = call(call_get_main_contract, request);
        if (!reply) return py::raised;
        return list_of(std::move(reply->contracts));
    });

constexpr auto get_future_real_code_by_main_contract = module_function(
    "get_future_real_code_by_main_contract", params("order_book_id"), [](std::string order_book_id) -> Ref {
        const wire::MarketCodeMessage request = order_book_id_to_market_code(order_book_id);
        auto reply = call(call_get_future_real_code_by_main_contract, request);
        if (!reply) return py::raised;
        // The reply is a single MarketCode, turned into one record object.
        return py::create_record_object(std::move(*reply));
    });

// get_factor and get_local_factor differ on the wire in the method and the local flag only.
template <const auto& Method, bool Local>
Ref query_factor(std::string&& factor_name, const std::vector<std::string>& order_book_ids,
                 std::string_view begin_date, std::string_view end_date) {
    // The dates are read before the ids are converted, so a bad date is reported first.
    // factor_name is moved in from the wrapper's by-value argument.
    wire::FactorQueryRequest request;
    request.begin_date = date_of(begin_date);
    request.end_date = date_of(end_date);
    request.factor_name = std::move(factor_name);
    request.order_book_ids = order_book_ids_to_market_codes(order_book_ids);
    // A compile-time constant: false for get_factor, true for get_local_factor.
    request.local = Local;
    auto reply = call(Method, request);
    if (!reply) return py::raised;
    // The whole reply is one FactorData record, not a list.
    return py::create_record_object(std::move(*reply));
}

constexpr auto get_factor = module_function(
    "get_factor", params("factor_name", "order_book_ids", "begin_date", "end_date"),
    [](std::string factor_name, std::vector<std::string> order_book_ids, std::string begin_date, std::string end_date) {
        // begin_date and end_date bind to string_view parameters. The strings outlive the call
        // because they belong to this lambda's frame.
        return query_factor<call_get_factor, false>(std::move(factor_name), order_book_ids, begin_date, end_date);
    });

constexpr auto get_local_factor = module_function(
    "get_local_factor", params("factor_name", "order_book_ids", "begin_date", "end_date"),
    [](std::string factor_name, std::vector<std::string> order_book_ids, std::string begin_date, std::string end_date) {
        return query_factor<call_get_local_factor, true>(std::move(factor_name), order_book_ids, begin_date, end_date);
    });

constexpr auto get_history_instrument = module_function(
    "get_history_instrument", params("order_book_ids", "frequency", "fre_num", "begin_date", "end_date"),
    [](std::vector<std::string> order_book_ids, std::string frequency, std::uint32_t fre_num, std::string begin_date,
       std::string end_date) -> Ref {
        wire::KdataQueryRequest request;
        request.order_book_ids = order_book_ids_to_market_codes(order_book_ids);
        request.frequency = code_of(py::parse_frequency(frequency));
        request.begin_date = std::move(begin_date);
        request.end_date = std::move(end_date);
        // Of the KdataQueryRequest fields, only the ids, frequency, fre_num and dates come from
        // the caller. filled_up and filled_up_zero are false, and fq is fixed at 1.
        request.filled_up = false;
        request.fq = 1;
        request.fre_num = fre_num;
        request.filled_up_zero = false;
        auto reply = call(call_get_history_instrument, request);
        if (!reply) return py::raised;
        // One inner list per entry, taken from each entry's data rather than bars.
        return list_of_lists(std::move(reply->entries),
                             [](records::HistoryInstrumentEntryMessage& entry) -> auto& { return entry.data; });
    });

constexpr auto real_trade_subscribe = module_function(
    "real_trade_subscribe", params("task_id", "order_book_ids", "data_type"),
    [](std::int64_t task_id, std::vector<std::string> order_book_ids, std::string data_type) {
        wire::RealTradeSubscribeRequest request;
        request.order_book_ids = order_book_ids_to_market_codes(order_book_ids);
        // data_type is read by the same frequency parser as get_kdata's frequency.
        request.data_type = code_of(py::parse_frequency(data_type));
        request.task_id = task_id;
        // The reply is void, so the call's Result goes straight back with nothing to convert.
        return call(call_real_trade_subscribe, request);
    });

}  // namespace

// Adds this group's record classes and module functions to module, each class in the same run of
// calls as the functions that return its records.
void register_data_fetcher(PyObject* module) {
    using py::add_functions;
    using py::add_record_class;
    add_record_class<records::StockInfo>(module);
    add_functions<get_stock_info>(module);
    add_record_class<records::FutureInfo>(module);
    add_functions<get_future_info>(module);
    add_record_class<records::MinOrDayData>(module);
    add_functions<get_kdata>(module);
    add_record_class<records::TickData>(module);
    add_functions<get_tick>(module);
    add_record_class<records::IndexCodeInfo>(module);
    add_functions<get_code_list, get_trading_days>(module);
    add_record_class<records::TradingTime>(module);
    add_functions<get_trading_time>(module);
    add_record_class<records::MainContractInfo>(module);
    add_functions<get_main_contract, get_future_real_code_by_main_contract>(module);
    // get_factor and get_local_factor each return one FactorData object, so its class is added
    // beside them.
    add_record_class<records::FactorData>(module);
    add_functions<get_factor, get_local_factor>(module);
    add_record_class<records::TargetInfo>(module);
    add_functions<get_target_info>(module);
    add_record_class<records::HistoryInstrumentData>(module);
    add_functions<get_history_instrument, real_trade_subscribe, get_cur_rt_tick_data>(module);
    // The margin rate and commission rate record classes are added before MarginAndCommissionRate,
    // with the functions that use them registered last.
    add_record_class<records::MarginRateField>(module);
    add_record_class<records::CommissionRateField>(module);
    add_record_class<records::MarginAndCommissionRate>(module);
    add_functions<get_margin_and_commission, get_future_contracts>(module);
}

}  // namespace tavrix::api
