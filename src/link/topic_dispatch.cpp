// Routing of pushed topic data to the handler of its topic, and the handlers: each decodes
// its topic's message, converts it to its record, appends that to its buffer and only then
// pushes the topic's signal, so a consumer that sees a signal finds its record unless an
// earlier drain took it. What throws out of a handler (no memory) has kept nothing of its
// push. Runs on whichever thread reads the pipe and never touches Python.
#include "link/topic_dispatch.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "link/pushed_data.h"
#include "log/log.h"
#include "records/accounts.h"
#include "records/bars.h"

namespace tavrix::link {

namespace {

// A payload that does not decode is logged with `undecodable` and adds nothing. A record
// that decoded but cannot be held (an unset market or account type) is dropped with one
// info line naming the reason: such a push would otherwise vanish without a trace.
template <class R>
void store(wire::Reader& payload, std::optional<R> (*convert)(wire::Reader&, std::string*), PushedList<R>& buffer,
           TopicSignal signal, std::string_view undecodable, std::string_view dropped) {
    std::string why;
    std::optional<R> record = convert(payload, &why);
    if (!record) {
        if (payload.unconvertible()) {
            TAVRIX_LOG_INFO(dropped, why);
        } else {
            TAVRIX_LOG_INFO(undecodable);
        }
        return;
    }
    // The signal's node is made before the record is stored, so that once the record is in
    // its buffer its signal follows without an allocation: a push that finds no memory is
    // dropped whole (it throws before anything is kept), never kept without its signal.
    PushedList<TopicSignal>::Items signal_node = PushedList<TopicSignal>::node_of(signal);
    buffer.append(std::move(*record));
    signal_list().append_node(std::move(signal_node));
}

void on_rt_min_data(wire::Reader& payload) {
    store(payload, records::rt_bar_of_push, rt_min_data_buffer(), 1, "解析 RtMinData 数据出错",
          "丢弃无法转换的 RtMinData 数据：");
}

// The payload is not read.
void on_notice_update_time_line(wire::Reader& /*payload*/) { signal_list().append(2); }

void on_rt_day_data(wire::Reader& payload) {
    store(payload, records::rt_bar_of_push, rt_day_data_buffer(), 3, "解析 RtDayData 数据出错",
          "丢弃无法转换的 RtDayData 数据：");
}

void on_account_equity_change(wire::Reader& payload) {
    store(payload, records::account_equity_of_push, account_equity_buffer(), 4, "解析 AccountEquity 数据出错",
          "丢弃无法转换的 AccountEquity 数据：");
}

void on_order_status_change(wire::Reader& payload) {
    store(payload, records::order_change_of_push, order_change_buffer(), 5, "解析 OrderStatusChange 数据出错",
          "丢弃无法转换的 OrderStatusChange 数据：");
}

struct TopicRoute {
    std::string_view topic;
    void (*handle)(wire::Reader& payload);
};

// Matched by exact bytes: case matters and nothing is trimmed.
constexpr TopicRoute kRoutes[] = {
    {"RtMinData", on_rt_min_data},
    {"NoticeUpdateTimeLine", on_notice_update_time_line},
    {"RtDayData", on_rt_day_data},
    {"OneAccountEquityChange", on_account_equity_change},
    {"OneOrderStatusChange", on_order_status_change},
};

}  // namespace

void dispatch_topic_push(TopicPush& push) {
    for (const TopicRoute& route : kRoutes) {
        if (push.topic == route.topic) {
            route.handle(push.payload);
            return;
        }
    }
}

}  // namespace tavrix::link
