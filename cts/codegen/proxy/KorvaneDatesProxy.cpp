// The start-up binding of the korvane date readings' proxies.
#include "cts/codegen/proxy/KorvaneDatesProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = KorvaneDates;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::CkvIsDate::binding, &P::CkvDate::binding, &P::CkvDateTime::binding, &P::CkvMakeDate::binding, &P::CkvMakeTime::binding,
   &P::CdateDiff::binding, &P::CdateParse::binding};

}

}
