#include "log/log.h"

#include <atomic>
#include <mutex>

namespace tavrix::log {

namespace {

// The installed subscriber: written once, never released, read from any thread.
std::atomic<Subscriber*> g_subscriber{nullptr};
// Bit n set: level value n is enabled. 0 until installation, so nothing is formatted before.
std::atomic<unsigned> g_enabled_levels{0};
std::mutex g_install_mutex;
// Owns the installed subscriber; never destroyed, since events may come until the very end.
std::shared_ptr<Subscriber>* g_owner = nullptr;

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

void dispatch(const CallSite& site, const std::string* message) {
    if (!level_enabled(site.level)) return;
    Subscriber* subscriber = g_subscriber.load(std::memory_order_acquire);
    if (subscriber == nullptr) return;
    subscriber->event(Event{site, message});
}

}  // namespace tavrix::log
