// The proxies of the geography run time (norda::GeographyRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/geography/GeographyValueForms.hpp"

namespace norda::codegen::proxy {

// Each proxy ties a C-prefixed name to the address of a run-time function, so renaming or removing
// that function breaks the build here and not a running query. The last argument holds the
// function's flags, where 0 makes no promise about side effects. A proxy added here also needs an
// entry in the binding list of the .cpp file.
struct GeographyRuntime {
   using T = norda::GeographyRuntime;
   NORDA_RUNTIME_FUNCTION_PROXY(Cconcat, &T::concat, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmakeBufferAroundGeography, &T::makeBufferAroundGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmakeBufferAroundGeographyInMeters, &T::makeBufferAroundGeographyInMeters, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmakeLine, &T::makeLine, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmakePoint, &T::makePoint, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgeoDistance, &T::geoDistance, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CautoVertexOrder, &T::autoVertexOrder, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinvertVertexOrder, &T::invertVertexOrder, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgeoDistanceInMeters, &T::geoDistanceInMeters, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Caccumulate, &T::accumulate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cmerge, &T::merge, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishAccumulate, &T::finishAccumulate, 0);
   // Unlike the comparisons below, the hash is bound with 0, so nothing declared here allows an
   // unused call to be dropped.
   NORDA_RUNTIME_FUNCTION_PROXY(Chash, &T::hash, 0);
   // The comparisons read nothing but their arguments: an unused one may be dropped.
   NORDA_RUNTIME_FUNCTION_PROXY(CareEqual, &T::areEqual, ir::FunctionFlags::ReadOnly);
   // ReadOnly is a promise about the run-time function that the compiler does not check. If isLess
   // ever gained an effect beyond its result, a call with an unused result could vanish together
   // with that effect.
   NORDA_RUNTIME_FUNCTION_PROXY(CisLess, &T::isLess, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CisLessOrEqual, &T::isLessOrEqual, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Ccompare, &T::compare, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CfromWkt, &T::fromWkt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfromWktMask, &T::fromWktMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfromWktKnownSafe, &T::fromWktKnownSafe, 0);
   // From here on the proxies come in threes, an input, a Raw input and an output, for the plain,
   // Binary, PGBinary and HiveBinary forms: 4 x 3 = 12. A further form would follow the same
   // pattern and add three entries to the binding list as well.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputGeography, &T::inputGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputGeographyRaw, &T::inputGeographyRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputGeography, &T::outputGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryGeography, &T::inputBinaryGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryGeographyRaw, &T::inputBinaryGeographyRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryGeography, &T::outputBinaryGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryGeography, &T::inputPGBinaryGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryGeographyRaw, &T::inputPGBinaryGeographyRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryGeography, &T::outputPGBinaryGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryGeography, &T::inputHiveBinaryGeography, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryGeographyRaw, &T::inputHiveBinaryGeographyRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryGeography, &T::outputHiveBinaryGeography, 0);
};

// The text form of a geography as a string: its cast into the string types.
struct GeographyValueForms {
   // The target is not a member of norda::GeographyRuntime, so it is written out in full instead
   // of through T, and formsBinding in the .cpp file binds it.
   NORDA_RUNTIME_FUNCTION_PROXY(CcastToText, &norda::geographyvalueforms::castToText, 0);
};

}
