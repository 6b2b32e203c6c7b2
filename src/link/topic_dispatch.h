// Pushed topic data: what the pipe reader hands over for a frame that carries a topic,
// and the dispatcher that routes it by topic.
#pragma once

#include <string_view>

#include "wire/codec.h"

namespace tavrix::link {

// One pushed frame. `topic` is a view into the frame's MessageHeader, and `payload` reads
// the bytes after it (the topic's message itself, with no Status and no delimiting
// prefix), with the decoder's nesting limit: both belong to the received frame, which its
// reader releases once the dispatcher has returned.
struct TopicPush {
    std::string_view topic;
    wire::Reader payload;
};

// Runs on the thread that holds the read turn (the pipe task's, or a blocked caller's;
// link/read_turn.h), one frame at a time and in arrival order, and returns before the next
// frame is read; it keeps nothing of `push`. It must never touch a Python object.
// Topics other than the five known ones are dropped.
void dispatch_topic_push(TopicPush& push);

}  // namespace tavrix::link
