// The C++ error types that carry a failure out to the Python caller. Pure C++: thrown by
// dates, codes, calls and conversions alike, and mapped to Python exceptions at the binding
// layer's one entry guard.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace tavrix {

// Which Python exception class an Error becomes at the entry guard.
enum class ErrorKind { Value, Type, Overflow, Runtime };

// A failure with a fixed text that reaches Python as an exception of `kind`.
// Thrown by pure C++ code (dates, codes, calls); the binding layer's entry guard
// turns it into the Python exception, so no C++ exception crosses the interpreter.
class Error : public std::exception {
public:
    Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    ErrorKind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    ErrorKind kind_;
    std::string text_;
};

inline Error value_error(std::string text) { return Error(ErrorKind::Value, std::move(text)); }

// A broken internal assumption, or a reply the module cannot make sense of. Reaches Python
// as InternalFault(text).
class InternalFault : public std::exception {
public:
    explicit InternalFault(std::string text) : text_(std::move(text)) {}
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace tavrix
