// The two classes the module initialiser adds itself, made once here.
#include "py/record_class.h"
#include "records/subscription.h"

namespace tavrix::py {

template struct RecordType<records::SubscribeTopicInfo>;
template struct RecordType<records::PublishInfo>;

}  // namespace tavrix::py
