// The start-up binding of the record run time's proxies.
#include "cts/codegen/proxy/StructRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = StructRuntime;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::CinputStruct::binding, &P::CinputStructMask::binding, &P::CinputStructKnownSafe::binding,
   &P::CinputStructRaw::binding, &P::CcastStructToText::binding, &P::CinputBinaryStruct::binding, &P::CinputBinaryStructRaw::binding, &P::CinputPGBinaryStruct::binding,
   &P::CinputPGBinaryStructRaw::binding,
   &P::CinputHiveBinaryStruct::binding, &P::CinputHiveBinaryStructRaw::binding, &P::CoutputHiveBinaryStruct::binding,
   &P::CcompareStruct::binding, &P::ChashWordOfStruct::binding, &P::CallFieldsNull::binding, &P::CanyFieldNull::binding};

}

}
