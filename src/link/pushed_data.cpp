#include "link/pushed_data.h"

namespace tavrix::link {

// Each list is made on first use and never destroyed: the pipe task may still append at
// exit, after static destructors would have run.

PushedList<TopicSignal>& signal_list() {
    static auto* const list = new PushedList<TopicSignal>;
    return *list;
}

PushedList<records::RTMinOrDayData>& rt_min_data_buffer() {
    static auto* const list = new PushedList<records::RTMinOrDayData>;
    return *list;
}

PushedList<records::RTMinOrDayData>& rt_day_data_buffer() {
    static auto* const list = new PushedList<records::RTMinOrDayData>;
    return *list;
}

PushedList<records::AccountEquityInfo>& account_equity_buffer() {
    static auto* const list = new PushedList<records::AccountEquityInfo>;
    return *list;
}

PushedList<records::OrderChangeInfo>& order_change_buffer() {
    static auto* const list = new PushedList<records::OrderChangeInfo>;
    return *list;
}

void clear_pushed_data() {
    signal_list().clear();
    account_equity_buffer().clear();
    order_change_buffer().clear();
    rt_day_data_buffer().clear();
    rt_min_data_buffer().clear();
}

}  // namespace tavrix::link
