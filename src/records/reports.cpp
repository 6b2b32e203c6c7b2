/*
 * Supplies the refusal text for a factor benchmark whose market the enum cannot place, and clears
 * the marks such markets leave in report holdings, returning the affected codes.
 */
#include "records/reports.h"

namespace tavrix::records {

namespace kinds {

std::string unplaced_benchmark_market_text() {
    return "benchmark without a valid market (" + std::to_string(wire::kFactorMarketCount) + ")";
}

}  // namespace kinds

std::vector<std::string> release_unplaced_markets(OrderPerformanceReport& report) {
    std::vector<std::string> codes;
    for (auto* list : {&report.trade.hold_list.stock_holding_list, &report.trade.hold_list.future_holding_list}) {
        for (PRHoldInfo& holding : *list) {
            // Slot 1 matches PRHoldInfo's market field; holdings without a mark stay as read.
            if (!kinds::HoldingMarketTextSlot<1>::is_mark(holding.market)) continue;
            holding.market.clear();
            codes.push_back(holding.code);
        }
    }
    return codes;
}

}  // namespace tavrix::records
