// The start-up binding of the json run time's proxies.
#include "cts/codegen/proxy/JSONRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = JSONRuntime;
// The entries follow the header's order, which helps in spotting a gap, since the compiler does
// not report a proxy that is left out. The flags are not repeated here: they stay with each
// proxy's declaration, so changing one, as for CtraverseObject, needs no edit to this list.
const RuntimeFunctionUnitBinding startupBinding{&P::CinputJSON::binding,      &P::CinputJSONMask::binding, &P::CinputJSONKnownSafe::binding,
                                                &P::CvalidateJSON::binding,   &P::CinputJSONRaw::binding,  &P::CinputBinaryJSON::binding, &P::CinputBinaryJSONRaw::binding,
                                                &P::CoutputJSON::binding,
                                                &P::CtraverseObject::binding, &P::CtraverseArray::binding,
                                                &P::CgetText::binding, &P::CgetValueText::binding,   &P::CbeginTraverseArray::binding,
                                                &P::CcontinueTraverseArray::binding, &P::CbeginTraverseObject::binding,
                                                &P::CcontinueTraverseObject::binding, &P::CdumpSQLAst::binding};

}

}
