// The record classes of the simulated accounts, made once here: the machinery is slow to
// compile for records this wide, and their declarations change rarely.
#include "py/record_class.h"
#include "records/accounts.h"

namespace tavrix::py {

template struct RecordType<records::Account>;
template struct RecordType<records::AccountEquityInfo>;
template struct RecordType<records::Position>;
template struct RecordType<records::Order>;
template struct RecordType<records::OrderChangeInfo>;

}  // namespace tavrix::py
