// The record classes of the financial statements, made once here: three very wide classes
// whose machinery is slow to compile, and whose declarations change rarely.
#include "py/record_class.h"
#include "records/statements.h"

namespace tavrix::py {

template struct RecordType<records::FmtBsRecord>;
template struct RecordType<records::FmtCfRecord>;
template struct RecordType<records::FmtInsRecord>;

}  // namespace tavrix::py
