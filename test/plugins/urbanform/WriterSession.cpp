/*
 * Drives one writer through the test host and builds the geometries that tests feed to it. The
 * constructor fills the keywords, which a test may still change or extend through declare before
 * open. closeAndRead then reads back the file that open named, and schemaErrors hands such a path
 * to an external validator. The make functions return raw pointers whose ownership passes to the
 * parent geometry or feature they are put in.
 */
#include "WriterSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace urbanform::test {

// The writer is made while the keywords are still empty, so the settings assigned below count just
// for what it reads later. The folder is named after the running test, so a session can be made
// only inside one.
WriterSession::WriterSession(const std::string& version)
    : writer(host.createWriter(log, keywords)),
      folder(freshFolder(std::string("writer-") + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
   keywords.settings = {{"_USE_COMPRESSION", "No"}, {"_IMPORTANT_DIGITS", "9"}, {"_INDENT_CHARACTERS", "Spaces"},
      {"_PRETTY_PRINT", "No"}, {"_REMOVE_DUPLICATES", "Yes"}, {"_CITYJSON_VERSION", version},
      {"_TEXTURE_OUTPUT_FORMAT", "Auto"}};
}

WriterSession::~WriterSession() { host.destroy(writer); }

HostStatus WriterSession::open(const std::string& name) {
   path = folder + "/" + name;
   TestStringList parameters;
   return writer->open(path.c_str(), parameters);
}

// A failed close is reported with the logged messages but does not stop the test. Text that is not
// JSON makes the parse throw.
nlohmann::json WriterSession::closeAndRead() {
   HostStatus status = writer->close();
   EXPECT_EQ(status, statusSuccess);
   if (status != statusSuccess)
      for (const auto& message : log.messages) ADD_FAILURE() << "logged: " << message.text;
   std::ifstream file(path);
   if (!file.is_open()) return nullptr;
   return nlohmann::json::parse(file);
}

void WriterSession::declare(const std::string& type, const std::vector<std::pair<std::string, std::string>>& attributes) {
   // The list is flat: Building with height as real64 appends Building, height, real64. The type
   // names go into definitionNames as well, which stays unset until the first call.
   std::vector<std::string>& values = keywords.keywordValues["CITYJSON_2_DEF"];
   values.push_back(type);
   for (const auto& [name, declared] : attributes) {
      values.push_back(name);
      values.push_back(declared);
   }
   if (!keywords.definitionNames) keywords.definitionNames.emplace();
   keywords.definitionNames->push_back(type);
}

std::string schemaErrors(const std::string& path, const std::string& version) {
   std::string command = std::string(DEBIAN_PYTHON) + " " + URBANFORM_TEST_SOURCES + "/validate_cityjson.py " +
      URBANFORM_TEST_DATA + "/host/plugins/urbanform/" + version + "/schemas/cityjson.min.schema.json " + path + " 2>&1";
   std::FILE* pipe = ::popen(command.c_str(), "r");
   if (!pipe) return "the validator could not be started";
   std::string output;
   char buffer[512];
   while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
   int status = ::pclose(pipe);
   // The exit status decides, so output of a successful run is dropped and a silent failure still
   // gives a text.
   return status == 0 ? "" : output.empty() ? "the validator failed" : output;
}

TestGeometry* makePoint(double x, double y, double z) {
   auto* point = new TestGeometry(GeometryKind::point);
   point->coordinates = {x, y, z};
   return point;
}

TestGeometry* makeLine(const std::vector<std::array<double, 3>>& points) {
   auto* line = new TestGeometry(GeometryKind::line);
   for (const auto& p : points) line->parts.emplace_back(makePoint(p[0], p[1], p[2]));
   return line;
}

TestGeometry* makeFace(const std::vector<std::array<double, 3>>& ring, const std::string& name) {
   auto* polygon = new TestGeometry(GeometryKind::polygon);
   polygon->outer.reset(makeLine(ring));
   auto* face = new TestGeometry(GeometryKind::face);
   face->outer.reset(polygon);
   if (!name.empty()) face->geometryName = name;
   return face;
}

TestGeometry* makeComposite(GeometryKind kind, std::vector<TestGeometry*> members) {
   auto* composite = new TestGeometry(kind);
   for (TestGeometry* member : members) composite->parts.emplace_back(member);
   return composite;
}

TestGeometry* makeSolid(TestGeometry* outerShell) {
   auto* solid = new TestGeometry(GeometryKind::solid);
   solid->outer.reset(outerShell);
   return solid;
}

void setLod(TestGeometry& geometry, const std::string& lod) { geometry.traits["cityjson_lod"] = lod; }

}  // namespace urbanform::test
