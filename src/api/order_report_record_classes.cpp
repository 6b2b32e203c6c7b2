// The record classes of the order-performance report, made once here: the class machinery is
// slow to compile and these declarations change rarely.
#include "py/record_class.h"
#include "records/reports.h"

namespace tavrix::py {

template struct RecordType<records::PRStrategyInfo>;
template struct RecordType<records::PRStrategyDetails>;
template struct RecordType<records::PRBasicInfo>;
template struct RecordType<records::PRTrendLine>;
template struct RecordType<records::PRTrendLineList>;
template struct RecordType<records::PRTrend>;
template struct RecordType<records::PRHoldInfo>;
template struct RecordType<records::PRHoldList>;
template struct RecordType<records::PRTradeInfo>;
template struct RecordType<records::PRTradeList>;
template struct RecordType<records::PRTrade>;
template struct RecordType<records::PRContinue>;
template struct RecordType<records::PRTotalTrade>;
template struct RecordType<records::PRTradeAna>;
template struct RecordType<records::PRMonth>;
template struct RecordType<records::PRPeriod>;
template struct RecordType<records::PRSummary>;
template struct RecordType<records::PRRatio>;
template struct RecordType<records::PRTime>;
template struct RecordType<records::PRStrategyAna>;
template struct RecordType<records::PRScore>;
template struct RecordType<records::OrderPerformanceReport>;

}  // namespace tavrix::py
