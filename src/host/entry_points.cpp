#include "host/entry_points.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>

#include "wire/received_body.h"
#include "log/log.h"
#include "util/dates.h"

namespace {

enum class HostSlot : std::size_t {
#define TAVRIX_HOST_SLOT(name) name,
    TAVRIX_HOST_STORED_SETTERS(TAVRIX_HOST_SLOT)
#undef TAVRIX_HOST_SLOT
    count
};

// HostApi: one slot per stored setter. Written by the host at any time, read by nothing.
std::array<std::atomic<HostFunction>, static_cast<std::size_t>(HostSlot::count)> g_host_api{};

void store_host_function(HostSlot slot, HostFunction function) noexcept {
    // A null pointer would only ever be a crash waiting for a caller: keep what is there.
    if (function == nullptr) return;
    g_host_api[static_cast<std::size_t>(slot)].store(function, std::memory_order_relaxed);
}

// Takes the reply payload; called at most once, outside the table's lock.
using HostReplyHandler = std::function<void(std::span<const std::uint8_t>)>;

struct HostReplyHandlers {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, HostReplyHandler> handlers;

    HostReplyHandler take(std::uint64_t id) {
        std::lock_guard lock(mutex);
        const auto it = handlers.find(id);
        if (it == handlers.end()) return {};
        HostReplyHandler handler = std::move(it->second);
        handlers.erase(it);
        return handler;
    }
};

// Created on first use and never destroyed: host threads may deliver replies during exit.
HostReplyHandlers& host_reply_handlers() {
    static HostReplyHandlers* table = new HostReplyHandlers;
    return *table;
}

}  // namespace

#define TAVRIX_HOST_DEFINE_SETTER(name)                                \
    void inject_##name(HostFunction function) noexcept {               \
        store_host_function(HostSlot::name, function);                 \
    }
TAVRIX_HOST_STORED_SETTERS(TAVRIX_HOST_DEFINE_SETTER)
#undef TAVRIX_HOST_DEFINE_SETTER

void inject_offset_whole_seconds(HostOffsetSource source) noexcept {
    if (source == nullptr) return;
    tavrix::util::set_host_utc_offset(source());
}

void result_in(std::uint64_t id, const std::uint8_t* data, std::uint32_t length) noexcept {
    try {
        if (HostReplyHandler handler = host_reply_handlers().take(id)) {
            // A block too short for its header has no payload to hand over: skipped.
            const auto payload = tavrix::wire::frame_payload({data, data ? length : 0u});
            if (payload.ok()) handler(payload.value);
            return;
        }
        TAVRIX_LOG_INFO("返回消息: =", id, "，无处理....");
    } catch (...) {
        // Nothing may unwind into the host; a reply that cannot be logged is dropped.
    }
}
