// The record classes of the market and reference data, made once here: the class
// machinery is slow to compile and these declarations change rarely.
#include "py/record_class.h"
#include "records/bars.h"
#include "records/instruments.h"
#include "records/market.h"

namespace tavrix::py {

template struct RecordType<records::MarketCode>;
template struct RecordType<records::MarginRateField>;
template struct RecordType<records::CommissionRateField>;
template struct RecordType<records::MarginAndCommissionRate>;
template struct RecordType<records::FactorData>;
template struct RecordType<records::MinOrDayData>;
template struct RecordType<records::RTMinOrDayData>;
template struct RecordType<records::HistoryInstrumentData>;
template struct RecordType<records::TickData>;
template struct RecordType<records::StockInfo>;
template struct RecordType<records::FutureInfo>;
template struct RecordType<records::CodeInfo>;
template struct RecordType<records::IndexCodeInfo>;
template struct RecordType<records::TradingTime>;
template struct RecordType<records::MainContractInfo>;
template struct RecordType<records::TargetInfo>;

}  // namespace tavrix::py
