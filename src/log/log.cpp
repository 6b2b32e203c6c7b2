#include "log/log.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace tavrix::log {

namespace {

// The installed subscriber: written once, never released, read from any thread.
std::atomic<Subscriber*> g_subscriber{nullptr};
// Bit n set: level value n is enabled. 0 until installation, so nothing is formatted before.
std::atomic<unsigned> g_enabled_levels{0};
std::mutex g_install_mutex;
// Owns the installed subscriber; never destroyed, since events may come until the very end.
std::shared_ptr<Subscriber>* g_owner = nullptr;

// Events lost since the last report (note_lost_event).
std::atomic<std::size_t> g_lost_events{0};

constexpr CallSite kLostEventsSite{Level::Warn, project_path(__FILE__), static_cast<std::uint32_t>(__LINE__)};

// The report of the events lost so far, ahead of the next event. The count is taken whole,
// so two threads never report one loss twice, and given back when the report is lost too.
void report_lost_events(Subscriber& subscriber) {
    if (g_lost_events.load(std::memory_order_relaxed) == 0 || !level_enabled(kLostEventsSite.level)) return;
    const std::size_t lost = g_lost_events.exchange(0, std::memory_order_relaxed);
    if (lost == 0) return;
    try {
        std::string message = "log lines lost before this one: ";
        detail::append_piece(message, lost);
        message += kLostEventsCause;
        subscriber.event(Event{kLostEventsSite, &message});
    } catch (...) {
        g_lost_events.fetch_add(lost, std::memory_order_relaxed);
        throw;
    }
}

}  // namespace

bool set_global_default(std::shared_ptr<Subscriber> subscriber) {
    if (!subscriber) return false;
    std::lock_guard lock(g_install_mutex);
    if (g_subscriber.load(std::memory_order_acquire) != nullptr) return false;
    unsigned mask = 0;
    for (unsigned value = 0; value <= static_cast<unsigned>(Level::Error); ++value) {
        if (subscriber->enabled(static_cast<Level>(value))) mask |= 1u << value;
    }
    g_owner = new std::shared_ptr<Subscriber>(std::move(subscriber));
    g_subscriber.store(g_owner->get(), std::memory_order_release);
    g_enabled_levels.store(mask, std::memory_order_release);
    return true;
}

bool level_enabled(Level level) noexcept {
    return (g_enabled_levels.load(std::memory_order_acquire) >> static_cast<unsigned>(level)) & 1u;
}

void note_lost_event() noexcept { g_lost_events.fetch_add(1, std::memory_order_relaxed); }

std::size_t take_lost_events() noexcept { return g_lost_events.exchange(0, std::memory_order_relaxed); }

void dispatch(const CallSite& site, const std::string* message) {
    if (!level_enabled(site.level)) return;
    Subscriber* subscriber = g_subscriber.load(std::memory_order_acquire);
    if (subscriber == nullptr) return;
    report_lost_events(*subscriber);
    subscriber->event(Event{site, message});
}

}  // namespace tavrix::log
