// Routing of pushed topic data to the handler of its topic.
#include "link/topic_dispatch.h"

#include <string_view>

namespace tavrix::link {

namespace {

// One handler per known topic. Each decodes its topic's message from the payload and
// stores the result in its buffer of pushed data; the buffers and their signals come
// with the subscription functions, and until then a push of a known topic is dropped
// like that of an unknown one.
void on_rt_min_data(wire::Reader& /*payload*/) {}             // records::RTMinOrDayData, signal 1
void on_notice_update_time_line(wire::Reader& /*payload*/) {}  // no message, signal 2
void on_rt_day_data(wire::Reader& /*payload*/) {}             // records::RTMinOrDayData, signal 3
void on_account_equity_change(wire::Reader& /*payload*/) {}   // AccountEquityMessage, signal 4
void on_order_status_change(wire::Reader& /*payload*/) {}     // OrderStatusChangeMessage, signal 5

struct TopicRoute {
    std::string_view topic;
    void (*handle)(wire::Reader& payload);
};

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
