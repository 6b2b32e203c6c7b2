// The record classes of the factor-performance report, made once here: the class machinery is
// slow to compile and these declarations change rarely.
#include "py/record_class.h"
#include "records/reports.h"

namespace tavrix::py {

template struct RecordType<records::FactorCombinPerformance>;
template struct RecordType<records::FactorFactorPerformance>;
template struct RecordType<records::GroupedTeamYield>;
template struct RecordType<records::GroupedTurnOverRate>;
template struct RecordType<records::FactroValue>;
template struct RecordType<records::FactorValueList>;
template struct RecordType<records::FactorValueByIndustryUnit>;
template struct RecordType<records::FactorValueByIndustry>;
template struct RecordType<records::FactorCorrSignUnit>;
template struct RecordType<records::FactorCorrSignValue>;
template struct RecordType<records::FactorICIRByIndustry>;
template struct RecordType<records::FactorICRecession>;
template struct RecordType<records::FactorPerformance>;

}  // namespace tavrix::py
