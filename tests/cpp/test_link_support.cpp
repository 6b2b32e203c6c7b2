// Test support for the link units (see test_link_support.h): what is the same on every
// platform.
#include "test_link_support.h"

#include <thread>

#include "link/blocking.h"

namespace tavrix::link::test {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

namespace {

template <class T>
void put_le(Bytes& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

template <class T>
T get_le(const Bytes& in, std::size_t at) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(in.at(at + i)) << (8 * i));
    return v;
}

}  // namespace

Bytes frame_of(const Bytes& body, std::uint16_t kind, std::uint64_t id) {
    Bytes out;
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(body.size() + 24));
    put_le<std::uint16_t>(out, 1);
    put_le<std::uint16_t>(out, kind);
    put_le<std::uint64_t>(out, id);
    out.resize(24, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string patterned(std::size_t n, char base) {
    std::string text(n, base);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>(base + (i + i / 4093) % 23);
    return text;
}

Bytes length_only(std::uint32_t total) {
    Bytes out;
    put_le<std::uint32_t>(out, total);
    return out;
}

Bytes body_of(std::int32_t kind, std::uint64_t id, std::optional<std::string> topic, const Bytes& payload) {
    wire::MessageHeader header;
    header.message_id = id;
    header.kind = kind;
    if (topic) header.topic = *topic;  // a view into `topic`, which outlives the write
    return cat({delimited(header), payload});
}

Bytes answer_frame(std::uint64_t id, const Bytes& reply, std::optional<std::string> topic) {
    return frame_of(body_of(2, id, std::move(topic), reply));
}

Bytes reply_body(const wire::Status& status, const std::optional<Echo>& reply) {
    Bytes out = delimited(status);
    if (reply) {
        const Bytes r = delimited(*reply);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

SentFrame parse_sent(const Bytes& frame) {
    SentFrame s;
    s.total = get_le<std::uint32_t>(frame, 0);
    s.version = get_le<std::uint16_t>(frame, 4);
    s.kind = get_le<std::uint16_t>(frame, 6);
    s.id = get_le<std::uint64_t>(frame, 8);
    s.reserved.assign(frame.begin() + 16, frame.begin() + 24);
    s.body.assign(frame.begin() + 24, frame.end());
    return s;
}

std::pair<wire::RequestHeader, Echo> parse_request(const Bytes& body) {
    std::pair<wire::RequestHeader, Echo> out;
    wire::Reader r(body);
    const auto failure = wire::decode_failure_of([&] {
        wire::read_delimited(r, out.first);
        wire::merge_message(r, out.second);
    });
    EXPECT_FALSE(failure) << wire::status_debug(*failure);
    return out;
}

FakeTerminal::FakeTerminal(const PipeDir& dir, bool serve_reading_pipe, bool serve_writing_pipe) {
    if (serve_reading_pipe) reading_listener_ = listen_at(dir.reading_name());
    if (serve_writing_pipe) writing_listener_ = listen_at(dir.writing_name());
}

FakeTerminal::~FakeTerminal() {
    for (End end : {to_module_, from_module_, reading_listener_, writing_listener_}) close_end(end);
}

void FakeTerminal::accept_both() {
    to_module_ = accept_within(reading_listener_, kTimeout);
    from_module_ = accept_within(writing_listener_, kTimeout);
    ASSERT_NE(to_module_, kNoHandle);
    ASSERT_NE(from_module_, kNoHandle);
}

Bytes FakeTerminal::read_frame() {
    Bytes frame(4);
    if (!read_exactly(from_module_, frame.data(), 4)) {
        ADD_FAILURE() << "no frame from the module";
        return {};
    }
    const std::uint32_t total = get_le<std::uint32_t>(frame, 0);
    if (total < 24) {
        ADD_FAILURE() << "frame length " << total;
        return {};
    }
    frame.resize(total);
    if (!read_exactly(from_module_, frame.data() + 4, total - 4)) {
        ADD_FAILURE() << "frame cut short";
        return {};
    }
    return frame;
}

void FakeTerminal::close_to_module() { close_end(std::exchange(to_module_, kNoHandle)); }

void FakeTerminal::close_from_module() { close_end(std::exchange(from_module_, kNoHandle)); }

LinkHarness::LinkHarness() : calls_(std::make_unique<Runtime>(2)), module_(std::make_unique<ModuleRuntime>()) {
    link_ = std::make_unique<Link>(
        *calls_,
        [this](TopicPush& push) {
            Echo message;
            const auto failure = wire::decode_failure_of([&] { wire::merge_message(push.payload, message); });
            if (failure) message.text = "undecodable: " + failure->err_msg;
            std::lock_guard lock(pushes_mutex_);
            pushes_.emplace_back(push.topic, std::move(message));
            push_threads_.push_back(std::this_thread::get_id());
        },
        dir_.names());
}

LinkHarness::~LinkHarness() {
    // The terminal has closed its end by now (it is declared after the harness), so the
    // pipe task ends; only then may the run times and the link go.
    if (ended_ && !ended_within(kTimeout)) {
        ADD_FAILURE() << "the pipe task did not end";
        std::abort();
    }
    // A thread of either run time may still be inside the other's context (posting a
    // handover or an answer's wake-up), so both stop, their threads joined, before any
    // context goes. Then the pipe task's run time; then the link, whose writer lock and
    // pipe belong to the call run time's context and must go before it.
    calls_->stop();
    module_->stop();
    module_.reset();
    link_.reset();
    calls_.reset();
}

bool LinkHarness::start() {
    std::promise<void> report;
    std::future<void> reported = report.get_future();
    ended_ = asio::co_spawn(module_->context(), run_pipe_link(*link_, std::move(report)), asio::use_future);
    if (reported.wait_for(kTimeout) != std::future_status::ready) {
        ADD_FAILURE() << "no start-up report";
        std::abort();
    }
    try {
        reported.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

bool LinkHarness::ended_within(std::chrono::milliseconds wait) {
    return ended_ && ended_->wait_for(wait) == std::future_status::ready;
}

bool LinkHarness::writer_holds_pipe() { return run_blocking(*calls_, link_->writer().holds_pipe()); }

std::vector<std::pair<std::string, Echo>> LinkHarness::pushes() {
    std::lock_guard lock(pushes_mutex_);
    return pushes_;
}

std::vector<std::thread::id> LinkHarness::push_threads() {
    std::lock_guard lock(pushes_mutex_);
    return push_threads_;
}

bool LinkHarness::pushes_reach(std::size_t count, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (pushes().size() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace tavrix::link::test
