// The start-up binding of the geography run time's proxies.
#include "cts/codegen/proxy/GeographyRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = GeographyRuntime;
// In the order of the header.
const RuntimeFunctionUnitBinding startupBinding{&P::Cconcat::binding, &P::CmakeBufferAroundGeography::binding,
   &P::CmakeBufferAroundGeographyInMeters::binding, &P::CmakeLine::binding, &P::CmakePoint::binding, &P::CgeoDistance::binding,
   &P::CautoVertexOrder::binding, &P::CinvertVertexOrder::binding, &P::CgeoDistanceInMeters::binding, &P::Caccumulate::binding,
   &P::Cmerge::binding, &P::CfinishAccumulate::binding, &P::Chash::binding, &P::CareEqual::binding, &P::CisLess::binding,
   &P::CisLessOrEqual::binding, &P::Ccompare::binding, &P::CfromWkt::binding, &P::CfromWktMask::binding, &P::CfromWktKnownSafe::binding,
   &P::CinputGeography::binding, &P::CinputGeographyRaw::binding, &P::CoutputGeography::binding, &P::CinputBinaryGeography::binding,
   &P::CinputBinaryGeographyRaw::binding, &P::CoutputBinaryGeography::binding, &P::CinputPGBinaryGeography::binding,
   &P::CinputPGBinaryGeographyRaw::binding, &P::CoutputPGBinaryGeography::binding, &P::CinputHiveBinaryGeography::binding,
   &P::CinputHiveBinaryGeographyRaw::binding, &P::CoutputHiveBinaryGeography::binding};
// The text cast has its own binding object because its proxy belongs to GeographyValueForms and
// cannot be reached through the alias P. Keeping it apart also leaves the list above a plain copy
// of GeographyRuntime's order, which makes the two easy to compare. Both objects are in one unit,
// so they are initialized in the order written, this one second. A further proxy in
// GeographyValueForms belongs in this list.
const RuntimeFunctionUnitBinding formsBinding{&GeographyValueForms::CcastToText::binding};

}

}
