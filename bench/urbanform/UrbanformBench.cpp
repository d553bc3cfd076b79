// CityJSON read and write throughput in MB/s on a generated document of about 60 MB: every
// building a cube of six faces with semantic surfaces and a few attributes.
#include "TestHost.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace {

using namespace urbanform::test;
using nlohmann::json;

// Generates one CityJSON city and measures how fast a reader and a writer obtained from the host
// process it. Both benchmarks go through sampleFile, which creates the document on first use, and
// readFeatures, which loads it into memory. The read benchmark repeats that load, while the write
// benchmark does it once and then writes the same features again and again. A failed open, write
// or close aborts the program, so no throughput is reported for broken work.
constexpr int buildingCount = 120000;

// The initializer of the static runs once per process, so later calls return the path of the same
// file.
const std::string& sampleFile() {
   static const std::string path = [] {
      std::string folder = freshFolder("urbanform-bench");
      json objects = json::object();
      json vertices = json::array();
      for (int b = 0; b < buildingCount; ++b) {
         // Buildings stand in rows of 1000: number 1234 gets x = 234 * 20000 = 4680000 and y =
         // 20000. Its vertices begin at index 1234 * 8 = 9872.
         int x = (b % 1000) * 20000, y = (b / 1000) * 20000, first = static_cast<int>(vertices.size());
         // The bits of the corner number choose the x, y and z offsets: corner 5 is binary 101, so
         // it lies at x + 10000, y and height 6000.
         for (int corner = 0; corner < 8; ++corner)
            vertices.push_back({x + (corner & 1) * 10000, y + ((corner >> 1) & 1) * 8000, (corner >> 2) * 6000});
         // Turns corner numbers into a face with a single ring of document-wide vertex indices:
         // for building 1, corners 0, 2, 3, 1 become [[8, 10, 11, 9]].
         auto f = [first](std::initializer_list<int> corners) {
            json ring = json::array();
            for (int corner : corners) ring.push_back(first + corner);
            return json::array({ring});
         };
         // The semantic values follow the order of the faces: the first is the ground, the second
         // the roof and the other four are walls, so reordering the faces means reordering the
         // values.
         json solid = {{"type", "Solid"}, {"lod", "2.2"},
            {"boundaries", json::array({json::array({f({0, 2, 3, 1}), f({4, 5, 7, 6}), f({0, 1, 5, 4}), f({1, 3, 7, 5}),
                                                       f({3, 2, 6, 7}), f({2, 0, 4, 6})})})},
            {"semantics", {{"surfaces", json::array({{{"type", "GroundSurface"}}, {{"type", "RoofSurface"}}, {{"type", "WallSurface"}}})},
                             {"values", {{0, 1, 2, 2, 2, 2}}}}}};
         objects["building-" + std::to_string(b)] = {{"type", "Building"}, {"geometry", json::array({solid})},
            {"attributes", {{"height", 6.0}, {"storeys", 2}, {"name", "Building number " + std::to_string(b)}}}};
      }
      // The scale turns the integer vertices into coordinates: a height of 6000 becomes 6, which
      // agrees with the height attribute.
      json document = {{"type", "CityJSON"}, {"version", "2.0"}, {"CityObjects", std::move(objects)},
         {"vertices", std::move(vertices)}, {"transform", {{"scale", {0.001, 0.001, 0.001}}, {"translate", {0, 0, 0}}}},
         {"metadata", {{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/7415"}}}};
      std::string file = folder + "/city.json";
      // The temporary stream closes at the end of this statement, so the file is complete before
      // its path is handed out.
      std::ofstream(file) << document.dump();
      return file;
   }();
   return path;
}

std::vector<std::unique_ptr<TestFeature>> readFeatures(Host& host) {
   TestLog log;
   TestKeywords keywords;
   IReader* reader = host.createReader(log, keywords);
   TestStringList parameters;
   if (reader->open(sampleFile().c_str(), parameters) != statusSuccess) std::abort();
   auto features = readAll(*reader);
   host.destroy(reader);
   return features;
}

void readCityJSON(benchmark::State& state) {
   Host host;
   for (auto _ : state) benchmark::DoNotOptimize(readFeatures(host));
   state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(sampleFile())));
}

void writeCityJSON(benchmark::State& state) {
   Host host;
   // Read before the loop so that the timed part covers writing and not parsing.
   auto features = readFeatures(host);
   std::string output = std::filesystem::path(sampleFile()).parent_path() / "written.json";
   for (auto _ : state) {
      TestLog log;
      TestKeywords keywords;
      keywords.settings = {{"_USE_COMPRESSION", "Yes"}, {"_IMPORTANT_DIGITS", "3"}, {"_INDENT_CHARACTERS", "Spaces"},
         {"_PRETTY_PRINT", "No"}, {"_REMOVE_DUPLICATES", "Yes"}, {"_CITYJSON_VERSION", "2.0"}, {"_TEXTURE_OUTPUT_FORMAT", "Auto"}};
      // After the type name come pairs of attribute name and type, matching the three attributes
      // that sampleFile gives each building.
      keywords.keywordValues["CITYJSON_2_DEF"] = {"Building", "height", "real64", "storeys", "int32", "name", "string"};
      keywords.definitionNames = std::vector<std::string>{"Building"};
      IWriter* writer = host.createWriter(log, keywords);
      TestStringList parameters;
      if (writer->open(output.c_str(), parameters) != statusSuccess) std::abort();
      for (const auto& feature : features)
         if (writer->write(*feature) != statusSuccess) std::abort();
      if (writer->close() != statusSuccess) std::abort();
      host.destroy(writer);
   }
   // Counts the size of the last written file for each iteration, since the iterations overwrite
   // the same path with the same features.
   state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(output)));
}

// A fixed count replaces the library's own search for a suitable number of iterations.
BENCHMARK(readCityJSON)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(writeCityJSON)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
