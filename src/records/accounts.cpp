/*
 * Turns pushed account-equity and order-status payloads into records, each by handing the reader
 * to record_of_push with the record type to fill.
 */
#include "records/accounts.h"

#include "records/push_convert.h"

namespace tavrix::records {

std::optional<AccountEquityInfo> account_equity_of_push(wire::Reader& payload, std::string* why) {
    return record_of_push<AccountEquityInfo>(payload, why);
}

std::optional<OrderChangeInfo> order_change_of_push(wire::Reader& payload, std::string* why) {
    return record_of_push<OrderChangeInfo>(payload, why);
}

}  // namespace tavrix::records
