// Fuzz target: every reply reader. The first input byte picks the reply type; the rest is a
// reply body (delimited Status, then the delimited reply), read as a completer reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <tuple>

#include "wire/envelope.h"
#include "wire/instrument_messages.h"
#include "wire/market_messages.h"
#include "wire/market_replies.h"

namespace {

using namespace tavrix::wire;

using Replies = std::tuple<GetStockInfoReply, GetHistoryInstrumentReply, GetFutureContractsReply, GetTargetInfoReply,
                           GetFutureInfoReply, GetMarginAndCommissionReply, GetTradingDaysReply, GetTickDataReply,
                           GetKdataReply, GetMainContractReply, GetCodeListReply, FactorQueryReply,
                           GetTradingTimeReply, TickDataMessage, MarketCodeMessage>;

template <class Reply>
void read_reply(std::span<const std::uint8_t> body) {
    Reader reader(body);
    Status status;
    if (auto failure = read_delimited_status(reader, status)) {
        if (failure->err_code != 1 || failure->err_msg.empty()) std::abort();
        return;
    }
    if (!status.ok()) return;
    Reply reply;
    auto failure = decode_failure_of([&] { read_delimited(reader, reply); });
    if (failure && (failure->err_code != 1 || failure->err_msg.empty())) std::abort();
    if (!failure) {
        // What was read must write back within its computed size.
        std::vector<std::uint8_t> out(message_size(reply));
        Writer w(out);
        write_message(w, reply);
        w.finish();
    }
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
