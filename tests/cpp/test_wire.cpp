// The checked codec and the generic message mechanism, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "failing_allocations.h"
#include "wire/received_body.h"
#include "wire/codec.h"
#include "wire/envelope.h"
#include "wire/market_messages.h"
#include "wire/message.h"
#include "test_seed.h"
#include "wire_test_support.h"

namespace tavrix::wire {
namespace {

using namespace testing;

struct Inner {
    std::int32_t a = 0;
    std::string s;
    static constexpr auto fields() { return std::tuple{field<1>(&Inner::a), field<2>(&Inner::s)}; }
};

// One message with a field of every kind the mechanism knows.
struct Sample {
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    bool flag = false;
    double f64 = 0.0;
    float f32 = 0.0f;
    std::string text;
    std::optional<std::string> maybe_text;
    std::uint8_t kind = 0;        // 3 values
    std::uint8_t market = 0;      // optional, 12 values
    std::vector<std::int32_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> texts;
    Inner inner;
    std::optional<Inner> maybe_inner;
    std::vector<Inner> inners;
    Inner merged_inner;

    static constexpr auto fields() {
        return std::tuple{field<1>(&Sample::i32), field<2>(&Sample::u32), field<3>(&Sample::i64),
                          field<4>(&Sample::u64), field<5>(&Sample::flag), field<6>(&Sample::f64),
                          field<7>(&Sample::f32), field<8>(&Sample::text), field<9>(&Sample::maybe_text),
                          field<10>(&Sample::kind, plain_enum<3>), field<11>(&Sample::market, optional_enum<12>),
                          field<12>(&Sample::ints), field<13>(&Sample::doubles), field<14>(&Sample::texts),
                          field<15>(&Sample::inner), field<16>(&Sample::maybe_inner), field<17>(&Sample::inners),
                          field<18>(&Sample::merged_inner, merged)};
    }
};

// A default Sample writes its optional enum (0 is not unset), its two always-present
// nested messages, and nothing else.
const Bytes kDefaultSample = {0x58, 0x00, 0x7A, 0x00, 0x92, 0x01, 0x00};

TEST(WireWrite, DefaultsAreNotWrittenButNestedMessagesAre) {
    EXPECT_EQ(encode(Sample{}), kDefaultSample);
    EXPECT_EQ(encode(MarketCodeMessage{}), (Bytes{0x08, 0x00}));  // market 0 is not unset
    EXPECT_EQ(encode(MarketCodeMessage{12, ""}), Bytes{});
}

// Sample's scalar fields alone, so each case's bytes stand by themselves.
struct Scalars {
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    bool flag = false;
    double f64 = 0.0;
    float f32 = 0.0f;
    std::optional<std::string> maybe_text;
    std::uint8_t kind = 0;
    std::uint8_t market = 12;
    std::vector<std::int32_t> ints;
    std::vector<std::string> texts;
    std::optional<Inner> maybe_inner;

    static constexpr auto fields() {
        return std::tuple{field<1>(&Scalars::i32), field<2>(&Scalars::u32), field<3>(&Scalars::i64),
                          field<5>(&Scalars::flag), field<6>(&Scalars::f64), field<7>(&Scalars::f32),
                          field<9>(&Scalars::maybe_text), field<10>(&Scalars::kind, plain_enum<3>),
                          field<11>(&Scalars::market, optional_enum<12>), field<12>(&Scalars::ints),
                          field<14>(&Scalars::texts), field<16>(&Scalars::maybe_inner)};
    }
};

TEST(WireWrite, ScalarRules) {
    struct Case {
        const char* name;
        void (*set)(Scalars&);
        Bytes bytes;
    };
    const Case cases[] = {
        {"negative int32 is ten bytes", [](Scalars& s) { s.i32 = -1; },
         {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"uint32", [](Scalars& s) { s.u32 = 300; }, {0x10, 0xAC, 0x02}},
        {"int64 is a plain varint", [](Scalars& s) { s.i64 = -2; },
         {0x18, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"bool true", [](Scalars& s) { s.flag = true; }, {0x28, 0x01}},
        {"NaN is written", [](Scalars& s) { s.f64 = std::numeric_limits<double>::quiet_NaN(); },
         {0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7F}},
        {"negative zero is not", [](Scalars& s) { s.f64 = -0.0; }, {}},
        {"float", [](Scalars& s) { s.f32 = 1.0f; }, {0x3D, 0x00, 0x00, 0x80, 0x3F}},
        {"present empty text", [](Scalars& s) { s.maybe_text = ""; }, {0x4A, 0x00}},
        {"enum 0 is not written", [](Scalars& s) { s.kind = 0; }, {}},
        {"enum 2", [](Scalars& s) { s.kind = 2; }, {0x50, 0x02}},
        {"optional enum 0 is written", [](Scalars& s) { s.market = 0; }, {0x58, 0x00}},
        {"optional enum unset is not", [](Scalars& s) { s.market = 12; }, {}},
        {"repeated zeros unpacked", [](Scalars& s) { s.ints = {0, 5}; }, {0x60, 0x00, 0x60, 0x05}},
        {"repeated empty texts", [](Scalars& s) { s.texts = {"", "a"}; }, {0x72, 0x00, 0x72, 0x01, 'a'}},
        {"optional nested present", [](Scalars& s) { s.maybe_inner = Inner{}; }, {0x82, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        Scalars s;
        c.set(s);
        EXPECT_EQ(encode(s), c.bytes) << c.name;
        EXPECT_EQ(message_size(s), c.bytes.size()) << c.name;
    }
}

// The writer's own primitives at the edges of each varint length, and fixed-width values
// whose bytes all differ, so a wrong byte order or a short varint shows.
TEST(WireWrite, PrimitivesByteForByte) {
    struct Case {
        const char* name;
        void (*write)(Writer&);
        Bytes bytes;
    };
    const Case cases[] = {
        {"varint 0", [](Writer& w) { w.write_varint(0); }, {0x00}},
        {"varint 127", [](Writer& w) { w.write_varint(127); }, {0x7F}},
        {"varint 128", [](Writer& w) { w.write_varint(128); }, {0x80, 0x01}},
        {"varint 16383", [](Writer& w) { w.write_varint(16383); }, {0xFF, 0x7F}},
        {"varint 16384", [](Writer& w) { w.write_varint(16384); }, {0x80, 0x80, 0x01}},
        {"varint 2^63", [](Writer& w) { w.write_varint(std::uint64_t{1} << 63); },
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"varint 2^64-1", [](Writer& w) { w.write_varint(~std::uint64_t{0}); },
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"fixed64", [](Writer& w) { w.write_fixed64(0x0102030405060708); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"fixed32", [](Writer& w) { w.write_fixed32(0xA1B2C3D4); }, {0xD4, 0xC3, 0xB2, 0xA1}},
        {"double -2.5", [](Writer& w) { w.write_double(-2.5); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0}},
        {"varint then fixed32", [](Writer& w) { w.write_varint(300); w.write_fixed32(1); },
         {0xAC, 0x02, 0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        Bytes out(c.bytes.size());
        Writer w(out);
        c.write(w);
        EXPECT_NO_THROW(w.finish()) << c.name;
        EXPECT_EQ(out, c.bytes) << c.name;
        // One byte short of room: the write is refused before anything past the range.
        Bytes short_out(c.bytes.size() - 1);
        Writer short_w(short_out);
        EXPECT_THROW(c.write(short_w), std::logic_error) << c.name;
    }
    // The size of a varint at both sides of every width, against the bytes it writes.
    for (unsigned bits = 0; bits <= 64; ++bits) {
        for (const std::uint64_t v : {bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1,
                                      bits == 64 ? std::uint64_t{0} : std::uint64_t{1} << bits}) {
            Bytes out(10);
            Writer w(out);
            w.write_varint(v);
            EXPECT_EQ(varint_size(v), 10 - w.remaining()) << v;
        }
    }
}

TEST(WireRoundTrip, EveryKindSurvives) {
    Sample s;
    s.i32 = INT32_MIN;
    s.u32 = UINT32_MAX;
    s.i64 = INT64_MIN;
    s.u64 = UINT64_MAX;
    s.flag = true;
    s.f64 = -1.5e300;
    s.f32 = 3.25f;
    s.text = "中文 text";
    s.maybe_text = "x";
    s.kind = 2;
    s.market = 11;
    s.ints = {1, -1, 0};
    s.doubles = {0.0, 2.5};
    s.texts = {"a", ""};
    s.inner = {7, "in"};
    s.maybe_inner = Inner{-3, ""};
    s.inners = {{1, "a"}, {}};
    s.merged_inner = {9, "m"};
    const Bytes bytes = encode(s);
    Sample back;
    back.market = 12;
    ASSERT_EQ(merge(bytes, back), "");
    EXPECT_EQ(encode(back), bytes);
    EXPECT_EQ(back.inners.size(), 2u);
    EXPECT_EQ(back.maybe_inner->a, -3);
}

TEST(WireMerge, ReadRules) {
    Sample s;
    // Optional enum: 12, 200 and -1 read as unset, 5 as 5; the plain enum takes 0 for out of range.
    for (auto [value, stored] : {std::pair<std::int32_t, int>{12, 12}, {200, 12}, {-1, 12}, {5, 5}, {0, 0}}) {
        Sample m;
        Bytes b = {0x58};
        std::uint64_t v = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        do {
            b.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
            v >>= 7;
        } while (v);
        ASSERT_EQ(merge(b, m), "");
        EXPECT_EQ(m.market, stored) << value;
    }
    ASSERT_EQ(merge({0x50, 0x07}, s), "");
    EXPECT_EQ(s.kind, 0);

    // The last occurrence wins; repeated fields append; bool reads any non-zero as true.
    Sample m;
    ASSERT_EQ(merge(cat({{0x42, 0x01, 'a', 0x42, 0x01, 'b'}, {0x60, 0x01, 0x60, 0x02}, {0x28, 0x05}}), m), "");
    EXPECT_EQ(m.text, "b");
    EXPECT_EQ(m.ints, (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(m.flag);
}

TEST(WireMerge, PackedRepeatedScalarsAppend) {
    Sample m;
    // ints unpacked 1, then packed [2, 300, -1], then doubles packed [1.0].
    Bytes b = {0x60, 0x01, 0x62, 0x0D, 0x02, 0xAC, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,
               0x6A, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F};
    ASSERT_EQ(merge(b, m), "");
    EXPECT_EQ(m.ints, (std::vector<std::int32_t>{1, 2, 300, -1}));
    EXPECT_EQ(m.doubles, (std::vector<double>{1.0}));
    // A packed run whose last element is cut off fails.
    Sample n;
    EXPECT_NE(merge({0x62, 0x02, 0x01, 0x80}, n), "");
}

// Lists of scalars as the terminal sends them: unpacked, one tag an element.
struct Runs {
    std::vector<std::int32_t> ints;
    std::vector<double> far;  // a two-byte tag
    static constexpr auto fields() { return std::tuple{field<1>(&Runs::ints), field<300>(&Runs::far)}; }
};

struct RunsHolder {
    std::vector<std::int32_t> ints;
    std::vector<Runs> runs;
    static constexpr auto fields() { return std::tuple{field<1>(&RunsHolder::ints), field<2>(&RunsHolder::runs)}; }
};

TEST(WireMerge, UnpackedRunsAreReadWhole) {
    // Longer than the reader takes a run in at a time, for both tag lengths.
    Runs sent;
    for (int i = 0; i < 150; ++i) {
        sent.ints.push_back(i * 100'003 - 7'000'000);
        sent.far.push_back(i + 0.5);
    }
    Runs got;
    ASSERT_EQ(merge(encode(sent), got), "");
    EXPECT_EQ(got.ints, sent.ints);
    EXPECT_EQ(got.far, sent.far);

    // A run broken by another field goes on after it; a tag written longer than it needs to
    // be (0x88 0x00) is still the list's.
    Runs broken;
    ASSERT_EQ(merge({0x08, 0x01, 0xE1, 0x12, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x08, 0x02, 0x88, 0x00, 0x03}, broken), "");
    EXPECT_EQ(broken.ints, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(broken.far, (std::vector<double>{1.5}));

    // A run ends with its message: the same tag after it is the outer message's.
    RunsHolder holder;
    ASSERT_EQ(merge({0x12, 0x04, 0x08, 0x01, 0x08, 0x02, 0x08, 0x03}, holder), "");
    ASSERT_EQ(holder.runs.size(), 1u);
    EXPECT_EQ(holder.runs[0].ints, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(holder.ints, (std::vector<std::int32_t>{3}));

    // Cut inside its 71st element, past a full buffer: the 70 before it stay.
    Runs whole;
    whole.ints.assign(70, 300);
    Bytes cut = encode(whole);
    cut.insert(cut.end(), {0x08, 0xAC});
    Runs partial;
    EXPECT_NE(merge(cut, partial), "");
    EXPECT_EQ(partial.ints, whole.ints);
}

// A list of varint scalars read the plain way, one field at a time: the reference the
// reading of whole runs must agree with, element for element and failure for failure.
template <class E>
struct ScalarList {
    std::vector<E> values;
    static constexpr auto fields() { return std::tuple{field<1>(&ScalarList::values)}; }
};

template <class E>
std::string read_field_by_field(const Bytes& bytes, std::vector<E>& out) {
    Reader r(bytes);
    auto read_one = [&] {
        E e{};
        detail::Value<E>::read(r, e);
        out.push_back(e);
    };
    auto failure = decode_failure_of([&] {
        while (const auto tag = r.read_tag()) {
            if (*tag == 0x08) {
                read_one();
            } else if (*tag == 0x0A) {
                const auto limit = r.push_limit(r.read_length());
                while (!r.at_limit()) read_one();
                r.pop_limit(limit);
            } else {
                r.skip_field(*tag);
            }
        }
    });
    return failure ? failure->err_msg : "";
}

template <class E>
void expect_run_read_as_fields(const Bytes& bytes, const std::string& name) {
    std::vector<E> expected;
    const std::string expected_failure = read_field_by_field(bytes, expected);
    ScalarList<E> got;
    Reader r(bytes);
    auto failure = decode_failure_of([&] { merge_message(r, got); });
    EXPECT_EQ(failure ? failure->err_msg : "", expected_failure) << name;
    EXPECT_EQ(got.values, expected) << name;
}

Bytes varint_bytes(std::uint64_t v) {
    Bytes b;
    do {
        b.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
        v >>= 7;
    } while (v);
    return b;
}

// A run of `count` copies of one element (its tag 0x08, then `value`), then `tail`.
Bytes run_of(std::size_t count, const Bytes& value, const Bytes& tail = {}) {
    Bytes b;
    for (std::size_t i = 0; i < count; ++i) {
        b.push_back(0x08);
        b.insert(b.end(), value.begin(), value.end());
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The edges of a run read in place: where the bytes left decide between the in-place and
// the general reading, values longer than four bytes inside a run, the reader's buffer
// filled exactly, and every malformed value at each place in a run.
TEST(WireMerge, UnpackedRunsReadAsFieldByField) {
    const Bytes date = varint_bytes(20240102);  // four bytes
    const Bytes ten_bytes_minus_one = varint_bytes(static_cast<std::uint64_t>(std::int64_t{-1}));
    const Bytes above_int32 = varint_bytes(0x80000000u);
    const Bytes eleven_bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"one date, the input ending with it", run_of(1, date)},
        {"dates, the last with four bytes left", run_of(5, date)},
        {"a date then one byte of another field", cat({run_of(3, date), {0x10, 0x01}})},
        {"five-byte values inside a run", cat({run_of(2, date), run_of(1, varint_bytes(0x7FFFFFFF)), run_of(2, date)})},
        {"ten-byte negatives inside a run", cat({run_of(1, {0x01}), run_of(2, ten_bytes_minus_one), run_of(1, date)})},
        {"a value past the int32 range mid-run", cat({run_of(3, date), run_of(1, above_int32), run_of(2, date)})},
        {"an eleven-byte varint mid-run", cat({run_of(2, date), run_of(1, eleven_bytes), run_of(2, date)})},
        {"cut inside the last value", cat({run_of(3, date), {0x08, 0x84, 0xB1}})},
        {"cut after the last tag", cat({run_of(3, date), {0x08}})},
        {"one-byte values to the end", run_of(9, {0x05})},
        {"the buffer filled as the run ends", run_of(64, date)},
        {"the buffer filled one before the end", run_of(65, date)},
        {"dates with eight bytes left at the last", cat({run_of(6, date), {0x10, 0x01, 0x10}})},
        {"a three-byte value amid dates", cat({run_of(4, date), run_of(1, varint_bytes(0x1FFFFF)), run_of(4, date)})},
        {"dates broken by a long tag of the list", cat({run_of(4, date), {0x88, 0x00}, date, run_of(4, date)})},
        {"two buffers and a cut", cat({run_of(128, {0x7F}), {0x08, 0x80}})},
        {"a tag of another field mid-run", cat({run_of(2, date), {0x18, 0x01}, run_of(2, date)})},
        {"a packed run between unpacked ones", cat({run_of(2, date), {0x0A, 0x02, 0x01, 0x02}, run_of(1, date)})},
        {"the list's tag written long", cat({run_of(2, date), {0x88, 0x00, 0x03}, run_of(1, date)})},
    };
    for (const auto& c : cases) {
        expect_run_read_as_fields<std::int32_t>(c.bytes, c.name);
        expect_run_read_as_fields<std::uint32_t>(c.bytes, c.name);
        expect_run_read_as_fields<std::int64_t>(c.bytes, c.name);
        expect_run_read_as_fields<std::uint64_t>(c.bytes, c.name);
        expect_run_read_as_fields<bool>(c.bytes, c.name);
    }

    // Random runs of values of every length, with the odd other field and malformed byte;
    // every other run mostly of four-byte values (dates), which are read several at once.
    const std::uint64_t seed = tavrix::test::test_seed();
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 2000; ++round) {
        Bytes b;
        const bool dates = round % 2 == 1;
        const int elements = static_cast<int>(rng() % 80);
        for (int i = 0; i < elements; ++i) {
            const unsigned pick = static_cast<unsigned>(rng() % 40);
            if (pick == 0) {
                b.insert(b.end(), {0x10, static_cast<std::uint8_t>(rng() % 0x80)});
                continue;
            }
            b.push_back(pick == 1 ? static_cast<std::uint8_t>(rng()) : 0x08);
            if (dates && rng() % 8 != 0) {
                const Bytes v = varint_bytes((std::uint64_t{1} << 21) + rng() % ((std::uint64_t{1} << 28) - (1 << 21)));
                b.insert(b.end(), v.begin(), v.end());
                continue;
            }
            const unsigned bits = static_cast<unsigned>(rng() % 65);
            const std::uint64_t value = bits == 64 ? rng() : rng() & ((std::uint64_t{1} << bits) - 1);
            Bytes v = varint_bytes(value);
            if (pick == 2) v.back() |= 0x80;  // asks for more
            b.insert(b.end(), v.begin(), v.end());
        }
        if (rng() % 4 == 0 && !b.empty()) b.resize(rng() % b.size());
        const std::string name = "random run " + std::to_string(round);
        expect_run_read_as_fields<std::int32_t>(b, name);
        expect_run_read_as_fields<std::uint64_t>(b, name);
        expect_run_read_as_fields<bool>(b, name);
        if (HasFailure()) break;
    }
}

TEST(WireMerge, NestedReplaceOrMerge) {
    Sample m;
    // inner (replaced): {a=1, s="x"} then {a=2} leaves s empty; merged_inner keeps s.
    ASSERT_EQ(merge({0x7A, 0x05, 0x08, 0x01, 0x12, 0x01, 'x', 0x7A, 0x02, 0x08, 0x02,
                     0x92, 0x01, 0x05, 0x08, 0x01, 0x12, 0x01, 'x', 0x92, 0x01, 0x02, 0x08, 0x02},
                    m),
              "");
    EXPECT_EQ(m.inner.a, 2);
    EXPECT_EQ(m.inner.s, "");
    EXPECT_EQ(m.merged_inner.a, 2);
    EXPECT_EQ(m.merged_inner.s, "x");
}

// Inner's members under another numbering: the text is field 1, the number field 2.
struct InnerRenumbered {
    static constexpr auto fields() { return std::tuple{field<1>(&Inner::s), field<2>(&Inner::a)}; }
};

// A table listed out of number order, with a nested message read by a table of its own.
struct Shuffled {
    std::string text;
    std::int32_t number = 0;
    Inner inner;
    static constexpr auto fields() {
        return std::tuple{field<3>(&Shuffled::text), field<1>(&Shuffled::number),
                          field<2>(&Shuffled::inner, merged_as<InnerRenumbered>)};
    }
};

TEST(WireTable, WrittenInNumberOrderAndNestedByTheTableNamed) {
    const Bytes bytes = {0x08, 0x05, 0x12, 0x05, 0x0A, 0x01, 'y', 0x10, 0x07, 0x1A, 0x01, 'x'};
    EXPECT_EQ(encode(Shuffled{"x", 5, Inner{7, "y"}}), bytes);

    // A later occurrence of the nested message merges into the one held.
    Bytes twice = bytes;
    twice.insert(twice.end(), {0x12, 0x02, 0x10, 0x09});
    Shuffled got;
    ASSERT_EQ(merge(twice, got), "");
    EXPECT_EQ(got.number, 5);
    EXPECT_EQ(got.text, "x");
    EXPECT_EQ(got.inner.a, 9);
    EXPECT_EQ(got.inner.s, "y");
}

// A text kind whose absent field reads as "none", not as the empty text.
template <std::uint32_t Number>
struct NoneTextSlot : detail::Slot<Number, detail::Rule::Common, std::string> {
    static std::string initial() { return "none"; }
};
struct NoneText {
    template <std::uint32_t Number, class T>
    using slot = NoneTextSlot<Number>;
};

struct Labelled {
    std::int32_t a = 0;
    std::string label;
    static constexpr auto fields() { return std::tuple{field<1>(&Labelled::a), field<2>(&Labelled::label, NoneText{})}; }
};
struct LabelledRenumbered {
    static constexpr auto fields() { return std::tuple{field<2>(&Labelled::a), field<1>(&Labelled::label, NoneText{})}; }
};
struct LabelledOuter {
    Labelled direct;
    Labelled merged_one;
    Labelled by_table;
    std::optional<Labelled> maybe;
    std::vector<Labelled> list;
    static constexpr auto fields() {
        return std::tuple{field<1>(&LabelledOuter::direct), field<2>(&LabelledOuter::merged_one, merged),
                          field<3>(&LabelledOuter::by_table, merged_as<LabelledRenumbered>),
                          field<4>(&LabelledOuter::maybe), field<5>(&LabelledOuter::list)};
    }
};
struct LabelledOuterOuter {
    LabelledOuter outer;
    static constexpr auto fields() { return std::tuple{field<1>(&LabelledOuterOuter::outer)}; }
};

// A nested message starts from its own initial value wherever it is held: directly, merged,
// read by another table, and through a message that holds it in turn; an absent optional
// stays absent and a list empty, and a list's element read starts from it too.
TEST(WireMerge, NestedMessagesStartFromTheirInitialValues) {
    const LabelledOuterOuter initial = initial_value<LabelledOuterOuter>();
    for (const Labelled* held : {&initial.outer.direct, &initial.outer.merged_one, &initial.outer.by_table}) {
        EXPECT_EQ(held->label, "none");
        EXPECT_EQ(held->a, 0);
    }
    EXPECT_FALSE(initial.outer.maybe.has_value());
    EXPECT_TRUE(initial.outer.list.empty());

    // Each nested message present with its number alone: the text is still absent.
    LabelledOuter got = initial_value<LabelledOuter>();
    ASSERT_EQ(merge({0x0A, 0x02, 0x08, 0x01, 0x12, 0x02, 0x08, 0x02, 0x1A, 0x02, 0x10, 0x03, 0x22, 0x02, 0x08,
                     0x04, 0x2A, 0x02, 0x08, 0x05},
                    got),
              "");
    EXPECT_EQ(got.direct.a, 1);
    EXPECT_EQ(got.merged_one.a, 2);
    EXPECT_EQ(got.by_table.a, 3);
    ASSERT_TRUE(got.maybe.has_value());
    EXPECT_EQ(got.maybe->a, 4);
    ASSERT_EQ(got.list.size(), 1u);
    EXPECT_EQ(got.list[0].a, 5);
    for (const Labelled* held : {&got.direct, &got.merged_one, &got.by_table, &*got.maybe, &got.list[0]}) {
        EXPECT_EQ(held->label, "none");
    }
}

TEST(WireMerge, UnknownFieldsAreSkipped) {
    Inner m;
    // Unknown fields 5 (varint), 6 (fixed64), 7 (length 2), 8 (fixed32), 9 (a group), then a = 3.
    Bytes b = {0x28, 0x96, 0x01, 0x31, 1, 2, 3, 4, 5, 6, 7, 8, 0x3A, 0x02, 0xAA, 0xBB, 0x45, 1, 2, 3, 4,
               0x4B, 0x08, 0x01, 0x4C, 0x08, 0x03};
    ASSERT_EQ(merge(b, m), "");
    EXPECT_EQ(m.a, 3);
    // A known number with another wire type is skipped too.
    Inner n;
    ASSERT_EQ(merge({0x0D, 1, 2, 3, 4, 0x08, 0x04}, n), "");
    EXPECT_EQ(n.a, 4);
}

// No message declares field number 0: under wire types 0 to 5 it is skipped like any
// unknown number, wherever it stands, and only the position tells the end of the data.
TEST(WireMerge, FieldNumberZeroIsAnUnknownField) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t a;
        std::string s;
    };
    const Case cases[] = {
        {"varint 0 first (the bytes 00 00)", {0x00, 0x00, 0x08, 0x07}, 7, ""},
        {"varint last", {0x08, 0x07, 0x00, 0x96, 0x01}, 7, ""},
        {"fixed64", {0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x12, 0x01, 'x'}, 0, "x"},
        {"length-delimited", {0x02, 0x02, 0x08, 0x09, 0x08, 0x03}, 3, ""},
        {"group", {0x03, 0x08, 0x05, 0x04, 0x08, 0x02}, 2, ""},
        {"inside a group, with a group inside", {0x4B, 0x00, 0x01, 0x53, 0x00, 0x00, 0x54, 0x4C, 0x08, 0x02}, 2, ""},
        {"fixed32", {0x08, 0x01, 0x05, 1, 2, 3, 4}, 1, ""},
        {"alone", {0x00, 0x00}, 0, ""},
    };
    for (const auto& c : cases) {
        Inner m;
        EXPECT_EQ(merge(c.bytes, m), "") << c.name;
        EXPECT_EQ(m.a, c.a) << c.name;
        EXPECT_EQ(m.s, c.s) << c.name;
    }
    // Inside a nested message and inside a list element, the same.
    Sample s;
    ASSERT_EQ(merge({0x7A, 0x04, 0x00, 0x00, 0x08, 0x05, 0x8A, 0x01, 0x04, 0x00, 0x00, 0x08, 0x06}, s), "");
    EXPECT_EQ(s.inner.a, 5);
    ASSERT_EQ(s.inners.size(), 1u);
    EXPECT_EQ(s.inners[0].a, 6);
    // The end of the data right after a field is not mistaken for a tag, and a limit that
    // ends on a 0x00 byte of the outer message leaves that byte to the outer message.
    Sample t;
    ASSERT_EQ(merge({0x7A, 0x02, 0x08, 0x05, 0x00, 0x00}, t), "");
    EXPECT_EQ(t.inner.a, 5);
}

TEST(WireMerge, MalformedInputFails) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {"wire type 6", {0x0E, 0x00}, kMalformedMessageText},
        {"wire type 7", {0x08, 0x01, 0x17}, kMalformedMessageText},
        {"wire type 6 inside a skipped group", {0x4B, 0x0E, 0x4C}, decode_text::kCannotSkip},
        {"field 0, wire type 6", {0x08, 0x01, 0x06}, kMalformedMessageText},
        {"field 0, wire type 7", {0x07}, kMalformedMessageText},
        {"field 0 varint cut off", {0x08, 0x01, 0x00}, decode_text::kTruncated},
        {"field 0 fixed32 cut off", {0x05, 1, 2}, decode_text::kTruncated},
        {"field 0 length past the end", {0x02, 0x03, 0x00}, decode_text::kLengthPastEnd},
        {"field 0 end group without start", {0x04}, decode_text::kCannotSkip},
        {"tag past 32 bits", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, decode_text::kBadTag},
        {"truncated varint", {0x08, 0x80}, decode_text::kTruncated},
        {"varint longer than ten bytes", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         decode_text::kBadVarint},
        {"int32 above range", {0x08, 0x80, 0x80, 0x80, 0x80, 0x08}, decode_text::kInt32Range},
        {"int32 below range", {0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, decode_text::kInt32Range},
        {"string past the end", {0x12, 0x05, 'a'}, decode_text::kLengthPastEnd},
        {"huge length", {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, decode_text::kLengthPastEnd},
        {"invalid UTF-8", {0x12, 0x02, 0xC3, 0x28}, decode_text::kBadUtf8},
        {"surrogate in UTF-8", {0x12, 0x03, 0xED, 0xA0, 0x80}, decode_text::kBadUtf8},
        {"truncated fixed64", {0x31, 1, 2, 3}, decode_text::kTruncated},
        {"unknown length past the end", {0x3A, 0x09, 0x00}, decode_text::kLengthPastEnd},
        {"end group without start", {0x4C}, decode_text::kCannotSkip},
        {"group ended by another number", {0x4B, 0x54, 0x4C}, decode_text::kCannotSkip},
        {"group cut off", {0x4B, 0x08, 0x01}, decode_text::kCannotSkip},
    };
    for (const auto& c : cases) {
        Inner m;
        EXPECT_EQ(merge(c.bytes, m), c.text) << c.name;
    }
    // Inside a nested message: a bad wire type, and a length past the nested limit.
    Sample s;
    EXPECT_EQ(merge({0x7A, 0x01, 0x0F}, s), kMalformedMessageText);
    Sample t;
    EXPECT_EQ(merge({0x7A, 0x02, 0x12, 0x05, 'a', 'b', 'c', 'd', 'e'}, t), decode_text::kLengthPastEnd);
}

// The reader takes a varint in one of two ways: as a word when ten bytes remain before the
// limit, byte by byte otherwise. Both must give the same value and the same end for every
// length, and neither may read past a limit with bytes behind it.
TEST(WireReader, VarintsReadAlikeWithAndWithoutRoomAndStopAtTheLimit) {
    const std::uint64_t seed = tavrix::test::test_seed();
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> values = {0, 1, 127, 128, 16383, 16384, UINT32_MAX, INT64_MAX, UINT64_MAX};
    for (int length = 1; length <= 10; ++length) {
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t low = length == 1 ? 0 : std::uint64_t{1} << (7 * (length - 1));
            const std::uint64_t span = length >= 10 ? UINT64_MAX - low : (std::uint64_t{1} << (7 * length)) - low;
            values.push_back(low + rng() % (span == UINT64_MAX ? span : span + 1));
        }
    }
    for (const std::uint64_t value : values) {
        Bytes encoded;
        for (std::uint64_t v = value; ; v >>= 7) {
            encoded.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
            if (v < 0x80) break;
        }
        for (const std::size_t room : {std::size_t{0}, std::size_t{12}}) {
            Bytes bytes = encoded;
            bytes.resize(encoded.size() + room, 0xFF);
            Reader r(bytes);
            EXPECT_EQ(r.read_varint64(), value) << "seed " << seed << ", room " << room;
            EXPECT_EQ(r.position(), encoded.size()) << value;
        }
    }

    // A varint, a fixed value and a two-byte tag cut by a nested limit fail as truncated
    // (or malformed, for the tag) even with bytes behind the limit, on both paths.
    struct Cut {
        const char* name;
        Bytes inside;
        std::string_view text;
    };
    const Cut cuts[] = {
        {"varint", {0x08, 0x80, 0x80}, decode_text::kTruncated},
        {"fixed64", {0x31, 1, 2, 3, 4}, decode_text::kTruncated},
        {"two-byte tag", {0x80}, decode_text::kBadVarint},
    };
    for (const auto& c : cuts) {
        Bytes bytes = {0x7A, static_cast<std::uint8_t>(c.inside.size())};
        bytes.insert(bytes.end(), c.inside.begin(), c.inside.end());
        bytes.insert(bytes.end(), 16, 0x01);
        Sample s;
        EXPECT_EQ(merge(bytes, s), c.text) << c.name;
    }
}

// The size a list of messages reserves: its tags ahead, up to the current limit, over any
// other fields between them, and no further than the first field that cannot be stepped over.
TEST(WireReader, CountAheadCountsTheListsTagsWithinTheLimit) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t count;
    };
    const Case cases[] = {
        {"three, with other fields between", {0x0A, 0x00, 0x10, 0x05, 0x0A, 0x01, 0x08, 0x19, 1, 2, 3, 4, 5, 6, 7, 8,
                                              0x0A, 0x00}, 3},
        {"one", {0x0A, 0x02, 0x08, 0x01}, 1},
        {"stops at a length past the end", {0x0A, 0x00, 0x0A, 0x00, 0x12, 0x09, 0x0A, 0x00}, 2},
        {"stops at a group", {0x0A, 0x00, 0x1B, 0x0A, 0x00, 0x1C}, 1},
        {"its own value cut", {0x0A, 0x05, 0x0A}, 1},
    };
    for (const auto& c : cases) {
        Reader r(c.bytes);
        const std::optional<std::uint32_t> tag = r.read_tag();
        ASSERT_TRUE(tag) << c.name;
        EXPECT_EQ(r.count_ahead(*tag), c.count) << c.name;
        EXPECT_EQ(r.position(), 1u) << c.name;  // counting reads nothing
    }
    // Inside a nested limit: the outer message's later elements are not counted.
    const Bytes nested = {0x0A, 0x04, 0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x0A, 0x00};
    Reader r(nested);
    ASSERT_EQ(r.read_tag(), 0x0Au);
    const auto limit = r.push_limit(r.read_length());
    ASSERT_EQ(r.read_tag(), 0x0Au);
    EXPECT_EQ(r.count_ahead(0x0A), 2u);
    r.pop_limit(limit);
}

TEST(WireMerge, FailedStringKeepsTheEarlierValue) {
    Inner m;
    EXPECT_NE(merge({0x12, 0x01, 'a', 0x08, 0x05, 0x12, 0x01, 0xFF}, m), "");
    EXPECT_EQ(m.s, "a");
    EXPECT_EQ(m.a, 5);  // what was read before the failure stays
}

struct Node {
    std::vector<Node> children;
    static constexpr auto fields() { return std::tuple{field<1>(&Node::children)}; }
};

// `depth` Nodes, each the only child of the one around it, built from the inside out.
Bytes nested_nodes(int depth) {
    Bytes out;
    for (int i = 0; i < depth; ++i) {
        const std::size_t inner = out.size();
        Bytes level = {0x0A};
        std::uint64_t v = inner;
        do {
            level.push_back(static_cast<std::uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
            v >>= 7;
        } while (v);
        level.insert(level.end(), out.begin(), out.end());
        out = level;
    }
    return out;
}

TEST(WireMerge, NestingIsBounded) {
    Node ok;
    EXPECT_EQ(merge(nested_nodes(100), ok), "");
    Node deep;
    EXPECT_EQ(merge(nested_nodes(101), deep), decode_text::kTooDeep);
}

TEST(WireUtf8, Validation) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain ascii text longer than eight"));
    EXPECT_TRUE(is_valid_utf8("消息格式出错"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));          // overlong NUL
    EXPECT_FALSE(is_valid_utf8("\xE0\x80\x80"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));          // cut short
    EXPECT_FALSE(is_valid_utf8("abcdefgh\x80"));
}

// --- Envelope messages ----------------------------------------------------------

const std::string kNotConnected = "调用接口失败，尚未连接到TVX！";

TEST(Envelope, StatusEncodings) {
    ASSERT_EQ(kNotConnected.size(), 42u);
    const Bytes made_up = encode_delimited_status(failure_status(kNotConnected));
    ASSERT_EQ(made_up.size(), 48u);
    EXPECT_EQ(Bytes(made_up.begin(), made_up.begin() + 6), (Bytes{0x08, 0x2E, 0x08, 0x01, 0x12, 0x2A}));
    EXPECT_EQ(Bytes(made_up.begin() + 6, made_up.end()), bytes_of(kNotConnected));
    EXPECT_EQ(message_size(failure_status(kNotConnected)), 46u);
    EXPECT_EQ(encode(Status{}), (Bytes{0x08, 0x00, 0x12, 0x00}));
    EXPECT_EQ(encode_delimited_status(Status{}), (Bytes{0x08, 0x04, 0x08, 0x00, 0x12, 0x00}));
    EXPECT_EQ(status_debug(Status{1, "a\"b"}), "Status { err_code: 1, err_msg: \"a\\\"b\" }");
}

TEST(Envelope, ParseDelimitedStatus) {
    Status s;
    // An unknown varint field between the two known ones; bytes after the status are not read.
    const Bytes b = {0x0A, 0x07, 0x08, 0x03, 0x18, 0x05, 0x12, 0x01, 'e', 0xFF, 0xFF};
    auto r = parse_delimited_status(b, s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, 9u);
    EXPECT_EQ(s.err_code, 3);
    EXPECT_EQ(s.err_msg, "e");

    for (const Bytes& bad : {Bytes{}, Bytes{0x08}, Bytes{0x08, 0x05, 0x08}, Bytes{0x08, 0x02, 0x08, 0x80},
                             Bytes{0x08, 0x02, 0x0F, 0x00}}) {
        Status t;
        auto f = parse_delimited_status(bad, t);
        ASSERT_FALSE(f.ok());
        EXPECT_EQ(f.failure->err_code, 1);
        EXPECT_FALSE(f.failure->err_msg.empty());
    }
}

// A success Status read in place replaces both fields as the message's reading does, and
// the forms beside it still go that way.
TEST(Envelope, SuccessStatusReadsAsTheMessage) {
    const Bytes forms[] = {
        {0x08, 0x04, 0x08, 0x00, 0x12, 0x00},        {0x08, 0x04, 0x08, 0x00, 0x12, 0x00, 0x08},
        {0x08, 0x04, 0x08, 0x00, 0x12, 0x01},        {0x08, 0x04, 0x08, 0x01, 0x12, 0x00},
        {0x08, 0x05, 0x08, 0x00, 0x12, 0x00},        {0x08, 0x04, 0x08, 0x00, 0x12},
        {0x08, 0x00},                                {0x08, 0x02, 0x12, 0x00},
    };
    for (const Bytes& b : forms) {
        Status expected{7, "earlier"};
        Reader general(b);
        const auto want = decode_failure_of([&] { read_delimited(general, expected); });
        Status got{7, "earlier"};
        Reader r(b);
        const auto have = read_delimited_status(r, got);
        ASSERT_EQ(have.has_value(), want.has_value()) << ::testing::PrintToString(b);
        if (want) {
            EXPECT_EQ(have->err_msg, want->err_msg);
            continue;
        }
        EXPECT_EQ(r.position(), general.position()) << ::testing::PrintToString(b);
        EXPECT_EQ(got.err_code, expected.err_code);
        EXPECT_EQ(got.err_msg, expected.err_msg);
        Status parsed{7, "earlier"};
        const auto whole = parse_delimited_status(b, parsed);
        EXPECT_TRUE(whole.ok());
        EXPECT_EQ(whole.value, general.position());
        EXPECT_EQ(parsed.err_code, expected.err_code);
        EXPECT_EQ(parsed.err_msg, expected.err_msg);
    }
}

TEST(Envelope, ReadDelimitedStatusLeavesTheReaderAtTheReply) {
    const Bytes b = {0x08, 0x04, 0x08, 0x00, 0x12, 0x00, 0x08, 0x02, 0x12, 0x00};
    Reader r(b);
    Status s;
    ASSERT_FALSE(read_delimited_status(r, s));
    EXPECT_EQ(r.position(), 6u);
    Inner reply;
    ASSERT_FALSE(decode_failure_of([&] { read_delimited(r, reply); }));
    EXPECT_TRUE(r.at_limit());
}

TEST(Envelope, DelimitedPrefixLen) {
    EXPECT_EQ(delimited_prefix_len(Bytes{0x08, 0x03, 1, 2, 3}).value, 5u);
    EXPECT_EQ(delimited_prefix_len(Bytes{0x0A, 0x00}).value, 2u);
    EXPECT_EQ(delimited_prefix_len(Bytes{0x08, 0x03, 1, 2, 3, 4, 5}).value, 5u);
    EXPECT_FALSE(delimited_prefix_len(Bytes{0x08, 0x04, 1}).ok());
    EXPECT_FALSE(delimited_prefix_len(Bytes{}).ok());
}

TEST(Envelope, RequestHeaderAndBody) {
    const RequestHeader h{"DataFetcher", "0.0.1", "GetKdata"};
    EXPECT_EQ(message_size(h), 30u);
    Inner request{1, "abcdefgh"};  // 2 + 10 = 12 bytes
    const std::uint64_t body_len = delimited_size(message_size(h)) + message_size(request);
    Bytes body(body_len);
    Writer w(body);
    write_delimited_request_header(h, w);
    write_message(w, request);
    w.finish();
    EXPECT_EQ(body_len, 1 + 1 + 30 + 12u);
    EXPECT_EQ(body[0], 0x08);
    EXPECT_EQ(body[1], 30);
    EXPECT_EQ(Bytes(body.begin() + 2, body.begin() + 6), (Bytes{0x12, 0x0B, 'D', 'a'}));
}

// A call's header is written from its texts as they stand: byte for byte the RequestHeader's.
TEST(Envelope, RequestHeaderFromTexts) {
    const RequestHeader cases[] = {{"DataFetcher", "0.0.1", "GetTradingDays"},
                                   {"S", "", "M"},
                                   {std::string(200, 's'), "0.0.1", std::string(130, 'm')}};
    for (const RequestHeader& h : cases) {
        Bytes generic(delimited_size(message_size(h)));
        Writer gw(generic);
        write_delimited_request_header(h, gw);
        gw.finish();
        ASSERT_EQ(delimited_request_header_size(h.service, h.version, h.method), generic.size()) << h.service;
        Bytes direct(generic.size());
        Writer dw(direct);
        write_delimited_request_header(dw, h.service, h.version, h.method);
        dw.finish();
        EXPECT_EQ(direct, generic) << h.service;
    }
}

TEST(Envelope, SubscribeTopicRequestAsSent) {
    SubscribeTopicRequest s{0, 1, "RtMinData", {}};
    EXPECT_EQ(encode(s), cat({{0x10, 0x01, 0x1A, 0x09}, bytes_of("RtMinData")}));
    s.tag = {""};
    EXPECT_EQ(encode(s), cat({{0x10, 0x01, 0x1A, 0x09}, bytes_of("RtMinData"), {0x22, 0x00}}));
}

TEST(Envelope, MessageHeaderReadRules) {
    // pair twice (merged), request_header twice (replaced), empty topic, kind 9, id.
    const Bytes fields = cat({{0x0A, 0x03, 0x12, 0x01, 'x'}, {0x0A, 0x03, 0x1A, 0x01, 'y'},
                              {0x12, 0x03, 0x12, 0x01, 'A'}, {0x12, 0x03, 0x1A, 0x01, 'B'},
                              {0x30, 0x81, 0x20}, {0x38, 0x09}, {0x42, 0x00}});
    Bytes body = {0x08, static_cast<std::uint8_t>(fields.size())};
    body.insert(body.end(), fields.begin(), fields.end());
    body.push_back(0x77);  // payload
    MessageHeader h;
    auto r = parse_delimited_message_header(body, h);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.used, body.size() - 1);
    EXPECT_EQ(h.pair.first, "x");
    EXPECT_EQ(h.pair.second, "y");
    ASSERT_TRUE(h.request_header);
    EXPECT_EQ(h.request_header->service, "");
    EXPECT_EQ(h.request_header->version, "B");
    EXPECT_EQ(h.message_id, 0x1001u);
    EXPECT_EQ(h.kind, 9);
    ASSERT_TRUE(h.topic);
    EXPECT_EQ(*h.topic, "");
    EXPECT_FALSE(h.text);
}

// The reading of a header in an answer's usual form (id and kind alone) gives what the
// message's general reading gives, for every id length and for the forms just beside it.
TEST(Envelope, AnswerHeadersReadAsTheMessage) {
    auto general = [](const Bytes& body, MessageHeader& h) {
        Reader r(body);
        Decoded<std::size_t> result;
        result.failure = decode_failure_of([&] { read_delimited(r, h); });
        result.value = r.position();
        return result;
    };
    auto expect_same = [&](const Bytes& body, const std::string& name) {
        MessageHeader expected;
        expected.number_4 = 4;  // fields the bytes do not name are left as they stand
        expected.pair.first = "kept";
        MessageHeader got = expected;
        const auto want = general(body, expected);
        const auto have = parse_delimited_message_header(body, got);
        ASSERT_EQ(have.ok(), want.ok()) << name;
        if (!want.ok()) {
            EXPECT_EQ(*have.failure, want.failure->err_msg) << name;
            return;
        }
        EXPECT_EQ(have.used, want.value) << name;
        EXPECT_EQ(got.message_id, expected.message_id) << name;
        EXPECT_EQ(got.kind, expected.kind) << name;
        EXPECT_EQ(got.number_4, expected.number_4) << name;
        EXPECT_EQ(got.pair.first, expected.pair.first) << name;
        EXPECT_EQ(got.text, expected.text) << name;
        const auto envelope = parse_frame_envelope(body);
        ASSERT_TRUE(envelope) << name;
        EXPECT_EQ(envelope->header.message_id, expected.message_id) << name;
        EXPECT_EQ(envelope->payload.data(), body.data() + have.used) << name;
    };
    // The usual form: 08 <length> 30 <id> 38 <kind>, with a payload after it.
    auto answer = [](const Bytes& id, const Bytes& kind) {
        Bytes fields = cat({{0x30}, id, {0x38}, kind});
        return cat({{0x08, static_cast<std::uint8_t>(fields.size())}, fields, {0x08, 0x04}});
    };
    for (unsigned bits = 0; bits <= 64; ++bits) {
        const std::uint64_t id = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        expect_same(answer(varint_bytes(id), {0x02}), "id of " + std::to_string(bits) + " bits");
        expect_same(answer(varint_bytes(id ^ 0x5A5A5A5A5A5A5A5Au), {0x7F}), "mixed id, " + std::to_string(bits));
    }
    const Bytes nine = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x09};
    const struct {
        const char* name;
        Bytes body;
    } beside[] = {
        {"a tenth byte with high bits past bit 63", answer({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, {0x02})},
        {"ten bytes all asking for more", answer({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, {0x02})},
        {"an id written long", answer({0x81, 0x80, 0x00}, {0x02})},
        {"an id cut before the kind", answer({0x81, 0x82}, {0x02})},
        {"a kind of two bytes", answer(nine, {0x82, 0x01})},
        {"a kind cut short", answer(nine, {0x82})},
        {"a negative kind", answer(nine, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"a length past the end", {0x08, 0x0D, 0x30, 0x01, 0x38, 0x02}},
        {"a length one short", {0x08, 0x04, 0x30, 0x01, 0x38, 0x02, 0x00}},
        {"kind before id", {0x08, 0x04, 0x38, 0x02, 0x30, 0x01}},
        {"another prefix byte", {0x0A, 0x04, 0x30, 0x01, 0x38, 0x02}},
        {"a topic after the kind", {0x08, 0x07, 0x30, 0x01, 0x38, 0x02, 0x42, 0x01, 'T'}},
        {"an id alone", {0x08, 0x02, 0x30, 0x05}},
        {"nothing", {}},
    };
    for (const auto& c : beside) expect_same(c.body, c.name);
}

// The header of a received body is read without an allocation, every field present and the
// texts long: its texts are views into the body. A header that fails throws nothing either.
TEST(ReceivedBody, TheHeaderIsReadWithoutAnAllocation) {
    const std::string topic = "OneAccountEquityChange";
    const std::string text(300, 't');
    const Bytes fields = cat({{0x0A, 0x16, 0x12, 0x09}, bytes_of("the first"), {0x1A, 0x09}, bytes_of("the other"),
                              {0x12, 0x12, 0x12, 0x07}, bytes_of("Service"), {0x22, 0x07}, bytes_of("Methods"),
                              {0x1A, 0xAC, 0x02}, bytes_of(text), {0x20, 0x04, 0x28, 0x05, 0x30, 0x81, 0x20, 0x38, 0x03},
                              {0x42, static_cast<std::uint8_t>(topic.size())}, bytes_of(topic)});
    Bytes body = cat({{0x08}, varint_bytes(fields.size()), fields, {0xAA, 0xBB}});
    const Bytes not_utf8 = {0x08, 0x05, 0x42, 0x03, 0xFF, 0xFF, 0xFF};
    std::optional<FrameEnvelope> envelope;
    bool refused = false;
    int failed = 0;
    {
        const tavrix::test::FailingAllocations none;
        envelope = parse_frame_envelope(body);
        refused = !parse_frame_envelope(not_utf8);
        failed = none.failed();
    }
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(refused);
    ASSERT_TRUE(envelope);
    const MessageHeader& h = envelope->header;
    EXPECT_EQ(h.pair.first, "the first");
    EXPECT_EQ(h.pair.second, "the other");
    ASSERT_TRUE(h.request_header);
    EXPECT_EQ(h.request_header->service, "Service");
    EXPECT_EQ(h.request_header->method, "Methods");
    EXPECT_EQ(h.text, text);
    EXPECT_EQ(h.message_id, 0x1001u);
    EXPECT_EQ(h.kind, 3);
    EXPECT_EQ(h.topic, topic);
    EXPECT_EQ(h.topic->data(), reinterpret_cast<const char*>(body.data() + body.size() - 2 - topic.size()));
    EXPECT_EQ(Bytes(envelope->payload.begin(), envelope->payload.end()), (Bytes{0xAA, 0xBB}));
}

TEST(ReceivedBody, HeaderAndPayload) {
    const Bytes header_only = {0x08, 0x02, 0x38, 0x02};
    auto env = wire::parse_frame_envelope(header_only);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->header.kind, 2);
    EXPECT_TRUE(env->payload.empty());
    auto payload = wire::frame_payload(header_only);
    ASSERT_TRUE(payload.ok());
    EXPECT_TRUE(payload.value.empty());

    const Bytes with_payload = {0x08, 0x00, 0xAA, 0xBB};
    payload = wire::frame_payload(with_payload);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(Bytes(payload.value.begin(), payload.value.end()), (Bytes{0xAA, 0xBB}));

    EXPECT_FALSE(wire::parse_frame_envelope(Bytes{0x08, 0x05, 0x38}));
    EXPECT_FALSE(wire::frame_payload(Bytes{0x08}).ok());
}

}  // namespace
}  // namespace tavrix::wire
