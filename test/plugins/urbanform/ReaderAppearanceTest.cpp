// Materials, textures, texture images and texture coordinates read at open and carried to faces.
#include "ReaderSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {
namespace {

using nlohmann::json;
using Color = TestAppearance::Color;

// The four vertices are the corners of a unit square, enough for faces with three or four points.
// The CityObjects stay empty by default because materials and textures are already registered at
// open, without reading a feature.
json withAppearance(const json& appearance, const json& cityObjects = json::object()) {
   json document = cityDocument(cityObjects, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
   document["appearance"] = appearance;
   return document;
}

TEST(UrbanformReaderAppearance, MaterialsBecomeAppearances) {
   ReaderSession session;
   ASSERT_EQ(session.open(withAppearance({{"materials",
                json::array({{{"name", "brick"}, {"ambientIntensity", 0.5}, {"diffuseColor", {0.2, 0.4, 0.6}},
                                {"transparency", 0.25}, {"shininess", 0.2}, {"specularColor", {1, 1, 1}}},
                   {{"ambientIntensity", 0.8}}, {{"diffuseColor", {0.1, 0.1, 0.1}}, {"ambientIntensity", nullptr}},
                   nullptr})}})),
      statusSuccess);
   const auto& appearances = session.host.session.libraryStore.appearances;
   ASSERT_EQ(appearances.size(), 4u);
   // The entries are walked in ascending order of their library reference, which here is the order
   // of the materials in the document.
   auto entry = appearances.begin();
   const TestAppearance& brick = *entry->second;
   EXPECT_EQ(brick.appearanceName, "brick");
   EXPECT_EQ(brick.diffuseColor, (Color{0.2, 0.4, 0.6}));
   // Ambient is the diffuse colour times the intensity: 0.5 times (0.2, 0.4, 0.6) gives (0.1, 0.2,
   // 0.3).
   EXPECT_EQ(brick.ambientColor, (Color{0.1, 0.2, 0.3}));
   // Transparency is turned into opacity: 1 - 0.25 = 0.75.
   EXPECT_EQ(brick.alphaValue, 0.75);
   EXPECT_EQ(brick.shininessValue, 0.2);
   EXPECT_EQ(brick.specularColor, (Color{1, 1, 1}));
   const TestAppearance& noDiffuse = *(++entry)->second;
   EXPECT_FALSE(noDiffuse.diffuseColor);
   // Without a diffuse colour a grey of 0.5 is assumed for this product only: 0.8 times 0.5 gives
   // 0.4, while the diffuse colour itself stays unset.
   EXPECT_EQ(noDiffuse.ambientColor, (Color{0.4, 0.4, 0.4}));
   const TestAppearance& diffuseOnly = *(++entry)->second;
   EXPECT_EQ(diffuseOnly.diffuseColor, (Color{0.1, 0.1, 0.1}));
   // A null intensity counts as absent, so no ambient colour is derived although a diffuse colour
   // is there.
   EXPECT_FALSE(diffuseOnly.ambientColor);
   const TestAppearance& empty = *(++entry)->second;
   // The null entry still gets an appearance, with nothing set, so the library holds as many
   // appearances as the array has entries.
   EXPECT_FALSE(empty.appearanceName || empty.diffuseColor || empty.alphaValue);
   // Logged once, since only the second material has an intensity but no diffuse colour.
   EXPECT_EQ(session.log.count(severityWarning, "A material with Ambient Intensity found, but without Diffuse Color.  "
                                                "Assuming (.5,.5,.5) for calculating Ambient Color."),
      1u);
}

TEST(UrbanformReaderAppearance, TexturesLoadImagesFromTheDatasetsFolder) {
   ReaderSession session;
   // The content is not a real image. What matters is that the files exist at these paths, one of
   // them in a subfolder.
   writeFile(session.folder + "/appearances/roof.day.png", "image");
   writeFile(session.folder + "/wall.jpg", "image");
   ASSERT_EQ(session.open(withAppearance({{"textures",
                json::array({{{"type", "PNG"}, {"image", "appearances/roof.day.png"}, {"wrapMode", "none"},
                                {"borderColor", {1, 0, 0, 1}}},
                   {{"type", "JPG"}, {"image", "wall.jpg"}, {"wrapMode", "Wrap"}},
                   {{"type", "png"}, {"image", "wall.jpg"}}})}})),
      statusSuccess);
   const auto& reads = session.host.session.imageReads;
   ASSERT_EQ(reads.size(), 3u);
   EXPECT_EQ(reads[0], std::make_pair(std::string("PNGRASTER"), session.folder + "/appearances/roof.day.png"));
   EXPECT_EQ(reads[1], std::make_pair(std::string("JPEG"), session.folder + "/wall.jpg"));
   // The format follows the exact spelling of the type: lower-case "png" is not recognised, and
   // the .jpg ending of the file is not consulted instead.
   EXPECT_EQ(reads[2].first, "GENERIC");
   const auto& library = session.host.session.libraryStore;
   // Two textures name wall.jpg and it is loaded for each of them; rasters are not shared between
   // textures.
   EXPECT_EQ(library.rasters.size(), 3u);
   ASSERT_EQ(library.textures.size(), 3u);
   const TestTexture& roof = *library.textures.begin()->second;
   EXPECT_EQ(roof.wrap, 32);
   // The border colour has four components in the document, and the fourth is dropped.
   EXPECT_EQ(roof.border, (std::array<double, 3>{1, 0, 0}));
   EXPECT_TRUE(roof.raster);
   // "Wrap" in this spelling sets no wrap mode, and the texture is registered all the same.
   EXPECT_FALSE(std::next(library.textures.begin())->second->wrap);
   std::vector<std::string> names;
   for (const auto& [reference, appearance] : library.appearances) names.push_back(appearance->appearanceName.value_or(""));
   // The appearance is named after the file without its folder and without the last extension
   // only, so roof.day.png becomes roof.day.
   EXPECT_EQ(names, (std::vector<std::string>{"roof.day", "wall", "wall"}));
   EXPECT_EQ(session.host.session.live.formatReaders, 0);
   // One true and false pair per image: the mode is switched back after an image before the next
   // one is read.
   EXPECT_EQ(session.log.modeChanges, (std::vector<bool>{true, false, true, false, true, false}));
}

// A web address never becomes a file path. Its whole text turns into the appearance name, whereas
// a local file loses its folder and extension there.
TEST(UrbanformReaderAppearance, RemoteImagesAreNeverFetchedAndKeptAsText) {
   ReaderSession session;
   ASSERT_EQ(session.open(withAppearance({{"textures", json::array({{{"type", "PNG"}, {"image", "https://example.org/roof.png"}}})}})),
      statusSuccess);
   EXPECT_TRUE(session.host.session.imageReads.empty());
   const auto& library = session.host.session.libraryStore;
   EXPECT_TRUE(library.rasters.empty());
   ASSERT_EQ(library.appearances.size(), 1u);
   EXPECT_EQ(library.appearances.begin()->second->appearanceName, "https://example.org/roof.png");
}

TEST(UrbanformReaderAppearance, ImagesOutsideTheDatasetsFolderAreRefused) {
   ReaderSession session;
   // This file really exists outside the dataset's folder, so the reader cannot pass by merely
   // failing to find it.
   writeFile(session.folder + "/../outside.png", "image");
   // Covers a relative path upwards, an absolute path and one that first enters a subfolder. The
   // last resolves to ../outside.png, which a look at the leading characters alone would miss.
   ASSERT_EQ(session.open(withAppearance({{"textures", json::array({{{"image", "../outside.png"}}, {{"image", "/etc/passwd"}},
                                                          {{"image", "a/../../outside.png"}}})}})),
      statusSuccess);
   EXPECT_TRUE(session.host.session.imageReads.empty());
   for (const char* image : {"../outside.png", "/etc/passwd", "a/../../outside.png"})
      EXPECT_EQ(session.log.count(severityWarning, std::string("CityJSON Reader: The texture file '") + image +
                                     "' lies outside the folder of the dataset and is not read."),
         1u);
   // Only the image is refused. The three textures remain registered, as they do for images that
   // are missing.
   EXPECT_EQ(session.host.session.libraryStore.textures.size(), 3u);
}

TEST(UrbanformReaderAppearance, MissingImagesAreReportedTenTimesAtMost) {
   ReaderSession session;
   json textures = json::array();
   // Twelve missing images are two more than the limit, so the last two go unreported.
   for (int i = 0; i < 12; ++i) textures.push_back({{"image", "missing" + std::to_string(i) + ".png"}});
   ASSERT_EQ(session.open(withAppearance({{"textures", textures}})), statusSuccess);
   std::size_t warnings = 0;
   // Counts by the common beginning, because the file name differs per message. The warning for
   // images outside the folder begins alike, but none of these names leads there.
   for (const auto& message : session.log.messages)
      if (message.text.rfind("CityJSON Reader: The texture file '", 0) == 0) ++warnings;
   EXPECT_EQ(warnings, 10u);
   EXPECT_TRUE(session.log.contains("CityJSON Reader: The texture file '" + session.folder +
      "/missing0.png' cannot be located.  Please ensure the file exists and is accessible."));
   EXPECT_EQ(session.host.session.libraryStore.textures.size(), 12u);
}

// Both counts are exact: one open logs the texture message twice and the material message once.
TEST(UrbanformReaderAppearance, ADocumentWithoutAppearanceSaysSo) {
   ReaderSession session;
   ASSERT_EQ(session.open(cityDocument(json::object())), statusSuccess);
   EXPECT_EQ(session.log.count(severityInformation, "The file does not contain any material definitions."), 1u);
   EXPECT_EQ(session.log.count(severityInformation, "The file does not contain any texture definitions."), 2u);
}

// Each texture list starts with the texture's position, followed by one position in
// vertices-texture per ring point. The first two faces have a valid texture and material 0. The
// third has material null, and its winter list names position 9 although only four texture
// vertices exist. The fourth has two texture positions for three points, and material 5 does not
// exist.
TEST(UrbanformReaderAppearance, FacesCarryTextureCoordinatesAndCombinedAppearances) {
   ReaderSession session;
   writeFile(session.folder + "/roof.png", "image");
   json surface = {{"type", "MultiSurface"}, {"lod", 2},
      {"boundaries", {{{0, 1, 2, 3}}, {{0, 1, 2, 3}}, {{0, 1, 2, 3}}, {{0, 1, 2}}}},
      {"texture", {{"winter", {{"values", {{{1, 0, 1, 2, 3}}, {{1, 0, 1, 2, 3}}, {{1, 0, 1, 2, 9}}, {{1, 0, 1}}}}}},
                     {"Summer", {{"values", {{{0, 0, 1, 2, 3}}, {{0, 0, 1, 2, 3}}, {{0, 0, 1, 2, 3}}, {{0, 0, 1}}}}}}}},
      {"material", {{"visual", {{"values", {0, 0, nullptr, 5}}}}}}};
   ASSERT_EQ(session.open(withAppearance({{"materials", json::array({{{"name", "tiles"}, {"diffuseColor", {1, 0, 0}}}})},
                                             {"textures", json::array({{{"image", "roof.png"}}, {{"image", "roof.png"}}})},
                                             {"vertices-texture", {{0.1, 0.2}, {0.3, 0.4, 9}, {0.5, 0.6}, {0.7, 0.8}}}},
                {{"house", cityObject("Building", json::array({surface}))}})),
      statusSuccess);
   auto features = session.features();
   ASSERT_EQ(features.size(), 1u);
   const auto& library = session.host.session.libraryStore;
   // Material 0, then per texture its raster, texture and appearance, then one combined appearance.
   std::uint32_t material = library.appearances.begin()->first;
   // The second reference belongs to texture 0, the one the Summer lists name.
   std::uint32_t summer = std::next(library.appearances.begin())->first;
   // One material, two textures and one combination make 4. The first two faces need the same
   // combination, so it is created once and shared.
   ASSERT_EQ(library.appearances.size(), 4u);
   std::uint32_t combined = library.appearances.rbegin()->first;
   // The combined appearance takes its name from the texture and its diffuse colour from the
   // material.
   EXPECT_EQ(library.appearances.rbegin()->second->appearanceName, "roof");
   EXPECT_TRUE(library.appearances.rbegin()->second->diffuseColor);
   // Texture vertex 1 was given as (0.3, 0.4, 9), and its third number is ignored.
   std::string ring = "[Line[(0 0 0 u=0.1 v=0.2) (1 0 0 u=0.3 v=0.4) (1 1 0 u=0.5 v=0.6) (0 1 0 u=0.7 v=0.8)]]";
   // The third face gets the plain texture appearance for lack of a material. The fourth gets
   // neither coordinates nor an appearance, yet its geometry is kept.
   EXPECT_EQ(describe(*features[0]->geometry()),
      "MultiSurface{cityjson_lod=2.0}[Face{appearance=" + std::to_string(combined) + "}" + ring + " Face{appearance=" +
         std::to_string(combined) + "}" + ring + " Face{appearance=" + std::to_string(summer) + "}" + ring +
         " Face{appearance=0}[Line[(0 0 0) (1 0 0) (1 1 0)]]]");
   // Reference 0 means "no appearance" on a face, so a registered material must never receive it.
   EXPECT_NE(material, 0u);
   EXPECT_EQ(session.host.session.live.appearances, 0);
}

}  // namespace
}  // namespace urbanform::test
