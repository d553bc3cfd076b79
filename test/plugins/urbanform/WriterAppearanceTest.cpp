// The writer's appearance: materials, textures with their image files, texture coordinates.
#include "WriterSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace urbanform::test {
namespace {

using nlohmann::json;

/// Adds an appearance to the writer's library and answers its reference.
std::uint32_t addAppearance(WriterSession& session, const std::function<void(TestAppearance&)>& fill) {
   // The library is given the bare pointer and nothing here deletes it. Callers keep only the
   // reference number that the library fills in.
   auto* appearance = new TestAppearance;
   fill(*appearance);
   // The live count is raised by hand, because the object is made with new here instead of being
   // handed out by the session.
   ++session.host.session.live.appearances;
   std::uint32_t reference = 0;
   session.host.session.libraryStore.addAppearance(appearance, reference);
   return reference;
}

/// Adds a texture whose raster came from an image file, and the appearance that carries it.
std::uint32_t addTexturedAppearance(WriterSession& session, const std::string& image, const std::string& format,
   std::optional<std::int32_t> wrap = std::nullopt, const std::function<void(TestGeometry&)>& adjustRaster = {}) {
   auto& library = session.host.session.libraryStore;
   std::uint32_t raster = 0, texture = 0;
   // An empty image path leaves the texture without a raster, and format and adjustRaster then go
   // unused. Otherwise the raster is adjusted and stored first, because the texture needs its
   // reference.
   if (!image.empty()) {
      auto* picture = new TestGeometry(GeometryKind::raster);
      picture->rasterSource = image;
      picture->rasterFormat = format;
      if (adjustRaster) adjustRaster(*picture);
      library.addRaster(picture, raster);
   }
   auto* made = new TestTexture;
   if (!image.empty()) made->raster = raster;
   made->wrap = wrap;
   ++session.host.session.live.textures;
   library.addTexture(made, texture);
   return addAppearance(session, [&](TestAppearance& appearance) { appearance.texture = texture; });
}

// Builds one triangle per appearance reference, in the given order, so the n-th entry of the
// written material or texture values belongs to the n-th reference. Each triangle lies one unit
// higher than the last, which keeps their corners distinct. The caller owns the returned surface.
TestGeometry* facesWith(const std::vector<std::uint32_t>& appearances) {
   std::vector<TestGeometry*> faces;
   double z = 0;
   for (std::uint32_t appearance : appearances) {
      TestGeometry* face = makeFace({{0, 0, z}, {1, 0, z}, {1, 1, z}});
      for (TestGeometry* point : {face->outer->outer->parts[0].get(), face->outer->outer->parts[1].get(), face->outer->outer->parts[2].get()}) {
         TestString u, v;
         u.set("qlx_texture_coordinate_u");
         v.set("qlx_texture_coordinate_v");
         // The factors differ per axis so that swapped coordinates would show: the corners (0,0),
         // (1,0) and (1,1) get the texture coordinates (0,0), (0.5,0) and (0.5,0.25).
         point->setMeasure(u, point->coordinates[0] * 0.5);
         point->setMeasure(v, point->coordinates[1] * 0.25);
      }
      face->appearances[true] = appearance;
      faces.push_back(face);
      z += 1;
   }
   TestGeometry* surface = makeComposite(GeometryKind::multiSurface, faces);
   setLod(*surface, "2");
   return surface;
}

// The feature takes ownership of the geometry. Its fid "b" is the key under which the tests find
// the object in CityObjects.
std::unique_ptr<TestFeature> building(TestGeometry* geometry) {
   auto made = std::make_unique<TestFeature>();
   made->typeName = "Building";
   made->attributes["fid"] = std::string("b");
   made->geometryValue.reset(geometry);
   return made;
}

// Four faces with four references must end up as two materials: two equal ones merge, one gets a
// made-up name, and one with nothing but a name is dropped.
TEST(UrbanformWriterAppearance, EqualMaterialsAreOneAndAmbientIntensityIsDerived) {
   WriterSession session;
   ASSERT_EQ(session.open(), statusSuccess);
   std::uint32_t red = addAppearance(session, [](TestAppearance& a) {
      a.appearanceName = "red";
      a.diffuseColor = TestAppearance::Color{0, 0.6, 0.8};
      a.ambientColor = TestAppearance::Color{0, 0.3, 0.4};
      a.alphaValue = 0.25;
   });
   // This is a second library entry with its own reference but the same content, so merging has to
   // compare values and not references.
   std::uint32_t sameRed = addAppearance(session, [](TestAppearance& a) {
      a.appearanceName = "red";
      a.diffuseColor = TestAppearance::Color{0, 0.6, 0.8};
      a.ambientColor = TestAppearance::Color{0, 0.3, 0.4};
      a.alphaValue = 0.25;
   });
   // With no diffuse colour there is no ratio to take. The expected intensity is 0.4, the largest
   // ambient channel and not the mean of 0.3.
   std::uint32_t unnamed = addAppearance(session, [](TestAppearance& a) { a.ambientColor = TestAppearance::Color{0.2, 0.3, 0.4}; });
   std::uint32_t nameOnly = addAppearance(session, [](TestAppearance& a) { a.appearanceName = "plain"; });
   ASSERT_EQ(session.write(*building(facesWith({red, sameRed, unnamed, nameOnly}))), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "") << document.dump();
   // For "red" the intensity is ambient over diffuse, 0.3 / 0.6 = 0.4 / 0.8 = 0.5; the first
   // channel is 0 in both colours and gives no ratio. Transparency is 1 - alpha = 0.75. The
   // nameless material is called material_1, after its index in the array.
   EXPECT_EQ(document["appearance"]["materials"], json::parse(R"([
      {"name":"red","ambientIntensity":0.5,"diffuseColor":[0.0,0.6,0.8],"transparency":0.75},
      {"name":"material_1","ambientIntensity":0.4}])"));
   // The values hold one entry per face: both reds point to material 0, and the face whose
   // appearance has only a name gets null.
   EXPECT_EQ(document["CityObjects"]["b"]["geometry"][0]["material"]["default_theme"]["values"], json::parse("[0,0,1,null]"));
   EXPECT_FALSE(document["appearance"].contains("textures"));
   EXPECT_FALSE(document["appearance"].contains("vertices-texture"));
}

TEST(UrbanformWriterAppearance, TextureImagesAreWrittenBesideTheOutputFile) {
   WriterSession session;
   ASSERT_EQ(session.open("city.json"), statusSuccess);
   // Both images have the same file name in different folders. They land in one output folder, so
   // the second must be renamed to wall_1.png or it would overwrite the first.
   std::string wall = writeFile(session.folder + "/in/wall.png", "png image");
   std::string otherWall = writeFile(session.folder + "/other/wall.png", "another png image");
   std::uint32_t first = addTexturedAppearance(session, wall, "PNGRASTER", 16);
   std::uint32_t second = addTexturedAppearance(session, otherWall, "PNGRASTER", 2);
   // A texture without a raster still gets an entry, with a placeholder image name and no wrap
   // value, so that the face using it keeps a valid index.
   std::uint32_t missing = addTexturedAppearance(session, "", "");
   ASSERT_EQ(session.write(*building(facesWith({first, second, missing, first}))), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(schemaErrors(session.path, "2.0"), "") << document.dump();
   EXPECT_EQ(document["appearance"]["textures"], json::parse(R"([
      {"image":"city_textures/wall.png","type":"PNG","wrapMode":"border"},
      {"image":"city_textures/wall_1.png","type":"PNG","wrapMode":"wrap"},
      {"image":"city_textures/missing_raster","type":"PNG","wrapMode":"none"}])"));
   EXPECT_TRUE(std::filesystem::exists(session.folder + "/city_textures/wall.png"));
   EXPECT_TRUE(std::filesystem::exists(session.folder + "/city_textures/wall_1.png"));
   // Twelve face corners share three texture coordinates, because equal pairs are stored once.
   EXPECT_EQ(document["appearance"]["vertices-texture"], json::parse("[[0,0],[0.5,0],[0.5,0.25]]"));
   // Each ring starts with its texture index, followed by one texture vertex index per corner. The
   // fourth face reuses texture 0, since it carries the same reference as the first.
   EXPECT_EQ(document["CityObjects"]["b"]["geometry"][0]["texture"]["default_theme"]["values"],
      json::parse("[[[0,0,1,2]],[[1,0,1,2]],[[2,0,1,2]],[[0,0,1,2]]]"));
   // By the end of close, the format writers and the three textures counted on creation must have
   // been given back.
   EXPECT_EQ(session.host.session.live.formatWriters, 0);
   EXPECT_EQ(session.host.session.live.textures, 0);
}

// The source is a PNG raster, yet the requested format decides the file extension, the written
// type and the host writer that is called.
TEST(UrbanformWriterAppearance, TheRequestedImageFormatWins) {
   WriterSession session;
   session.keywords.settings["_TEXTURE_OUTPUT_FORMAT"] = "JPEG";
   ASSERT_EQ(session.open("city.json"), statusSuccess);
   std::uint32_t texture = addTexturedAppearance(session, writeFile(session.folder + "/roof.png", "image"), "PNGRASTER");
   ASSERT_EQ(session.write(*building(facesWith({texture}))), statusSuccess);
   json document = session.closeAndRead();
   EXPECT_EQ(document["appearance"]["textures"][0]["image"], "city_textures/roof.jpg");
   EXPECT_EQ(document["appearance"]["textures"][0]["type"], "JPG");
   ASSERT_EQ(session.host.session.imageWrites.size(), 1u);
   EXPECT_EQ(session.host.session.imageWrites[0].first, "JPEG");
}

TEST(UrbanformWriterAppearance, RastersAreConvertedForTheirImageFormat) {
   // The calls are the exact sequence expected on the host's raster tool; an empty list means that
   // the raster is passed on unconverted.
   struct Case {
      std::string requested;
      std::string sourceFormat;
      std::uint32_t bands;
      bool bandsPass;
      std::vector<std::string> calls;
   };
   // No conversion happens when the source already has the target format. In these cases the band
   // test runs only for one-band rasters that need converting and are not bound for JPEG, and its
   // result picks between one conversion and a pair of them. Three-band rasters skip the test even
   // where bandsPass is true.
   const std::vector<Case> cases = {
      {"Auto", "JPEG", 3, false, {}},
      {"Auto", "PNGRASTER", 1, true, {}},
      {"JPEG", "PNGRASTER", 3, false, {"prepare", "convert 1 10"}},
      {"JPEG", "JPEG", 3, false, {}},
      {"Auto", "GENERIC", 1, true, {"band test 0", "convert 2 8", "convert 3 11"}},
      {"Auto", "GENERIC", 1, false, {"band test 0", "convert 1 11"}},
      {"PNG", "JPEG", 3, true, {"convert 1 11"}},
      {"PNG", "JPEG", 1, true, {"band test 0", "convert 2 8", "convert 3 11"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.requested + " from " + c.sourceFormat + " with " + std::to_string(c.bands) + " bands");
      WriterSession session;
      session.keywords.settings["_TEXTURE_OUTPUT_FORMAT"] = c.requested;
      ASSERT_EQ(session.open("city.json"), statusSuccess);
      // The extension .img says nothing about the format, so only the raster's own format name can
      // steer the conversion.
      std::uint32_t texture = addTexturedAppearance(session, writeFile(session.folder + "/roof.img", "image"), c.sourceFormat, std::nullopt,
         [&](TestGeometry& raster) {
            raster.rasterBands = c.bands;
            raster.rasterBandsPass = c.bandsPass;
         });
      ASSERT_EQ(session.write(*building(facesWith({texture}))), statusSuccess);
      session.closeAndRead();
      EXPECT_EQ(session.host.session.rasterToolCalls, c.calls);
   }
}

TEST(UrbanformWriterAppearance, AFailingImageWriterFailsTheClose) {
   WriterSession session;
   ASSERT_EQ(session.open("city.json"), statusSuccess);
   // The raster names an image file that is not there, so the host's writer cannot write it.
   std::uint32_t texture = addTexturedAppearance(session, session.folder + "/absent.png", "PNGRASTER");
   // Writing the feature still succeeds; the image failure surfaces only at close.
   ASSERT_EQ(session.write(*building(facesWith({texture}))), statusSuccess);
   // The writer is closed directly because closeAndRead would go on to parse an output file, and a
   // failed close must leave none behind.
   EXPECT_EQ(session.writer->close(), statusFailure);
   EXPECT_FALSE(std::filesystem::exists(session.path));
   EXPECT_TRUE(session.log.contains("The texture image absent.png could not be written"));
}

}  // namespace
}  // namespace urbanform::test
