// The two classes the module initialiser adds itself: the topic subscription record, which
// scripts may build and fill but the module never reads, and the field-less publish class.
#pragma once

#include "records/record_table.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace tavrix::records {

struct SubscribeTopicInfo {
    int64_t service_id = 0;
    int64_t conn_id = 0;
    std::string topic;
    std::vector<std::string> tag;

    static constexpr const char* py_name = "PySubscribeTopicInfo";
    static constexpr RecordOptions options{.to_dict_and_str = false};
    static constexpr auto fields() {
        return std::tuple{
            field("service_id", &SubscribeTopicInfo::service_id),
            field("conn_id", &SubscribeTopicInfo::conn_id),
            field("topic", &SubscribeTopicInfo::topic),
            field("tag", &SubscribeTopicInfo::tag),
        };
    }
};

// No constructor, no fields, an empty doc text.
struct PublishInfo {
    static constexpr const char* py_name = "PyPublishInfo";
    static constexpr RecordOptions options{
        .constructor = false, .to_dict_and_str = false, .signature_doc = false};
    static constexpr auto fields() { return std::tuple{}; }
};

}  // namespace tavrix::records
