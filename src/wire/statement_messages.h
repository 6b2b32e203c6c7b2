// The request of the financial-statement calls ("FmtDataFetcher": GetBsData, GetCfData,
// GetInsData); the three send the same message. (The replies are declared with their
// records, in records/statements.h.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/message.h"

namespace tavrix::wire {

// The order book ids go out unchanged, one field 1 each, an empty one too; the numbers
// are written sign-extended when not 0 (a negative quarter takes ten bytes).
struct FmtDataRequest {
    std::vector<std::string> order_book_ids;
    std::int32_t start_quarter = 0;  // year * 100 + quarter
    std::int32_t end_quarter = 0;
    std::int32_t publish_date = 0;  // yyyymmdd

    static constexpr auto fields() {
        return std::tuple{field<1>(&FmtDataRequest::order_book_ids), field<2>(&FmtDataRequest::start_quarter),
                          field<3>(&FmtDataRequest::end_quarter), field<4>(&FmtDataRequest::publish_date)};
    }
};

}  // namespace tavrix::wire
