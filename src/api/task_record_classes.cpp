// The record classes of the task group, made once here.
#include "py/record_class.h"
#include "records/tasks.h"

namespace tavrix::py {

template struct RecordType<records::AccountInfo>;
template struct RecordType<records::TradeCashFlow>;
template struct RecordType<records::TargetUpdownInfo>;
template struct RecordType<records::FactorTaskParams>;
template struct RecordType<records::FactorValue>;
template struct RecordType<records::PerformanceBaseInfo>;

}  // namespace tavrix::py
