// Reader -> writer -> reader: a document read, written and read again gives the same features, and the
// written file is valid under the published schema of its version.
#include "ReaderSession.h"
#include "WriterSession.h"

#include <gtest/gtest.h>

#include <regex>

namespace urbanform::test {
namespace {

using nlohmann::json;

/// A document with metadata, attributes, relations, solids with semantics, materials, a texture, a
/// geometry template and an instance of it.
json sampleDocument() {
   // One shell of four faces over the corners 0 to 7. The semantics values 0, 1, 2, 2 make the
   // first face ground, the second roof and let the last two share one wall surface. The materials
   // give the first face concrete, the second tiles and the walls none. Only the second face is
   // textured: in 0, 0, 1, 2, 3 the first number picks the texture and the other four pick a
   // texture vertex for each corner.
   json roof = {{"type", "Solid"}, {"lod", "2.2"},
      {"boundaries", {{{{0, 1, 2, 3}}, {{4, 5, 6, 7}}, {{0, 1, 5, 4}}, {{1, 2, 6, 5}}}}},
      {"semantics", {{"surfaces", json::array({{{"type", "GroundSurface"}}, {{"type", "RoofSurface"}, {"slope", 12.5}},
                                                 {{"type", "WallSurface"}}})},
                       {"values", {{0, 1, 2, 2}}}}},
      {"material", {{"colours", {{"values", {{0, 1, nullptr, nullptr}}}}}}},
      {"texture", {{"photos", {{"values", {{{{nullptr}}, {{0, 0, 1, 2, 3}}, {{nullptr}}, {{nullptr}}}}}}}}}};
   json part = {{"type", "MultiSurface"}, {"lod", "2.2"}, {"boundaries", {{{8, 9, 10}}}},
      {"semantics", {{"surfaces", json::array({{{"type", "WallSurface"}}})}, {"values", {0}}}}};
   // An instance without a lod, whose level comes from its template. The matrix doubles the
   // template's size, and vertex 11 is the anchor, which the lamp uses as well.
   json tree = {{"type", "GeometryInstance"}, {"template", 0}, {"boundaries", {11}},
      {"transformationMatrix", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}}};
   json road = {{"type", "MultiSurface"}, {"lod", "2.2"}, {"boundaries", {{{0, 1, 9}}}},
      {"semantics", {{"surfaces", json::array({{{"type", "TrafficArea"}, {"surfaceMaterial", "asphalt"}}})}, {"values", {0}}}}};
   // The link is stated from both sides, children here and parents in the part, and the two ids
   // have to agree.
   json building = {{"type", "Building"}, {"geometry", json::array({roof})}, {"children", {"b1-part"}},
      {"attributes", {{"height", 9.5}, {"storeys", 3}, {"name", "Town hall"}, {"listed", true}}}};
   json buildingPart = {{"type", "BuildingPart"}, {"geometry", json::array({part})}, {"parents", {"b1"}}};
   // Vertices are stored as integers: 12000 stands for 12000 * 0.001 + 85000 = 85012. Each of the
   // twelve is used by some geometry, which lets the round trip compare vertex counts. All stated
   // levels are 2.2, so the file has a single level and no geometry is filtered out. Only Building
   // has attributes.
   return {{"type", "CityJSON"}, {"version", "2.0"},
      {"transform", {{"scale", {0.001, 0.001, 0.001}}, {"translate", {85000, 446000, 0}}}},
      {"metadata", {{"referenceSystem", "https://www.opengis.net/def/crs/EPSG/0/7415"}}},
      {"CityObjects", {{"b1", building}, {"b1-part", buildingPart},
                         {"tree", {{"type", "SolitaryVegetationObject"}, {"geometry", json::array({tree})}}},
                         {"road", {{"type", "Road"}, {"geometry", json::array({road})}}},
                         {"lamp", {{"type", "CityFurniture"},
                                     {"geometry", json::array({{{"type", "MultiPoint"}, {"lod", "2.2"}, {"boundaries", {11}}}})}}}}},
      {"vertices", {{0, 0, 0}, {10000, 0, 0}, {10000, 8000, 0}, {0, 8000, 0}, {0, 0, 6000}, {10000, 0, 6000},
                      {10000, 8000, 6000}, {0, 8000, 6000}, {10000, 0, 3000}, {12000, 0, 0}, {12000, 0, 3000}, {5000, -5000, 0}}},
      {"geometry-templates", {{"templates", json::array({{{"type", "MultiSurface"}, {"lod", "2.2"}, {"boundaries", {{{0, 1, 2}}}}}})},
                                {"vertices-templates", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1.5}}}}},
      {"appearance", {{"materials", json::array({{{"name", "concrete"}, {"diffuseColor", {0.5, 0.5, 0.5}}, {"ambientIntensity", 0.4}},
                                                    {{"name", "tiles"}, {"diffuseColor", {0.7, 0.1, 0.1}}, {"transparency", 0.25}}})},
                        {"textures", json::array({{{"type", "PNG"}, {"image", "appearances/roof.png"}, {"wrapMode", "wrap"}}})},
                        {"vertices-texture", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}}}};
}

/// A feature outlined with its geometry, its appearances and templates resolved in the host's library.
std::string outline(const TestFeature& feature, const TestLibrary& library) {
   std::string text = feature.typeName + " crs=" + feature.coordinateSystemName;
   // Attributes are written out in the order their container gives, so two outlines are equal only
   // if names, order and rendered values all agree.
   for (const auto& [name, value] : feature.attributes) {
      TestString rendered;
      feature.text(name.c_str(), rendered);
      text += " " + name + "=" + rendered.value;
   }
   if (!feature.geometry()) return text;
   std::string geometry = describe(*feature.geometry(), 6);
   // Replaces each numbered reference by a description, since ids belong to one host's library and
   // would differ between two reads. In "x appearance=7]" the match starts at 2 and is 12 long: "x
   // " is copied, the description follows, last becomes 14 and the closing bracket is added at the
   // end. The result is built apart because the match iterators point into geometry, which must
   // not change during the loop.
   auto resolve = [&](const std::regex& pattern, auto&& describeReference) {
      std::string resolved;
      auto begin = std::sregex_iterator(geometry.begin(), geometry.end(), pattern);
      std::size_t last = 0;
      for (auto match = begin; match != std::sregex_iterator(); ++match) {
         resolved += geometry.substr(last, match->position() - last) + describeReference(std::stoul((*match)[1]));
         last = match->position() + match->length();
      }
      // Adds what follows the last match. Without a match last is still 0 and the text stays as it
      // was.
      geometry = resolved + geometry.substr(last);
   };
   // A reference the library does not hold becomes "none", so a lost appearance shows up as a
   // difference in the comparison. Of the diffuse colour only the first component is compared.
   resolve(std::regex("appearance=([0-9]+)"), [&](std::uint32_t reference) {
      auto found = library.appearances.find(reference);
      if (found == library.appearances.end()) return std::string("appearance=none");
      const TestAppearance& appearance = *found->second;
      std::string summary = "appearance=" + appearance.appearanceName.value_or("");
      if (appearance.diffuseColor) summary += ",diffuse=" + std::to_string((*appearance.diffuseColor)[0]);
      if (appearance.alphaValue) summary += ",alpha=" + std::to_string(*appearance.alphaValue);
      // Only the presence of a texture is noted, not its image path, which changes from
      // appearances to city_textures when the file is written.
      if (appearance.texture) summary += ",textured";
      return summary;
   });
   // Runs after the appearances are resolved, so an appearance id inside a template's own
   // description would stay a bare number. The sample's template has none.
   resolve(std::regex("template=([0-9]+)"), [&](std::uint32_t reference) {
      auto found = library.geometries.find(reference);
      return found == library.geometries.end() ? std::string("template=none") : "template=" + describe(*found->second, 6);
   });
   return text + " " + geometry;
}

// Resolves against the session's own library, so it gives useful texts only while that library
// still holds the appearances and templates.
std::vector<std::string> outlines(ReaderSession& session) {
   std::vector<std::string> texts;
   for (const auto& feature : session.features()) texts.push_back(outline(*feature, session.host.session.libraryStore));
   return texts;
}

TEST(UrbanformRoundTrip, ReadWrittenAndReadAgainGivesTheSameFeatures) {
   ReaderSession first;
   // The document names its image relative to itself, so the image has to lie in the folder the
   // document is written to.
   writeFile(first.folder + "/appearances/roof.png", "an image");
   json sample = sampleDocument();
   ASSERT_EQ(first.open(sample), statusSuccess);
   auto features = first.features();
   // The Metadata feature, then one per CityObject, with the vertices the file holds.
   ASSERT_EQ(features.size(), 1 + sample["CityObjects"].size());
   // Taken while the first host still owns its library. After the swap below these references
   // would resolve to "none" there.
   std::vector<std::string> expected;
   for (const auto& feature : features) expected.push_back(outline(*feature, first.host.session.libraryStore));
   // Readers share the most recent reader log: the first one goes before the next one is made.
   first.host.destroy(first.reader);

   WriterSession writer("2.0");
   writer.keywords.settings["_IMPORTANT_DIGITS"] = "3";
   // The types match the sample's values: 9.5, 3, a text and true.
   writer.declare("Building", {{"height", "real64"}, {"storeys", "int32"}, {"name", "string"}, {"listed", "logical"}});
   ASSERT_EQ(writer.open("city.json"), statusSuccess);
   // The writer's host is another process's: its library must hold what the features refer to.
   writer.host.session.libraryStore.appearances.swap(first.host.session.libraryStore.appearances);
   // Features refer to library entries by id, and swapping whole stores keeps the ids valid in the
   // writer's host.
   writer.host.session.libraryStore.textures.swap(first.host.session.libraryStore.textures);
   writer.host.session.libraryStore.rasters.swap(first.host.session.libraryStore.rasters);
   writer.host.session.libraryStore.geometries.swap(first.host.session.libraryStore.geometries);
   for (const auto& feature : features) ASSERT_EQ(writer.write(*feature), statusSuccess) << feature->typeName;
   json written = writer.closeAndRead();
   // An empty text means the file is valid. The written document is added to the failure message
   // to show what was wrong with it.
   EXPECT_EQ(schemaErrors(writer.path, "2.0"), "") << written.dump();
   EXPECT_EQ(written["CityObjects"].size(), sample["CityObjects"].size());
   // Several objects use the vertices 0, 1, 9 and 11, so the counts agree only if the writer
   // stores a shared point once.
   EXPECT_EQ(written["vertices"].size(), sample["vertices"].size());
   EXPECT_EQ(written["appearance"]["textures"][0]["image"], "city_textures/roof.png");
   EXPECT_TRUE(std::filesystem::exists(writer.folder + "/city_textures/roof.png"));
   EXPECT_EQ(written["geometry-templates"]["templates"].size(), 1u);

   ReaderSession second;
   ASSERT_EQ(second.openPath(writer.path), statusSuccess);
   std::vector<std::string> again = outlines(second);
   // The library of the first read went to the writer; resolve the first outlines there.
   std::vector<std::string> before;
   // Comparing with the outlines taken earlier shows that neither the move of the library nor the
   // writing changed the features.
   for (const auto& feature : features) before.push_back(outline(*feature, writer.host.session.libraryStore));
   EXPECT_EQ(before, expected);
   // The written metadata gains the extent; everything else reads back as it was.
   ASSERT_EQ(again.size(), before.size());
   // The extent follows from the vertices: x runs from 0 to 12000, y from -5000 to 8000 and z from
   // 0 to 6000. Scaled by 0.001 and moved by 85000 and 446000, that gives 85000 to 85012, 445995
   // to 446008 and 0 to 6. The lowest y comes from vertex 11 alone.
   EXPECT_EQ(again[0], "Metadata crs=https://www.opengis.net/def/crs/EPSG/0/7415 geographicalExtent=[85000.0,445995.0,0.0,"
                       "85012.0,446008.0,6.0] referenceSystem=https://www.opengis.net/def/crs/EPSG/0/7415");
   // Compared position by position, so the order of the CityObjects has to survive as well.
   EXPECT_EQ(std::vector<std::string>(again.begin() + 1, again.end()), std::vector<std::string>(before.begin() + 1, before.end()));
}

TEST(UrbanformRoundTrip, EveryVersionReadsBackWhatItWrote) {
   for (const char* version : {"1.0", "1.1", "2.0"}) {
      ReaderSession first;
      json sample = sampleDocument();
      // The materials and textures of the geometries index into the appearance, so they are
      // removed along with it in the loop below. No image file is needed then.
      sample.erase("appearance");
      for (auto& [id, object] : sample["CityObjects"].items())
         for (auto& geometry : object["geometry"]) {
            geometry.erase("material");
            geometry.erase("texture");
            // CityJSON 1.0 has lod as a number, later versions as text. The check for the key
            // matters because the tree's instance has none, and assigning would add one.
            if (std::string(version) == "1.0" && geometry.contains("lod")) geometry["lod"] = 2.2;
         }
      // The template's level lies outside the CityObjects, so the loop above does not reach it.
      // The reference system takes the URN form for this version.
      if (std::string(version) == "1.0") {
         sample["geometry-templates"]["templates"][0]["lod"] = 2.2;
         sample["metadata"]["referenceSystem"] = "urn:ogc:def:crs:EPSG::7415";
      }
      sample["version"] = version;
      ASSERT_EQ(first.open(sample), statusSuccess);
      auto features = first.features();
      // The features stay usable after their reader is gone. It has to go before the second reader
      // is made, because readers share the most recent log.
      first.host.destroy(first.reader);
      WriterSession writer(version);
      writer.keywords.settings["_IMPORTANT_DIGITS"] = "3";
      writer.declare("Building", {{"height", "real64"}, {"storeys", "int32"}, {"name", "string"}, {"listed", "logical"}});
      ASSERT_EQ(writer.open(), statusSuccess);
      // Without appearances the features refer only to the template, so this one store is enough.
      writer.host.session.libraryStore.geometries.swap(first.host.session.libraryStore.geometries);
      for (const auto& feature : features) ASSERT_EQ(writer.write(*feature), statusSuccess);
      // The returned document is not needed, but the file must be closed before it is validated
      // and read again.
      writer.closeAndRead();
      EXPECT_EQ(schemaErrors(writer.path, version), "") << version;
      ReaderSession second;
      ASSERT_EQ(second.openPath(writer.path), statusSuccess);
      std::vector<std::string> before;
      // The template now lies in the writer's library, so the first features are resolved there
      // and the second ones in their own session.
      for (const auto& feature : features) before.push_back(outline(*feature, writer.host.session.libraryStore));
      std::vector<std::string> again = outlines(second);
      // The written metadata gains the extent; the CityObjects read back as they were.
      ASSERT_EQ(again.size(), before.size()) << version;
      // The size check above makes the step past the Metadata feature valid for both lists.
      EXPECT_EQ(std::vector<std::string>(again.begin() + 1, again.end()), std::vector<std::string>(before.begin() + 1, before.end()))
         << version;
   }
}

}  // namespace
}  // namespace urbanform::test
