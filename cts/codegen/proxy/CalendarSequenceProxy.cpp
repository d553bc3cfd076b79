// The start-up binding of the calendar-step sequence proxies.
#include "cts/codegen/proxy/CalendarSequenceProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&CalendarSequence::Ccount::binding, &CalendarSequence::CchunkStart::binding,
                                                &CalendarSequence::Crelease::binding};

}

}
