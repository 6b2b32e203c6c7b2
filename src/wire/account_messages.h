// The requests of the "PersonSimAccountService" service, and the order that insert_order
// sends. Requests are plain values that the module functions fill and the client call
// writes behind the request header. (Replies and the records they fill are in
// records/accounts.h.)
//
// Every optional enum holds 0, not unset, in a new message, and is written unless unset,
// 0 included. The 64-bit ids are uint64 fields: int64 members whose bits go out as they
// are (a negative id takes ten bytes).
#pragma once

#include <cstdint>
#include <string>

#include "wire/message.h"

namespace tavrix::wire {

// The page of a list query; always written, even when both of its fields are 0.
struct PageRequestMessage {
    std::uint32_t page_num = 0;
    std::uint32_t page_size = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&PageRequestMessage::page_num), field<2>(&PageRequestMessage::page_size)};
    }
};

// The order status of a query: 0 to 4; 5 stands for unset (no status asked for).
inline constexpr std::uint8_t kQueryOrderStatusCount = 5;
// Field 4 is a plain enum (written when not 0) whose values the module does not read;
// its width is not known here, so every one-byte value is taken as it is.
inline constexpr std::uint8_t kQueryKind4Count = 255;

// "GetAccountOrder" and "GetAccountPosition"; only the method tells them apart.
struct AccountQueryRequest {
    PageRequestMessage page;
    std::int64_t account_id = 0;
    std::uint8_t order_status = 0;
    std::uint8_t extra_kind_4 = 0;
    std::int32_t extra_int_5 = 0;
    std::int32_t extra_int_6 = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&AccountQueryRequest::page), field<2>(&AccountQueryRequest::account_id),
                          field<3>(&AccountQueryRequest::order_status, optional_enum<kQueryOrderStatusCount>),
                          field<4>(&AccountQueryRequest::extra_kind_4, plain_enum<kQueryKind4Count>),
                          field<5>(&AccountQueryRequest::extra_int_5), field<6>(&AccountQueryRequest::extra_int_6)};
    }
};

// "GetSingleOrder" and "CancelOrder"; both ids left out when 0.
struct AccountOrderIdRequest {
    std::int64_t account_id = 0;
    std::int64_t order_id = 0;

    static constexpr auto fields() {
        return std::tuple{field<1>(&AccountOrderIdRequest::account_id), field<2>(&AccountOrderIdRequest::order_id)};
    }
};
using GetSingleOrderRequest = AccountOrderIdRequest;
using CancelOrderRequest = AccountOrderIdRequest;

// "GetAccountEquity": one field, number 2 (the message has no field 1); empty for id 0.
struct GetAccountEquityRequest {
    std::int64_t account_id = 0;

    static constexpr auto fields() { return std::tuple{field<2>(&GetAccountEquityRequest::account_id)}; }
};

// The enums of an order, each with its width; the width stands for unset.
inline constexpr std::uint8_t kOrderMarketCount = 9;  // 0 unknown, 1 SZSE to 8 GFEX
inline constexpr std::uint8_t kOrderKind10Count = 6;
inline constexpr std::uint8_t kOrderActCount = 3;
inline constexpr std::uint8_t kOrderCtgCount = 17;
inline constexpr std::uint8_t kOffsetFlagCount = 9;
inline constexpr std::uint8_t kOrderKind14Count = 5;
inline constexpr std::uint8_t kTimeInForceCount = 7;
inline constexpr std::uint8_t kOrderStatusCount = 5;
inline constexpr std::uint8_t kOrderKind27Count = 13;

// The order that "InsertOrder" sends, every field of the message (numbers 7 and 18 are
// none). The volume is a double here; the record a reply gives (records::Order) holds it
// cut to an integer.
struct AccountOrderMessage {
    std::int64_t account_id = 0;
    std::uint8_t market = 0;
    std::string code;
    std::int64_t atm_order_id = 0;
    std::int64_t client_order_id = 0;
    std::int64_t extra_id_6 = 0;
    std::int64_t extra_id_8 = 0;
    std::string extra_text_9;
    std::uint8_t extra_kind_10 = 0;
    std::uint8_t order_act = 0;
    std::uint8_t order_ctg = 0;
    std::uint8_t offset_flag = 0;
    std::uint8_t extra_kind_14 = 0;
    std::uint8_t order_time_in_force = 0;
    std::int64_t create_time = 0;  // Unix milliseconds
    std::int64_t filled_time = 0;
    double price = 0.0;
    double volume = 0.0;
    double frozen_cash = 0.0;
    double frozen_volume = 0.0;
    double filled_price = 0.0;
    double volume_traded = 0.0;
    std::int32_t extra_int_25 = 0;
    std::uint8_t order_status = 0;
    std::uint8_t extra_kind_27 = 0;
    std::string order_tag;
    std::string exchange_notice;
    bool extra_flag_30 = false;

    using M = AccountOrderMessage;
    static constexpr auto fields() {
        return std::tuple{field<1>(&M::account_id), field<2>(&M::market, optional_enum<kOrderMarketCount>),
                          field<3>(&M::code), field<4>(&M::atm_order_id), field<5>(&M::client_order_id),
                          field<6>(&M::extra_id_6), field<8>(&M::extra_id_8), field<9>(&M::extra_text_9),
                          field<10>(&M::extra_kind_10, optional_enum<kOrderKind10Count>),
                          field<11>(&M::order_act, optional_enum<kOrderActCount>),
                          field<12>(&M::order_ctg, optional_enum<kOrderCtgCount>),
                          field<13>(&M::offset_flag, optional_enum<kOffsetFlagCount>),
                          field<14>(&M::extra_kind_14, optional_enum<kOrderKind14Count>),
                          field<15>(&M::order_time_in_force, optional_enum<kTimeInForceCount>),
                          field<16>(&M::create_time), field<17>(&M::filled_time), field<19>(&M::price),
                          field<20>(&M::volume), field<21>(&M::frozen_cash), field<22>(&M::frozen_volume),
                          field<23>(&M::filled_price), field<24>(&M::volume_traded), field<25>(&M::extra_int_25),
                          field<26>(&M::order_status, optional_enum<kOrderStatusCount>),
                          field<27>(&M::extra_kind_27, optional_enum<kOrderKind27Count>), field<28>(&M::order_tag),
                          field<29>(&M::exchange_notice), field<30>(&M::extra_flag_30)};
    }
};

}  // namespace tavrix::wire
