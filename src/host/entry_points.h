// The plain C entry points through which a service-mesh host hands a loaded plug-in its
// interface. Only the time-zone offset source is ever called; the other host functions are
// kept and never used, and host replies find no handler.
#pragma once

#include <cstdint>

#include "util/export.h"

#define TAVRIX_HOST_EXPORT extern "C" TAVRIX_EXPORT

// Any host function: the module never calls the stored ones, so their types do not matter.
using HostFunction = void (*)();
// The time-zone offset source: local time minus UTC, in whole seconds.
using HostOffsetSource = std::int32_t (*)();

// The 35 setters that only store their pointer, in the order of the host's interface.
#define TAVRIX_HOST_STORED_SETTERS(X)                                                    \
    X(send_message) X(has_service) X(get_service_id) X(response_func)                    \
    X(event_response_func) X(gen_id) X(build_message_channel) X(close_channel)           \
    X(get_all_local_service) X(get_self_conn_id) X(get_node_address) X(get_traffic_stats) \
    X(get_traffic_by_conn_id) X(get_connect_stats) X(get_topic_stats) X(log_output)      \
    X(load_service) X(unload_service) X(get_all_conn_id) X(get_channel_id_by_conn_id)    \
    X(subscribe) X(unsubscribe) X(get_all_installed_service) X(get_service_detail)       \
    X(is_self_node) X(switch_private_key) X(pulish_message) X(travon_subscribe_topic)    \
    X(travon_cancel_subscribe_topic) X(ykr_subscribe_topic) X(ykr_cancel_subscribe_topic) \
    X(allow_download) X(allow_upload) X(download) X(upload)

#define TAVRIX_HOST_DECLARE_SETTER(name) TAVRIX_HOST_EXPORT void inject_##name(HostFunction function) noexcept;
TAVRIX_HOST_STORED_SETTERS(TAVRIX_HOST_DECLARE_SETTER)
#undef TAVRIX_HOST_DECLARE_SETTER

// Calls `source` once on the calling thread and takes its result as the host offset.
// A null source is ignored.
TAVRIX_HOST_EXPORT void inject_offset_whole_seconds(HostOffsetSource source) noexcept;

// A host reply for `id`: handed to the handler registered under it, if any (none ever is);
// otherwise one information log event names the id. The data is read only by a handler.
TAVRIX_HOST_EXPORT void result_in(std::uint64_t id, const std::uint8_t* data, std::uint32_t length) noexcept;
