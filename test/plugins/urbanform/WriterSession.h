// One writer made through the test host, with the keywords a host would set, for the writer's tests.
#pragma once

#include "TestHost.h"

#include <nlohmann/json.hpp>

#include <string>

namespace urbanform::test {

class WriterSession {
   public:
   /// A writer of this CityJSON version with every text setting given.
   explicit WriterSession(const std::string& version = "2.0");
   ~WriterSession();
   HostStatus open(const std::string& name = "out.json");
   HostStatus write(const TestFeature& feature) { return writer->write(feature); }
   /// Closes the writer and answers the written document (null when no file was written).
   nlohmann::json closeAndRead();
   /// Declares the attributes of a feature type, as the host's definitions would.
   void declare(const std::string& type, const std::vector<std::pair<std::string, std::string>>& attributes);

   Host host;
   TestLog log;
   TestKeywords keywords;
   IWriter* writer;
   std::string folder;
   std::string path;
};

/// The errors of validating a written file against the published schema of its version; empty when valid.
std::string schemaErrors(const std::string& path, const std::string& version);

/// A host geometry factory's objects, for building the features that tests write.
TestGeometry* makePoint(double x, double y, double z);
TestGeometry* makeLine(const std::vector<std::array<double, 3>>& points);
TestGeometry* makeFace(const std::vector<std::array<double, 3>>& ring, const std::string& name = "");
TestGeometry* makeComposite(GeometryKind kind, std::vector<TestGeometry*> members);
TestGeometry* makeSolid(TestGeometry* outerShell);
void setLod(TestGeometry& geometry, const std::string& lod);

}  // namespace urbanform::test
