#include "api/log_functions.h"

#include <string>
#include <utility>

#include "log_forward/forwarding.h"
#include "py/function.h"

namespace tavrix::api {

namespace {

// The configured level is fixed at set-up; the text is not read back from the subscriber.
constexpr auto level = py::module_function("level", py::params(), [] { return std::string("info"); });

// Queues the text and returns before anything is written: a Python thread never waits on
// the pipe for a log line.
constexpr auto output = py::module_function("output", py::params("log_content"), [](std::string log_content) {
    log::push_log_line(std::move(log_content));
});

}  // namespace

py::Ref create_log_submodule() {
    py::Ref log_module = py::Ref::steal(PyModule_New("log"));
    py::add_functions<level, output>(log_module.get());
    return log_module;
}

}  // namespace tavrix::api
