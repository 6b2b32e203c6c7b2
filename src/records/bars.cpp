/*
 * Turns a pushed real-time bar payload into its record through record_of_push.
 */
#include "records/bars.h"

#include "records/push_convert.h"

namespace tavrix::records {

std::optional<RTMinOrDayData> rt_bar_of_push(wire::Reader& payload, std::string* why) {
    return record_of_push<RTMinOrDayData>(payload, why);
}

}  // namespace tavrix::records
