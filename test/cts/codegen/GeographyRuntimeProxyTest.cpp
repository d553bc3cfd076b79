// Tests of the proxies of the geography run time: each called from generated code (VM and machine code) with
// valid, refused, empty and NULL-marker values, against its function called directly.
#include "cts/codegen/proxy/GeographyRuntimeProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/Type.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::GeographyRuntime;
using G = norda::GeographyRuntime;
using test::viewOf;

// Builds geography values by calling the run time directly, then pairs proxies with the functions
// they stand for and with rows of operands. Adding a pair checks the bound address at once and
// emits a function that makes the call; the rows wait until forEachBackend has compiled the
// emitted functions. Each row then runs twice per backend, directly and through generated code,
// and the two outcomes must match. No expected answers are written down, so the direct call
// decides what is right. Strings and values that the rows refer to must therefore live until the
// last line.
TEST(GeographyRuntimeProxyTest, GeneratedCallsAnswerAsTheFunctions) {
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type geography(TypeTag::Geography, false);
   // Named strings, because viewOf copies nothing and the rows are read long after they are built.
   // The clockwise ring visits the same four corners as the polygon in the opposite order, which
   // gives the vertex order and equality rows something to tell apart.
   const std::string pointText = "POINT(1 2)", otherText = "POINT(-74 40.7)", lineText = "LINESTRING(0 0,1 1)",
                     polygonText = "POLYGON((0 0,1 0,1 1,0 1,0 0))", clockwiseText = "POLYGON((0 0,0 1,1 1,1 0,0 0))", badText = "POINT(1",
                     meter = "meter", mile = "MILES", parsec = "parsec";
   // The variable empty is a default-constructed string and marker is the NULL marker; they are
   // separate operands, and a result that is the marker is reported differently from a string
   // without characters.
   const RuntimeString point = G::fromWkt(allocator, viewOf(pointText), false), other = G::fromWkt(allocator, viewOf(otherText), false),
                       line = G::fromWkt(allocator, viewOf(lineText), false), polygon = G::fromWkt(allocator, viewOf(polygonText), false),
                       clockwise = G::fromWkt(allocator, viewOf(clockwiseText), false), empty, marker = RuntimeString::nullMarker();
   const double nan = std::numeric_limits<double>::quiet_NaN();
   // A named object rather than a literal, so that its address stays good while the rows run.
   bool invalid = false;

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // The row types come from the function's own signature, so literals and views convert to the
   // declared parameters. A row whose direct call raises an error passes only if the generated
   // call raises one with the same state and message.
   checks.add<P::CfromWkt>(&G::fromWkt, {{allocator, viewOf(pointText), false}, {allocator, viewOf(lineText), true}, {allocator, viewOf(badText), false}});
   checks.add<P::CfromWktMask>(&G::fromWktMask, {{allocator, viewOf(badText), false, invalid}, {allocator, viewOf(polygonText), false, invalid}});
   checks.add<P::CfromWktKnownSafe>(&G::fromWktKnownSafe, {{allocator, viewOf(polygonText), false}});
   // Latitude first; beyond a pole or NaN gives the null marker.
   checks.add<P::CmakePoint>(&G::makePoint, {{allocator, 2.0, 1.0, false}, {allocator, 40.7, -74.0, true}, {allocator, 90.5, 0.0, false}, {allocator, nan, 0.0, false}});
   checks.add<P::CmakeLine>(&G::makeLine, {{allocator, point, other, false}, {allocator, point, polygon, false}, {allocator, empty, point, false}});
   checks.add<P::Cconcat>(&G::concat, {{allocator, point, other, false}, {allocator, point, line, true}, {allocator, empty, polygon, false}});
   // Results other than strings are compared by their bytes, not with ==, so a distance must agree
   // to the last bit and a NaN matches a NaN with the same bits.
   checks.add<P::CgeoDistanceInMeters>(&G::geoDistanceInMeters, {{allocator, point, other}, {allocator, point, point}, {allocator, line, point}});
   checks.add<P::CgeoDistance>(&G::geoDistance, {{allocator, point, other, viewOf(meter)}, {allocator, point, other, viewOf(mile)},
                                                 {allocator, point, other, viewOf(parsec)}});
   checks.add<P::CmakeBufferAroundGeographyInMeters>(&G::makeBufferAroundGeographyInMeters,
      {{allocator, point, 10.0, false}, {allocator, point, -1.0, false}, {allocator, line, 1.0, false}, {allocator, point, nan, false}});
   checks.add<P::CmakeBufferAroundGeography>(&G::makeBufferAroundGeography,
      {{allocator, point, 1.0, viewOf(mile), false}, {allocator, point, 1.0, viewOf(parsec), false}});
   checks.add<P::CautoVertexOrder>(&G::autoVertexOrder, {{allocator, polygon, false}, {allocator, clockwise, true}, {allocator, point, false}});
   checks.add<P::CinvertVertexOrder>(&G::invertVertexOrder, {{allocator, polygon, false}, {allocator, clockwise, false}, {allocator, point, false}});
   checks.add<P::Chash>(&G::hash, {{point}, {polygon}, {empty}});
   checks.add<P::CareEqual>(&G::areEqual, {{point, point}, {point, other}, {polygon, clockwise}, {empty, empty}});
   checks.add<P::CisLess>(&G::isLess, {{point, other}, {other, point}, {point, point}, {empty, point}});
   checks.add<P::CisLessOrEqual>(&G::isLessOrEqual, {{point, other}, {other, point}, {point, point}});
   checks.add<P::Ccompare>(&G::compare, {{point, other}, {other, point}, {point, point}, {polygon, clockwise}});
   checks.add<P::CinputGeography>(&G::inputGeography, {{allocator, geography, viewOf(pointText)}, {allocator, geography, viewOf(badText)}});
   // The raw form takes a pointer and a length, so a row can pass part of a text: length 3 of
   // badText presents just "POI".
   checks.add<P::CinputGeographyRaw>(&G::inputGeographyRaw,
      {{allocator, geography, lineText.data(), static_cast<unsigned>(lineText.size())}, {allocator, geography, badText.data(), 3}});
   // The engine's binary form is the serialized value; PostgreSQL's and the Hive form have none.
   checks.add<P::CinputBinaryGeography>(&G::inputBinaryGeography, {{allocator, geography, polygon}, {allocator, geography, viewOf(badText)}});
   // Passes the bytes of the value line as pointer and length, where the string form above takes a
   // whole RuntimeString.
   checks.add<P::CinputBinaryGeographyRaw>(&G::inputBinaryGeographyRaw, {{allocator, geography, line.data(), line.length()}});
   checks.add<P::CinputPGBinaryGeography>(&G::inputPGBinaryGeography, {{allocator, geography, point}});
   checks.add<P::CinputPGBinaryGeographyRaw>(&G::inputPGBinaryGeographyRaw, {{allocator, geography, point.data(), point.length()}});
   checks.add<P::CinputHiveBinaryGeography>(&G::inputHiveBinaryGeography, {{allocator, geography, point}});
   checks.add<P::CinputHiveBinaryGeographyRaw>(&G::inputHiveBinaryGeographyRaw, {{allocator, geography, point.data(), point.length()}});
   checks.add<P::CoutputPGBinaryGeography>(&G::outputPGBinaryGeography, {{allocator, nullptr, nullptr, geography, point}});
   checks.add<P::CoutputHiveBinaryGeography>(&G::outputHiveBinaryGeography, {{allocator, nullptr, nullptr, geography, point}});
   // Written through a sink and kept in accumulator records: bound and declared here, run by the SQL tests.
   checks.add<P::CoutputGeography>(&G::outputGeography, {});
   // With no rows, add still checks the bound address and emits the call, which both backends must
   // then compile; only the comparison is left out.
   checks.add<P::CoutputBinaryGeography>(&G::outputBinaryGeography, {});
   checks.add<P::Caccumulate>(&G::accumulate, {});
   checks.add<P::Cmerge>(&G::merge, {});
   checks.add<P::CfinishAccumulate>(&G::finishAccumulate, {});
   checks.add<proxy::GeographyValueForms::CcastToText>(&norda::geographyvalueforms::castToText,
      {{allocator, geography, point}, {allocator, geography, polygon}, {allocator, geography, empty}, {allocator, geography, marker}});
   // Must come after the last add, since it compiles the functions defined up to this point. The
   // same rows serve both backends.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
