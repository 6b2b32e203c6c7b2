#include "api/call_helpers.h"

#include <cstdint>
#include <string_view>

#include "util/dates.h"
#include "util/errors.h"

namespace tavrix::api {

namespace {

// Any date text but the plain form: the pattern's matcher reads it or refuses it. Kept out
// of date_of, so that the plain form's road keeps no registers for it.
[[gnu::cold, gnu::noinline]] std::int32_t matched_date_of(std::string_view text) {
    try {
        return util::date_text_to_yyyymmdd(text, "yyyy-MM-dd");
    } catch (const Error& failure) {
        throw py::InternalFaultError(failure.text());
    }
}

}  // namespace

std::int32_t date_of(std::string_view text) {
    if (const std::int32_t date = util::detail::plain_iso_date(text)) return date;
    return matched_date_of(text);
}

}  // namespace tavrix::api
