// The type-independent half of the client calls: registration, send and wait, and the
// task mark.
#include <optional>
#include <stdexcept>

#include "calls/blocking_call.h"
#include "link/pipe_link.h"
#include "link/runtime.h"

namespace tavrix::calls {

bool link_ended(const link::Link& link) noexcept { return link.ended(); }

void run_request_blocking(link::Link& link, link::IpcFrame frame, std::uint64_t id, link::ReplySlotBase& slot) {
    // After the link's end the send would find no pipe and the answer would be the
    // not-connected one; it is given here at once. In a forked child this keeps every
    // lock, run time and descriptor of the parent's link out of reach.
    if (link.ended()) {
        slot.complete(link::not_connected_reply_body());
        return;
    }
    if (link.call_runtime().running_in_this_thread()) {
        throw std::logic_error("a run time thread cannot block on its own run time");
    }
    // Registered before the frame is sent, so the answer always finds its entry; the
    // link's end empties the writer and then fails every entry, so the wait always ends.
    const std::uint64_t registered = link.pending().register_pending_request(id, link::make_reply_completer(slot));
    if (registered != id) link::set_frame_message_id(frame, registered);
    // The read turn is taken before the frame goes out, so the answer wakes this thread
    // alone; it is given up again should the send have to wait, so that nothing the
    // terminal sends meanwhile is left unread.
    link::ReadTurn& turn = link.read_turn();
    bool claimed = turn.claim();
    const auto release = [&] {
        if (claimed) turn.release();
        claimed = false;
    };
    // No lock is held here, so the not-connected answer may complete the entry on this
    // thread; the wait then returns at once.
    if (!link::send_ipc_frame_blocking(link, frame, release)) link.pending().fail_request_not_connected(registered);
    // Reads the pipe itself while it holds the read turn, else sleeps on the slot.
    turn.wait_for(slot, claimed);
}

void expect_pushed_data() { link::process_link().read_turn().keep_watching(); }

bool send_task_mark_blocking(link::Link& link, std::uint64_t task_id) {
    if (link.call_runtime().running_in_this_thread()) {
        throw std::logic_error("a run time thread cannot block on its own run time");
    }
    const std::optional<link::IpcFrame> frame = link::new_ipc_frame(0, link::FrameKind::task_mark, task_id);
    return link::send_ipc_frame_blocking(link, *frame);
}

bool send_task_mark_blocking(std::uint64_t task_id) { return send_task_mark_blocking(link::process_link(), task_id); }

}  // namespace tavrix::calls
