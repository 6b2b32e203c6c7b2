// Entry point of the extension module: CPython calls PyInit_tavrix_native on import. The
// initialiser is the one place that runs the registration groups, in their fixed order; that
// order is the order of the module's `__all__`.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "api/data_fetcher.h"
#include "api/factor_strategy.h"
#include "api/fmt_data_fetcher.h"
#include "api/log_functions.h"
#include "api/person_sim_account.h"
#include "api/predicates.h"
#include "api/subscriber.h"
#include "api/task_service.h"
#include "link/pipe_link.h"
#include "link/runtime.h"
#include "log_forward/forwarding.h"
#include "process/process_state.h"
#include "py/guard.h"
#include "py/interpreter.h"
#include "py/module_items.h"
#include "py/record_object.h"
#include "py/ref.h"
#include "records/subscription.h"
#include "util/errors.h"

#include <system_error>

namespace {

using tavrix::py::add_record_class;
using tavrix::py::ErrorAlreadySet;
using tavrix::py::Ref;
namespace records = tavrix::records;

// m_size 0 rather than -1: a second initialisation in the process (the module dropped from
// sys.modules and imported again) calls PyInit_tavrix_native again instead of copying the
// first module's dict, and PyInit hands back the module built the first time.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "tavrix_native", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The module built by the first successful initialisation; kept for the process.
PyObject* initialised_module = nullptr;

// Each step runs once per process. A step that failed runs again on a later import
// attempt; one that succeeded never does (a second pipe task or subscriber would be a fault).
bool link_started = false;
bool logging_started = false;
bool exit_drain_installed = false;

// The module's run time, the pipe link to the terminal, then the log set-up and its drain
// at exit. The importing thread keeps the interpreter lock while the link starts: the
// pipe task never needs it.
void start_link_and_logging() {
    if (!link_started) {
        try {
            // Before the link exists, so that no child forked from now on can reach it.
            tavrix::process::watch_for_fork();
            tavrix::link::build_runtime();
        } catch (const std::system_error& error) {
            throw tavrix::Error(tavrix::ErrorKind::Runtime, error.what());
        }
        // Returns once both pipes are open, or promptly when the terminal is absent.
        tavrix::link::start_pipe_link();
        link_started = true;
    }
    if (!logging_started) {
        tavrix::log::init_logging();
        logging_started = true;
    }
    if (!exit_drain_installed) {
        tavrix::py::install_exit_drain();
        exit_drain_installed = true;
    }
}

Ref init_module() {
    // Made before anything can fault, so a fault is never reported as a failed class creation.
    if (tavrix::py::internal_fault_type() == nullptr) throw ErrorAlreadySet{};

    Ref module = Ref::steal(PyModule_Create(&module_def));
    Ref log_module = tavrix::api::create_log_submodule();

    add_record_class<records::SubscribeTopicInfo>(module.get());
    add_record_class<records::PublishInfo>(module.get());
    tavrix::api::register_data_fetcher(module.get());
    tavrix::api::register_fmt_data_fetcher(module.get());
    tavrix::api::register_strategy_service(module.get());
    tavrix::api::register_person_factor_service(module.get());
    tavrix::api::register_task_service(module.get());
    tavrix::api::register_subscriber(module.get());
    tavrix::api::register_person_sim_account(module.get());
    tavrix::api::register_predicates(module.get());

    tavrix::py::add_module_item(module.get(), "log", log_module.get());

    start_link_and_logging();
    return module;
}

}  // namespace

PyMODINIT_FUNC PyInit_tavrix_native() {
    return tavrix::py::guarded([]() -> Ref {
        // A sub-interpreter would get the main interpreter's module and, when it is
        // destroyed, clear that module's attributes; the state is the process's anyway.
        tavrix::py::refuse_other_interpreters();
        if (initialised_module != nullptr) return Ref::borrow(initialised_module);
        Ref module = init_module();
        initialised_module = Ref(module).release();
        return module;
    });
}
