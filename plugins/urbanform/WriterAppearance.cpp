// Appearance output: the registered textures, texture coordinates and materials become the document's
// "appearance", and every texture image is written beside the output file by the host's raster writers.
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONWriter.h"
#include "plugins/urbanform/SessionObjects.h"

#include <filesystem>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

namespace fs = std::filesystem;

// Codes outside the list give "none". That includes the -1 writeAppearance passes when a texture
// has no wrap mode or could not be fetched.
const char* wrapModeName(std::int32_t code) {
   switch (code) {
      case 0:
      case 2:
      case 4: return "wrap";
      case 1: return "clamp";
      case 8: return "mirror";
      case 16: return "border";
      default: return "none";
   }
}

// Optional values are left out when unset, so the document does not claim defaults the material
// never had.
Json materialObject(const MaterialKey& key, std::uint32_t index) {
   Json material = Json::object();
   // The published schemas from 2.0 on require a name; an unnamed material is named after its index.
   material["name"] = key.name.value_or("material_" + std::to_string(index));
   if (key.ambientIntensity) material["ambientIntensity"] = *key.ambientIntensity;
   auto color = [&](const char* member, const std::optional<double> (&components)[3]) {
      // Only the first component is tested before all three are read, so a key must have a
      // colour's three components set together or not at all.
      if (components[0]) material[member] = {*components[0], *components[1], *components[2]};
   };
   color("diffuseColor", key.diffuse);
   color("emissiveColor", key.emissive);
   color("specularColor", key.specular);
   if (key.shininess) material["shininess"] = *key.shininess;
   if (key.transparency) material["transparency"] = *key.transparency;
   return material;
}

/// Switches the log's mode on for the life of the holder and puts the old mode back.
class LogModeOn {
   public:
   LogModeOn() : hostLog(pluginReferences().writerLog), kept(hostLog && hostLog->mode()) {
      if (hostLog) hostLog->setMode(true);
   }
   LogModeOn(const LogModeOn&) = delete;
   LogModeOn& operator=(const LogModeOn&) = delete;
   ~LogModeOn() {
      if (hostLog) hostLog->setMode(kept);
   }

   private:
   // Must stay declared before kept, whose initializer reads it; members are initialized in the
   // order of declaration.
   HostLog* hostLog;
   bool kept;
};

}  // namespace

// Runs once the geometries have filled the texture and material tables. Both tables are emptied
// after their output, so a second call adds nothing. A texture image that fails to write ends the
// call before "appearance" gets any textures.
HostStatus QLXCityJSONWriter::writeAppearance() {
   if (!textureTable.empty()) {
      fs::path output(datasetName);
      // For "out/town.json" the images go to "out/town_textures", while the document refers to
      // them as "town_textures/...". The reference is relative, so the file and its folder can be
      // moved together.
      std::string folderName = output.stem().string() + "_textures";
      std::string folder = output.has_parent_path() ? output.parent_path().string() + "/" + folderName : folderName;
      Json textures = Json::array();
      for (const auto& [index, reference] : textureTable.byIndex()) {
         HostTexture* texture = session().library()->texture(reference);
         // These defaults stand when the texture or its raster cannot be had. An entry is still
         // pushed, so the textures after it keep their positions in the array.
         std::string fileName = "missing_raster";
         std::string format = "PNG";
         std::uint32_t raster = 0;
         std::int32_t wrap = -1;
         double border[3];
         bool hasBorder = false;
         if (texture) {
            if (texture->rasterReference(raster) &&
                writeTextureImage(raster, folder, textureOutputFormat, fileName, format) != statusSuccess) {
               // The texture came from the library and must be given back on this early exit as
               // well as on the normal path.
               geometryFactory->destroyTexture(texture);
               return statusFailure;
            }
            if (!texture->wrapMode(wrap)) wrap = -1;
            hasBorder = texture->borderColor(border[0], border[1], border[2]);
            geometryFactory->destroyTexture(texture);
         }
         Json object = {{"image", folderName + "/" + fileName}, {"type", format}, {"wrapMode", wrapModeName(wrap)}};
         // The host gives three colour components; the fourth, 1.0, makes the border opaque.
         if (hasBorder) object["borderColor"] = {border[0], border[1], border[2], 1.0};
         textures.push_back(std::move(object));
      }
      document["appearance"]["textures"] = std::move(textures);
      textureTable.clear();
      Json textureVertices;
      // The vertices are fetched after the textures are done and written only when the visitor
      // hands some over.
      if (geometryVisitor) geometryVisitor->takeTextureVertices(textureVertices);
      if (!textureVertices.is_null()) document["appearance"]["vertices-texture"] = std::move(textureVertices);
   }
   if (!materialTable.empty()) {
      Json materials = Json::array();
      for (const auto& [index, key] : materialTable.byIndex()) materials.push_back(materialObject(key, index));
      document["appearance"]["materials"] = std::move(materials);
      materialTable.clear();
   }
   return statusSuccess;
}

// Settles the output format, converts the raster where needed and has it written once. A raster
// used by several textures is found in imageFileNames on later calls. A raster the library does
// not have counts as success under the placeholder name.
HostStatus QLXCityJSONWriter::writeTextureImage(std::uint32_t rasterReference, const std::string& folder,
   std::string requestedFormat, std::string& fileName, std::string& finalFormat) {
   PendingGeometry raster(*geometryFactory, session().library()->raster(rasterReference));
   if (!raster.get()) {
      fileName = "missing_raster";
      finalFormat = "PNG";
      return statusSuccess;
   }
   // Any other request is cleared, and the source then decides: a JPEG source stays JPEG and
   // everything else becomes PNG. The document says "JPG" where the host's writer is called
   // "JPEG".
   if (requestedFormat != "PNG" && requestedFormat != "JPEG") requestedFormat.clear();
   SessionString source(session());
   raster->sourceFormatName(*source);
   std::string sourceFormat = source.value();
   if (requestedFormat == "JPEG") {
      finalFormat = "JPG";
   } else if (requestedFormat == "PNG") {
      finalFormat = "PNG";
   } else {
      finalFormat = sourceFormat == "JPEG" ? "JPG" : "PNG";
   }
   // The lookup comes after the format is settled, because a repeated raster must still report
   // finalFormat. An empty name records an attempt that ended before a file name was chosen, and
   // it fails again here.
   if (auto known = imageFileNames.find(rasterReference); known != imageFileNames.end()) {
      if (known->second.empty()) {
         fileName = "missing_raster";
         return statusFailure;
      }
      fileName = known->second;
      return statusSuccess;
   }
   HostRasterTools* tools = session().rasterTools();
   // What the conversions answer is not looked at: a raster they cannot convert fails in its writing.
   if (tools && finalFormat == "JPG" && sourceFormat != "JPEG") {
      tools->prepare(*raster.get());
      tools->convert(*raster.get(), 1, 10);
   }
   if (tools && finalFormat == "PNG" && sourceFormat != "PNGRASTER") {
      // A single-band raster that passes the band test goes through two conversions in this order;
      // others take one.
      if (raster->bandCount() == 1 && tools->passesBandTest(*raster.get(), 0)) {
         tools->convert(*raster.get(), 2, 8);
         tools->convert(*raster.get(), 3, 11);
      } else {
         tools->convert(*raster.get(), 1, 11);
      }
   }
   LogModeOn modeOn;
   SessionString sourceName(session());
   raster->sourceName(*sourceName);
   // The image is named after its source, so "maps/roof.tif" gives "roof". Sources without a name
   // share the base "texture" and are told apart by makeImageFileName.
   std::string baseName = fs::path(sourceName.value()).stem().string();
   if (baseName.empty()) baseName = "texture";
   // Ownership passes to writeRasterFile, so the raster must not be used after this call.
   HostStatus status = writeRasterFile(raster.release(), baseName, finalFormat == "JPG" ? "JPEG" : "PNGRASTER", folder, fileName);
   imageFileNames[rasterReference] = fileName;
   return status;
}

// Keeps one open host writer per format in imageWriters, made at the first image of that format
// and reused afterwards. fileName is empty on return if no writer could be had.
HostStatus QLXCityJSONWriter::writeRasterFile(HostGeometry* raster, const std::string& baseName,
   const std::string& formatName, const std::string& folder, std::string& fileName) {
   // Holds the raster until the feature takes it, so that the early return without a writer still
   // destroys it.
   PendingGeometry owned(*geometryFactory, raster);
   fileName.clear();
   auto writer = imageWriters.find(formatName);
   if (writer == imageWriters.end()) {
      HostFormatWriter* created = nullptr;
      {
         LogModeOn modeOn;
         created = session().createFormatWriter(formatName.c_str(), nullptr, nullptr);
         if (created) {
            // The outcome of creating the folder is not checked; whether the writer opens on it
            // decides.
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            SessionStringList parameters(session());
            if (created->open(folder.c_str(), *parameters) != statusSuccess) session().destroyFormatWriter(created);
         }
      }
      if (!created) {
         log(severityError, "The texture images of format " + formatName + " cannot be written to " + folder);
         return statusFailure;
      }
      writer = imageWriters.emplace(formatName, created).first;
      imageFileExtensions[formatName] = formatName == "JPEG" ? ".jpg" : ".png";
   }
   SessionFeature feature(session());
   // The feature now owns the raster, and its holder gives both back on every path below.
   feature->setGeometry(owned.release());
   fileName = makeImageFileName(baseName, imageFileExtensions[formatName]);
   // The feature type is the file name without its extension, so "roof_4.jpg" is written under the
   // type "roof_4".
   feature->setFeatureType(fs::path(fileName).stem().string().c_str());
   if (writer->second->write(*feature) != statusSuccess) {
      log(severityError, "The texture image " + fileName + " could not be written");
      return statusFailure;
   }
   return statusSuccess;
}

// Compares whole names, so "roof.jpg" and "roof.png" can stand side by side. If "roof.jpg" is
// taken and the counter is at 4, the result is "roof_4.jpg". The counter is shared by all base
// names, so the numbers for one name may have gaps.
std::string QLXCityJSONWriter::makeImageFileName(const std::string& baseName, const std::string& extension) {
   std::string candidate = baseName + extension;
   for (const auto& [reference, name] : imageFileNames)
      if (name == candidate) return baseName + "_" + std::to_string(imageFileCounter++) + extension;
   return candidate;
}

}  // namespace urbanform
