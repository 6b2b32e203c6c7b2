// Fuzz target: a received frame routed as the link routes it, on one link kept for the run.
// The first input byte says whether the frame was read whole (its low bit); the rest is the
// frame's body. The frame ends the link exactly when its MessageHeader says so (none, a
// kind outside 0 to 5, pushed data without a topic); an answer always completes the call
// waiting for it, through its reply reader, and leaves nothing waiting; a push is kept or
// dropped, whatever its topic and payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "link/frame.h"
#include "link/frame_reader.h"
#include "link/pipe_link.h"
#include "link/pushed_data.h"
#include "link/reply.h"
#include "link/runtime.h"
#include "records/instruments.h"
#include "wire/received_body.h"

namespace {

using namespace tavrix;

// What the header alone says of the frame: true when routing it leaves the link up.
bool keeps_the_link(const std::optional<wire::FrameEnvelope>& envelope) {
    if (!envelope) return false;
    const wire::MessageHeader& h = envelope->header;
    if (h.kind < 0 || h.kind > static_cast<std::int32_t>(wire::MessageKind::Max)) return false;
    return h.kind == static_cast<std::int32_t>(wire::MessageKind::Reply) || h.topic.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static link::Runtime calls(1);
    static link::Link the_link(calls);
    const bool whole = (data[0] & 1) != 0;
    const std::span<const std::uint8_t> body(data + 1, size - 1);

    std::vector<std::uint8_t> frame(link::FrameHeader::size);
    link::store_le<std::uint32_t>(frame.data(), static_cast<std::uint32_t>(link::FrameHeader::size + body.size()));
    frame.insert(frame.end(), body.begin(), body.end());

    const auto envelope = wire::parse_frame_envelope(body);
    std::optional<link::ReplyFuture<records::GetTradingDaysReply>> call;
    if (envelope && envelope->header.kind == static_cast<std::int32_t>(wire::MessageKind::Reply)) {
        call.emplace();
        the_link.pending().register_pending_request(envelope->header.message_id, call->completer());
    }

    if (link::route_frame(the_link, link::ReceivedFrame{frame, whole}) != keeps_the_link(envelope)) std::abort();
    if (call) {
        if (!call->ready()) std::abort();
        (void)call->take_result();
    }
    if (the_link.pending().waiting_count() != 0) std::abort();
    link::clear_pushed_data();
    return 0;
}
