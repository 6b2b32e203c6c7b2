// The subscription frames are no service calls: each carries a SubscribeTopicRequest alone
// and is answered by a Status alone. The drains move a buffer's whole content out under
// its lock and make the Python objects after the unlock: making an object may run any
// Python code, a drain included, and the pipe task must never wait on Python.
#include "api/subscriber.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "api/call_helpers.h"
#include "calls/blocking_call.h"
#include "link/pushed_data.h"
#include "process/process_state.h"
#include "py/function.h"
#include "py/record_object.h"
#include "util/errors.h"
#include "wire/envelope.h"

namespace tavrix::api {

namespace {

using link::FrameKind;

// Field 1 stays 0 (not written), field 2 is 1; an empty tag sends no element.
wire::SubscribeTopicRequest topic_request(std::string topic, std::string tag) {
    wire::SubscribeTopicRequest request;
    request.conn_id = 1;
    request.topic = std::move(topic);
    if (!tag.empty()) request.tag.push_back(std::move(tag));
    return request;
}

// One frame of `kind`, awaited; a failing answer raises its err_msg.
py::Result<std::monostate> send_topic_frame(FrameKind kind, const wire::SubscribeTopicRequest& request) {
    const calls::ServiceCallResult<void> result = calls::call_status_frame_blocking(kind, request);
    if (!result.ok()) return raise_call_failure(result);
    return std::monostate{};
}

// A new list of one object per record, oldest first. Should an object not be made, the
// records go back to the front of their buffer, in order, before the error is raised:
// each record moves into its object only once the object exists, and those already made
// (referred to by nothing but the unfinished list) give theirs back.
template <class R>
Ref drain(link::PushedList<R>& buffer) {
    // A forked child receives no pushes, and the pipe task may have held the lock at the
    // fork: the copied content is the parent's to hand out.
    if (process::in_forked_child()) return Ref::steal(PyList_New(0));
    typename link::PushedList<R>::Items records = buffer.take_all();
    std::size_t made = 0;
    Ref list;
    try {
        list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
        PyTypeObject* type = py::RecordType<R>::for_entry();
        for (R& record : records) {
            Ref object = py::allocate_record<R>(type, std::move(record));
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(made), object.release());
            ++made;
        }
    } catch (...) {
        auto record = records.begin();
        for (std::size_t i = 0; i < made; ++i, ++record) {
            *record = std::move(py::record_object_of<R>(PyList_GET_ITEM(list.get(), static_cast<Py_ssize_t>(i)))->value());
        }
        list = Ref();
        buffer.put_back_front(std::move(records));
        throw;
    }
    return list;
}

constexpr auto subscribe_topic = module_function(
    "subscribe_topic", params("topic", "tag"), [](std::string topic, std::string tag) {
        const wire::SubscribeTopicRequest request = topic_request(std::move(topic), std::move(tag));
        // Pushed data may come as soon as the terminal has the first frame.
        calls::expect_pushed_data();
        if (!send_topic_frame(FrameKind::subscribe_first, request)) return py::Result<std::monostate>(py::raised);
        // Only after the first frame was answered with success; nothing is undone when
        // the second one fails.
        return send_topic_frame(FrameKind::subscribe_second, request);
    });

constexpr auto unsubscribe_topic = module_function(
    "unsubscribe_topic", params("topic", "tag"), [](std::string topic, std::string tag) {
        return send_topic_frame(FrameKind::unsubscribe, topic_request(std::move(topic), std::move(tag)));
    });

constexpr auto get_mink_data =
    module_function("get_mink_data", params(), []() -> Ref { return drain(link::rt_min_data_buffer()); });
constexpr auto get_dayk_data =
    module_function("get_dayk_data", params(), []() -> Ref { return drain(link::rt_day_data_buffer()); });
constexpr auto get_equity_list =
    module_function("get_equity_list", params(), []() -> Ref { return drain(link::account_equity_buffer()); });
constexpr auto get_order_change_list =
    module_function("get_order_change_list", params(), []() -> Ref { return drain(link::order_change_buffer()); });

// The signals 1 to 5 are small ints the interpreter keeps, so handing one out cannot fail
// once it is popped.
constexpr auto get_signal = module_function("get_signal", params(), []() -> std::int32_t {
    if (process::in_forked_child()) return 0;
    return link::signal_list().pop_front().value_or(0);
});

}  // namespace

void register_subscriber(PyObject* module) {
    if (!process::in_forked_child()) link::clear_pushed_data();
    py::add_functions<subscribe_topic, unsubscribe_topic, get_mink_data, get_dayk_data, get_equity_list,
                      get_order_change_list, get_signal>(module);
}

}  // namespace tavrix::api
