// The five process-wide lists of pushed data: the signal list and the buffers of real-time
// minute bars, real-time day bars, account equity changes and order status changes. The
// pipe's reader appends to them (link/topic_dispatch.cpp); the module's drains take from them.
//
// Locking: each list has its own mutex, held only for one constant-time step or one swap
// of the whole content. No code holds two of these locks at once, and nothing runs under
// one that could wait: no Python object is ever made under a lock (a drain moves the
// content out first), and what a clear releases is destroyed after the unlock. Elements are
// plain values, never Python objects. The lists are never destroyed (the pipe task may
// append while the interpreter finalises); see process/process_state.h for their fork rule.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

#include "records/accounts.h"
#include "records/bars.h"

namespace tavrix::link {

// A first-in-first-out list without bound, under its own mutex. The elements live in the
// nodes of a std::list so that whole runs move between lists by relinking (splice), which
// never allocates: putting records back can then never fail part-way.
template <class T>
class PushedList {
public:
    using Items = std::list<T>;

    // The node is made before the lock is taken; under it, one relink.
    void append(T value) { append_node(node_of(std::move(value))); }

    // One element in a node of its own, made ahead of an append that must not fail.
    static Items node_of(T value) {
        Items node;
        node.push_back(std::move(value));
        return node;
    }

    // Appends the elements of `nodes` (what node_of made) by relinking: never allocates.
    void append_node(Items&& nodes) {
        std::lock_guard lock(mutex_);
        items_.splice(items_.end(), nodes);
    }

    // The whole content, oldest first; the list is left empty.
    Items take_all() {
        Items taken;
        std::lock_guard lock(mutex_);
        taken.swap(items_);
        return taken;
    }

    // The oldest element, removed; nothing when the list is empty.
    std::optional<T> pop_front() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<T> front(std::move(items_.front()));
        items_.pop_front();
        return front;
    }

    // Puts what a take_all gave back in front of whatever arrived since, in its own order.
    // Used by a drain that could not hand its records out. The nodes are relinked, not
    // copied, so nothing is allocated and every record of `taken` comes back.
    void put_back_front(Items taken) {
        std::lock_guard lock(mutex_);
        items_.splice(items_.begin(), taken);
    }

    // Empties the list; the old content is released after the unlock.
    void clear() { Items old = take_all(); }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::mutex mutex_;
    Items items_;
};

// What arrived, as `get_signal` reports it: 1 minute bar, 2 time-line notice, 3 day bar,
// 4 account equity, 5 order status change. 0 is never a signal.
using TopicSignal = std::int32_t;

PushedList<TopicSignal>& signal_list();
PushedList<records::RTMinOrDayData>& rt_min_data_buffer();
PushedList<records::RTMinOrDayData>& rt_day_data_buffer();
PushedList<records::AccountEquityInfo>& account_equity_buffer();
PushedList<records::OrderChangeInfo>& order_change_buffer();

// Empties the five lists, each under its own lock and one after the other, in the order
// signals, equity changes, order changes, day bars, minute bars. The mutexes stay: the
// pipe task may be holding one.
void clear_pushed_data();

}  // namespace tavrix::link
