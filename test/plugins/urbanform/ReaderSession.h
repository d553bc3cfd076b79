// One reader made through the test host, with its log and keywords, for the reader's tests.
#pragma once

#include "TestHost.h"

#include <nlohmann/json.hpp>

#include <string>

namespace urbanform::test {

class ReaderSession {
   public:
   ReaderSession();
   ~ReaderSession();
   /// Writes the document into the test's folder as name and opens the reader on it.
   HostStatus open(const nlohmann::json& document, const std::string& name = "city.json");
   HostStatus openText(const std::string& text, const std::string& name = "city.json");
   HostStatus openPath(const std::string& path, const std::vector<std::string>& parameters = {"CITYJSON"});
   /// The single feature after the Metadata feature (or the first one), read to the end.
   std::vector<std::unique_ptr<TestFeature>> features();

   Host host;
   TestLog log;
   TestKeywords keywords;
   IReader* reader;
   std::string folder;
};

/// A CityJSON document with the given CityObjects and vertices and nothing else.
nlohmann::json cityDocument(const nlohmann::json& cityObjects, const nlohmann::json& vertices = nlohmann::json::array());

/// A CityObject of a type with the given geometries.
nlohmann::json cityObject(const std::string& type, const nlohmann::json& geometries = nlohmann::json::array());

}  // namespace urbanform::test
