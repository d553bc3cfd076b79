// Appearance at open: materials and textures become host appearances in the library, texture images
// host rasters, and the texture coordinates a list that geometry construction reads.
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/SessionObjects.h"

#include <filesystem>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

namespace fs = std::filesystem;

// Moves the document's appearance section into the host library, so that geometries can refer to
// it by number. A material becomes one appearance; a texture becomes a chain of raster, texture
// and appearance, built in that order because each link stores the reference the library returned
// for the one before. The resulting references are filed under the entry's array position, which
// is how CityJSON geometries name them. Malformed values throw and a refusal by the library ends
// the step with failure, but an image that cannot be read only leaves its texture without a
// raster.
constexpr std::int32_t missingTextureWarnings = 10;

struct Color {
   double red, green, blue;
};

// Elements after the third are ignored, so [1, 0, 0, 0.5] gives plain red; fewer than three throw.
Color colorOf(const Json& value) {
   if (!value.is_array() || value.size() < 3) throw DataError("A colour must be an array of three numbers");
   return {realValue(value[0]), realValue(value[1]), realValue(value[2])};
}

// A missing appearance section and a missing member both come out as null, which is why the
// callers ask hasMember first. The result refers into document and is valid only while that stays
// unchanged.
const Json& appearanceMember(const Json& document, const char* name) {
   return memberOrNull(memberOrNull(document, "appearance"), name);
}

// A member that is present with the value null counts as present, so the "does not contain"
// message is left out for it.
bool hasMember(const Json& document, const char* name) {
   auto appearance = document.find("appearance");
   return appearance != document.end() && appearance->is_object() && appearance->contains(name);
}

// An empty result makes readTextureImage fall back to the GENERIC reader. The comparison is
// case-sensitive: "PNG" gives PNGRASTER, while "png" gives the empty result. A type that is not a
// string throws in get_ref.
std::string imageFormat(const Json& type) {
   if (type.is_null()) return "";
   const std::string& text = type.get_ref<const std::string&>();
   if (text == "PNG") return "PNGRASTER";
   if (text == "JPG") return "JPEG";
   return "";
}

// An unknown mode gives no code, and readTextures then leaves the texture's wrap mode as it was
// created.
std::optional<std::int32_t> wrapModeCode(const std::string& mode) {
   if (mode == "wrap") return 0;
   if (mode == "clamp") return 1;
   if (mode == "mirror") return 8;
   if (mode == "border") return 16;
   if (mode == "none") return 32;
   return std::nullopt;
}

// The four-letter prefix covers both http and https.
bool isRemote(const std::string& image) { return image.size() >= 4 && image.compare(0, 4, "http") == 0; }

/// The dataset's folder: everything up to the later of its last forward slash or backslash.
std::string datasetFolder(const std::string& dataset) {
   // The separator stays in the result: "data/city.json" gives "data/". A bare "city.json" gives
   // an empty folder, which makes image paths relative to the working directory.
   std::size_t separator = dataset.find_last_of("/\\");
   return separator == std::string::npos ? "" : dataset.substr(0, separator + 1);
}

}  // namespace

// A setter is called only for a member that is present; whatever the material leaves out stays as
// the factory created it.
HostStatus QLXCityJSONReader::readMaterials() {
   if (!hasMember(document, "materials")) {
      log(severityInformation, "The file does not contain any material definitions.");
      return statusSuccess;
   }
   const Json& materials = appearanceMember(document, "materials");
   if (!materials.is_null() && !materials.is_array()) throw DataError("'materials' must be an array");
   SessionString name(session());
   IQLXLibrary& library = *session().library();
   for (std::size_t entry = 0; entry < memberCount(materials); ++entry) {
      const Json& material = materials[entry];
      HostAppearance* appearance = geometryFactory->createAppearance();
      if (const Json& text = memberOrNull(material, "name"); !text.is_null()) {
         name->set(text.get_ref<const std::string&>().c_str());
         appearance->setName(*name, "qlx-system");
      }
      const Json& diffuseMember = memberOrNull(material, "diffuseColor");
      if (const Json& intensity = memberOrNull(material, "ambientIntensity"); !intensity.is_null()) {
         double factor = realValue(intensity);
         if (!diffuseMember.is_null()) {
            Color diffuse = colorOf(diffuseMember);
            appearance->setDiffuse(diffuse.red, diffuse.green, diffuse.blue);
            // CityJSON gives ambient light as one factor on the diffuse colour: diffuse (0.8, 0.4,
            // 0.2) with intensity 0.5 gives ambient (0.4, 0.2, 0.1).
            appearance->setAmbient(diffuse.red * factor, diffuse.green * factor, diffuse.blue * factor);
         } else {
            log(severityWarning, "A material with Ambient Intensity found, but without Diffuse Color.  Assuming "
               "(.5,.5,.5) for calculating Ambient Color.");
            // The assumed grey serves this product only, so intensity 0.4 gives 0.2 per channel;
            // the appearance's diffuse colour is not set.
            appearance->setAmbient(0.5 * factor, 0.5 * factor, 0.5 * factor);
         }
      } else if (!diffuseMember.is_null()) {
         Color diffuse = colorOf(diffuseMember);
         appearance->setDiffuse(diffuse.red, diffuse.green, diffuse.blue);
      }
      if (const Json& emissive = memberOrNull(material, "emissiveColor"); !emissive.is_null()) {
         Color color = colorOf(emissive);
         appearance->setEmissive(color.red, color.green, color.blue);
      }
      if (const Json& specular = memberOrNull(material, "specularColor"); !specular.is_null()) {
         Color color = colorOf(specular);
         appearance->setSpecular(color.red, color.green, color.blue);
      }
      if (const Json& shininess = memberOrNull(material, "shininess"); !shininess.is_null())
         appearance->setShininess(realValue(shininess));
      // Transparency and alpha run in opposite directions: a transparency of 0.25 becomes an alpha
      // of 0.75.
      if (const Json& transparency = memberOrNull(material, "transparency"); !transparency.is_null())
         appearance->setAlpha(1.0 - realValue(transparency));
      std::uint32_t reference = 0;
      if (library.addAppearance(appearance, reference) != statusSuccess) return statusFailure;
      materialAppearances[static_cast<std::int32_t>(entry)] = reference;
   }
   // The theme name is not kept. The one effect of this call is that a value other than a string
   // throws.
   if (const Json& theme = appearanceMember(document, "default-theme-material"); !theme.is_null())
      theme.get_ref<const std::string&>();
   return statusSuccess;
}

std::optional<std::string> QLXCityJSONReader::resolveImage(const std::string& image) {
   // Images are read from the dataset's own folder only: a path that leaves it is refused.
   fs::path folder = datasetFolder(datasetName);
   // Normalizing works on the text alone: "a/../b.png" becomes "b.png" and is accepted, while
   // "a/../../b.png" becomes "../b.png" and is refused.
   fs::path relative = fs::path(image).lexically_normal();
   // Looking at the first component is enough, because in normal form a relative path has any
   // remaining ".." at its front. The empty test keeps begin() from being dereferenced on an empty
   // path.
   if (relative.is_absolute() || (!relative.empty() && *relative.begin() == "..")) {
      log(severityWarning, "CityJSON Reader: The texture file '" + image +
         "' lies outside the folder of the dataset and is not read.");
      return std::nullopt;
   }
   // Joining with an absolute right-hand path would discard folder, so the refusal above has to
   // come first.
   return (folder / relative).string();
}

HostStatus QLXCityJSONReader::readTextures() {
   if (!hasMember(document, "textures")) {
      log(severityInformation, "The file does not contain any texture definitions.");
      return statusSuccess;
   }
   const Json& textures = appearanceMember(document, "textures");
   if (!textures.is_null() && !textures.is_array()) throw DataError("'textures' must be an array");
   IQLXLibrary& library = *session().library();
   for (std::size_t entry = 0; entry < memberCount(textures); ++entry) {
      const Json& definition = textures[entry];
      std::string format = imageFormat(memberOrNull(definition, "type"));
      HostGeometry* raster = nullptr;
      std::string name;
      if (const Json& image = memberOrNull(definition, "image"); !image.is_null()) {
         const std::string& path = image.get_ref<const std::string&>();
         if (isRemote(path)) {
            // Remote images are never fetched: the address is kept as the appearance's name.
            name = path;
         } else if (std::optional<std::string> resolved = resolveImage(path)) {
            // The name is taken before the file is looked for, so a missing "tex/wall.png" still
            // yields an appearance named "wall".
            name = fs::path(*resolved).stem().string();
            if (fs::exists(*resolved)) {
               // The status is ignored on purpose of the flow here: raster alone decides below
               // whether the texture gets an image.
               readTextureImage(*resolved, format, raster);
            } else if (messageCounts["missing texture"]++ < missingTextureWarnings) {
               // The counter is compared before it is raised, so the counts 0 to 9 produce ten
               // warnings and the eleventh missing file is passed over silently.
               log(severityWarning, "CityJSON Reader: The texture file '" + *resolved +
                  "' cannot be located.  Please ensure the file exists and is accessible.");
            }
         }
      }
      HostTexture* texture = geometryFactory->createTexture();
      std::uint32_t rasterReference = 0;
      if (raster) {
         if (library.addRaster(raster, rasterReference) != statusSuccess) {
            // The library has not received the texture yet, so it has to be destroyed here.
            geometryFactory->destroyTexture(texture);
            return statusFailure;
         }
         texture->setRasterReference(rasterReference);
      }
      if (const Json& border = memberOrNull(definition, "borderColor"); !border.is_null()) {
         Color color = colorOf(border);
         texture->setBorderColor(color.red, color.green, color.blue);
      }
      if (const Json& mode = memberOrNull(definition, "wrapMode"); !mode.is_null())
         if (std::optional<std::int32_t> code = wrapModeCode(mode.get_ref<const std::string&>())) texture->setWrapMode(*code);
      std::uint32_t textureReference = 0;
      if (library.addTexture(texture, textureReference) != statusSuccess) return statusFailure;
      HostAppearance* appearance = geometryFactory->createAppearance();
      appearance->setTextureReference(textureReference);
      // The name is empty when the entry has no image or when resolveImage refused its path; the
      // appearance then stays unnamed.
      if (!name.empty()) {
         SessionString text(session(), name);
         appearance->setName(*text, "qlx-system");
      }
      std::uint32_t appearanceReference = 0;
      if (library.addAppearance(appearance, appearanceReference) != statusSuccess) return statusFailure;
      textureAppearances[static_cast<std::int32_t>(entry)] = appearanceReference;
   }
   if (const Json& theme = appearanceMember(document, "default-theme-texture"); !theme.is_null())
      theme.get_ref<const std::string&>();
   return statusSuccess;
}

HostStatus QLXCityJSONReader::readTextureImage(const std::string& path, const std::string& formatName,
   HostGeometry*& raster) {
   // Cleared first, so that an early return leaves the caller with null and not with an old
   // pointer.
   raster = nullptr;
   HostLog* hostLog = pluginReferences().readerLog;
   bool keptMode = hostLog && hostLog->mode();
   if (hostLog) hostLog->setMode(true);
   // Restores the log's earlier mode on every way out, including an exception. It is declared
   // before the releaser and so destroyed after it: the format reader is gone before the mode
   // changes back.
   struct ModeRestorer {
      HostLog* hostLog;
      bool mode;
      ~ModeRestorer() {
         if (hostLog) hostLog->setMode(mode);
      }
   } restorer{hostLog, keptMode};
   HostSession& hostSession = session();
   HostFormatReader* formatReader =
      hostSession.createFormatReader(formatName.empty() ? "GENERIC" : formatName.c_str(), nullptr, nullptr);
   if (!formatReader) return statusFailure;
   struct ReaderReleaser {
      HostSession& session;
      HostFormatReader*& reader;
      ~ReaderReleaser() { session.destroyFormatReader(reader); }
   } releaser{hostSession, formatReader};
   {
      // The inner block ends the parameter list's life as soon as open has returned.
      SessionStringList parameters(hostSession);
      if (formatReader->open(path.c_str(), *parameters) != statusSuccess) return statusFailure;
   }
   SessionFeature feature(hostSession);
   // A single read is made, so only the first feature of the image file can supply the raster.
   if (formatReader->read(*feature) != statusSuccess) return statusFailure;
   const HostGeometry* geometry = feature->geometry();
   // Only a raster is detached from the feature and handed to the caller; a geometry of another
   // kind stays with the feature.
   if (geometry && geometry->isKind(GeometryKind::raster)) raster = feature->releaseGeometry();
   // A failure here can come with raster already set, and readTextures still uses that raster.
   if (formatReader->close() != statusSuccess) return statusFailure;
   return statusSuccess;
}

// Appends in document order, because texture rings refer to these entries by position.
void QLXCityJSONReader::readTextureVertices() {
   if (!hasMember(document, "vertices-texture")) {
      log(severityInformation, "The file does not contain any texture definitions.");
      return;
   }
   const Json& list = appearanceMember(document, "vertices-texture");
   if (!list.is_null() && !list.is_array() && !list.is_object()) throw DataError("'vertices-texture' must be an array");
   forEachValue(list, [&](const Json& entry) {
      // A bad entry throws and is not skipped, since leaving one out would shift the index of each
      // entry after it.
      if (!entry.is_array() || entry.size() < 2) throw DataError("A texture vertex must be an array of two numbers");
      textureVertices.push_back({realValue(entry[0]), realValue(entry[1])});
   });
}

}  // namespace urbanform
