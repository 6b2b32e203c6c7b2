"""Pushed data: subscribe to order status changes and real-time minute bars, place and
cancel an order, and drain what the terminal pushes until enough has come or the time is
up; then unsubscribe.

Pushed data waits in the module's buffers until the script drains it: get_signal() tells
what arrived (one number per push, 0 when nothing is pending), and each drain takes the
whole of its buffer.

Run it where the TVX terminal is up (or against the test terminal: bash scripts/run-main.sh subscription).
"""
import sys
import time

import tavrix_native as tn

# The topics and what get_signal() gives for a push of each.
TOPICS = ["OneOrderStatusChange", "RtMinData"]
SIGNAL_MIN_BAR, SIGNAL_TIME_LINE, SIGNAL_DAY_BAR, SIGNAL_EQUITY, SIGNAL_ORDER_CHANGE = 1, 2, 3, 4, 5
# The tag goes to the terminal unchanged; what it selects is the terminal's (the sample
# terminal does not read it).
TAG = ""
WANTED_BARS, WANTED_CHANGES = 5, 2
LISTEN_SECONDS = 10.0
POLL_PAUSE = 0.05


def drain(deadline: float) -> tuple[int, int, int]:
    """Polls the signals until the wanted bars and changes came or the deadline passed;
    returns the counts of what was drained."""
    bars, changes, notices = 0, 0, 0
    while (bars < WANTED_BARS or changes < WANTED_CHANGES) and time.monotonic() < deadline:
        signal = tn.get_signal()
        if signal == 0:
            time.sleep(POLL_PAUSE)
        elif signal == SIGNAL_MIN_BAR:
            # The drain takes every bar that came so far; a later signal 1 may find none.
            for bar in tn.get_mink_data():
                bars += 1
                print(f"  minute bar {bar.market}.{bar.code} {bar.datetime}: close {bar.close:g} volume {bar.volume:g}")
        elif signal == SIGNAL_ORDER_CHANGE:
            for change in tn.get_order_change_list():
                changes += 1
                print(f"  order change: account {change.account_id} order {change.sys_id}")
        elif signal == SIGNAL_TIME_LINE:
            notices += 1
            print("  the terminal updated its time line")
    return bars, changes, notices


def main() -> int:
    try:
        for topic in TOPICS:
            tn.subscribe_topic(topic, TAG)
        print(f"subscribed to {', '.join(TOPICS)}")
        account_id = tn.get_all_account()[0].id
        order_id = tn.insert_order(account_id, "SSE.600000", 6.55, 100, 0, 0, 0)
        tn.cancel_order(account_id, order_id)
        print(f"placed and cancelled order {order_id}; draining for up to {LISTEN_SECONDS:g} s")
        bars, changes, notices = drain(time.monotonic() + LISTEN_SECONDS)
        for topic in TOPICS:
            tn.unsubscribe_topic(topic, TAG)
    except ValueError as failure:
        print(f"the terminal refused: {failure}")
        return 1
    print(f"drained {bars} minute bars, {changes} order changes and {notices} time-line notice(s); unsubscribed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
