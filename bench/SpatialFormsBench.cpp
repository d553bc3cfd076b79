// Speed of geography values' forms: well-known text read and written, the compressed and simple serialized forms
// written and read (and a stored line's coordinates decoded on iteration), and the geodesic between two stored
// points as geo_distance computes it, in values per second.
#include "spatial/Spatial.hpp"
#include "spatial/SpatialSerializer.hpp"
#include "spatial/WKTSpatialConverter.hpp"

#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>

#include <string>

namespace {

// Well-known text puts longitude before latitude, so 2.3522 is the longitude and 48.8566 the
// latitude.
const std::string pointText = "POINT(2.3522 48.8566)";
// A ten-degree square with a two-degree hole. Both rings repeat their first vertex to close, and
// the hole runs in the opposite direction to the outer ring, so the text holds ten vertices for
// two four-cornered rings.
const std::string polygonText = "POLYGON((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 2 4, 4 4, 4 2, 2 2))";

std::string lineText(int vertices) {
   std::string text = "LINESTRING(";
   for (int i = 0; i < vertices; ++i) text += (i ? "," : "") + std::to_string(i * 0.001) + " " + std::to_string(45 + i * 0.0005);
   return text + ")";
}

// Used for set-up: the writing and stored-form benchmarks call it before their timed loops, so
// parsing is not part of their figures.
std::shared_ptr<const Spatial> parsed(const std::string& text) { return WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr); }

void readText(benchmark::State& state, const std::string& text) {
   // The parsed value is a temporary that dies within the turn, so its release is timed together
   // with the parse.
   for (auto _ : state) benchmark::DoNotOptimize(WKTSpatialConverter::FromWKT(text.data(), text.size(), nullptr));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void writeText(benchmark::State& state, const std::string& text) {
   auto value = parsed(text);
   for (auto _ : state) benchmark::DoNotOptimize(WKTSpatialConverter::ToWKT(*value, nullptr));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void writeCompressed(benchmark::State& state, const std::string& text) {
   auto value = parsed(text);
   // Each turn serializes the same parsed value anew; the release of the resulting bytes is timed
   // too.
   for (auto _ : state) benchmark::DoNotOptimize(SpatialSerializer::SerializationOf(value, nullptr));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void writeSimple(benchmark::State& state, const std::string& text) {
   auto value = parsed(text);
   for (auto _ : state) benchmark::DoNotOptimize(SpatialSerializer::SimpleSerializationOf(value, nullptr));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Shared loop of both stored forms: the bytes decide which form Deserialize meets. The reference
// may bind to a caller's temporary, which lives until this call returns.
void readStored(benchmark::State& state, const std::shared_ptr<const SpatialByteVector>& bytes) {
   for (auto _ : state) benchmark::DoNotOptimize(SpatialSerializer::Deserialize(bytes->data(), bytes->size(), nullptr));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// Parsing and serializing run while the argument is evaluated, before readStored enters its timed
// loop.
void readCompressed(benchmark::State& state, const std::string& text) { readStored(state, SpatialSerializer::SerializationOf(parsed(text), nullptr)); }
void readSimple(benchmark::State& state, const std::string& text) { readStored(state, SpatialSerializer::SimpleSerializationOf(parsed(text), nullptr)); }

// Reading a stored line and visiting every coordinate, which decodes its run.
void readAndIterateLine(benchmark::State& state) {
   // The benchmark's argument is the vertex count, 16 or 1024 as registered below.
   auto bytes = SpatialSerializer::SerializationOf(parsed(lineText(static_cast<int>(state.range(0)))), nullptr);
   for (auto _ : state) {
      auto value = SpatialSerializer::Deserialize(bytes->data(), bytes->size(), nullptr);
      double sum = 0;
      // Adding up the latitudes gives every visited coordinate a use, and the sum is then kept
      // from being optimised away.
      for (const auto& c : value->AsGeography().AsLineString().GetPrimitive().GetCoordinates()) sum += c.GetLatitude().Get();
      benchmark::DoNotOptimize(sum);
   }
   // An item is a whole line, not a coordinate: the run with 1024 vertices visits 64 times as many
   // coordinates per item as the one with 16.
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Two stored points decoded and the inverse geodesic solved on WGS84, the work of one geo_distance call.
void storedPointsDistance(benchmark::State& state) {
   auto paris = SpatialSerializer::SerializationOf(parsed("POINT(2.3522 48.8566)"), nullptr);
   auto london = SpatialSerializer::SerializationOf(parsed("POINT(-0.1278 51.5074)"), nullptr);
   // The ellipsoid object is fetched once before the loop, so its construction is not timed.
   const auto& geodesic = GeographicLib::Geodesic::WGS84();
   for (auto _ : state) {
      auto a = SpatialSerializer::Deserialize(paris->data(), paris->size(), nullptr);
      auto b = SpatialSerializer::Deserialize(london->data(), london->size(), nullptr);
      const auto& p = a->AsGeography().AsPoint().GetPrimitive();
      const auto& q = b->AsGeography().AsPoint().GetPrimitive();
      double meters;
      // Inverse expects degrees, latitude before longitude, the reverse of the order in the text.
      // It writes the distance in metres to its last argument, roughly 344,000 for these two
      // points.
      geodesic.Inverse(DegreesLatitude(p.GetLatitude()).Get(), DegreesLongitude(p.GetLongitude()).Get(), DegreesLatitude(q.GetLatitude()).Get(),
                       DegreesLongitude(q.GetLongitude()).Get(), meters);
      benchmark::DoNotOptimize(meters);
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The second macro argument only names the case, giving "readText/point"; the third is the text
// passed to the function.
BENCHMARK_CAPTURE(readText, point, pointText);
BENCHMARK_CAPTURE(readText, polygon, polygonText);
BENCHMARK_CAPTURE(writeText, point, pointText);
BENCHMARK_CAPTURE(writeText, polygon, polygonText);
BENCHMARK_CAPTURE(writeCompressed, point, pointText);
BENCHMARK_CAPTURE(writeCompressed, polygon, polygonText);
BENCHMARK_CAPTURE(writeSimple, polygon, polygonText);
BENCHMARK_CAPTURE(readCompressed, point, pointText);
BENCHMARK_CAPTURE(readCompressed, polygon, polygonText);
BENCHMARK_CAPTURE(readSimple, polygon, polygonText);
BENCHMARK(readAndIterateLine)->Arg(16)->Arg(1024);
BENCHMARK(storedPointsDistance);

}
