// Fuzz target: every reply reader. The first input byte picks the reply type; the rest is a
// reply body (delimited Status, then the delimited reply), read as a completer reads it.
// Whatever decodes must write back within its computed size, and what it wrote must read
// back to a reply that writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <tuple>

#include <vector>

#include "records/accounts.h"
#include "records/bars.h"
#include "records/instruments.h"
#include "records/market.h"
#include "records/reports.h"
#include "records/statements.h"
#include "records/tasks.h"
#include "wire/envelope.h"
#include "wire/task_messages.h"

namespace {

using namespace tavrix::wire;
namespace records = tavrix::records;

using Replies = std::tuple<records::GetStockInfoReply, records::GetHistoryInstrumentReply,
                           records::GetFutureContractsReply, records::GetTargetInfoReply, records::GetFutureInfoReply,
                           records::GetMarginAndCommissionReply, records::GetTradingDaysReply,
                           records::GetTickDataReply, records::GetKdataReply, records::GetMainContractReply,
                           records::GetCodeListReply, records::FactorData, records::GetTradingTimeReply,
                           records::TickData, records::MarketCode, records::FmtBsReply, records::FmtCfReply,
                           records::FmtInsReply, TaskStatusEntryMessage, records::PerformanceNamesWithStatusReply,
                           QueryTaskStatusReply, StrategyLocalByNameReply, FactorLocalByNameReply,
                           records::GetAccountInfoByUserReply, records::AccountEquityInfo,
                           records::GetAccountPositionReply, records::GetAccountOrderReply,
                           records::GetSingleOrderReply, records::InsertOrderReply, records::OrderPerformanceReport,
                           records::FactorPerformance>;

template <class M>
std::vector<std::uint8_t> encode(const M& m) {
    std::vector<std::uint8_t> out(message_size(m));
    Writer w(out);
    write_message(w, m);
    w.finish();
    return out;
}

template <class M>
M reread_of(const std::vector<std::uint8_t>& bytes) {
    Reader r(bytes);
    M m = initial_value<M>();
    if (decode_failure_of([&] {
            merge_message(r, m);
            settle(m, r);
        })) {
        std::abort();
    }
    return m;
}

template <class Reply>
void read_reply(std::span<const std::uint8_t> body) {
    Reader reader(body);
    Status status;
    if (auto failure = read_delimited_status(reader, status)) {
        if (failure->err_code != 1 || failure->err_msg.empty()) std::abort();
        return;
    }
    if (!status.ok()) return;
    Reply reply = initial_value<Reply>();
    auto failure = decode_failure_of([&] { read_delimited(reader, reply); });
    if (failure && (failure->err_code != 1 || failure->err_msg.empty())) std::abort();
    if (failure) return;
    // One round first: an unset enum is written as absent and reads back as 0, the one
    // step of the wire rules that does not return what was read. From then on what is
    // written must read back to the same bytes.
    const std::vector<std::uint8_t> once = encode(reread_of<Reply>(encode(reply)));
    if (encode(reread_of<Reply>(once)) != once) std::abort();
}

template <std::size_t... I>
void dispatch(std::size_t which, std::span<const std::uint8_t> body, std::index_sequence<I...>) {
    ((which == I ? read_reply<std::tuple_element_t<I, Replies>>(body) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t count = std::tuple_size_v<Replies>;
    dispatch(data[0] % count, std::span(data + 1, size - 1), std::make_index_sequence<count>{});
    return 0;
}
