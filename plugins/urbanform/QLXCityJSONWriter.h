// The CityJSON writer: collects host features as CityObjects in memory and writes one document at close.
#pragma once

#include "plugins/urbanform/AppearanceTables.h"
#include "plugins/urbanform/HostInterface.h"
#include "plugins/urbanform/JsonAccess.h"
#include "plugins/urbanform/QLXCityJSONGeometryVisitor.h"

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace urbanform {

// Builds a complete CityJSON document from features and puts it under the dataset's name only at
// the end. Each written feature adds a city object, with geometryVisitor supplying its geometries
// and collecting the vertices. Quantizing needs the extent of all features, so it has to wait for
// close. Used ids, the texture and material tables and the image names carry over from feature to
// feature.
class QLXCityJSONWriter : public qlx::v1_1::IWriter {
   public:
   QLXCityJSONWriter(const std::string& typeName, const std::string& keyword);
   ~QLXCityJSONWriter() override;

   qlx::v1_1::HostStatus open(const char* datasetName, const qlx::v1_1::HostStringList& parameters) override;
   qlx::v1_1::HostStatus abort() override;
   qlx::v1_1::HostStatus close() override;
   qlx::v1_1::HostStatus write(const qlx::v1_1::HostFeature& feature) override;
   bool hostQuery5() const override { return false; }

   private:
   qlx::v1_1::HostStatus openDataset(const std::string& name);
   void readKeywords();
   void readDefinitions();
   qlx::v1_1::HostStatus writeFeature(const qlx::v1_1::HostFeature& feature);
   void writeMetadata(const qlx::v1_1::HostFeature& feature);
   void writeReferenceSystem(const std::string& name);
   std::string takeFid(const qlx::v1_1::HostFeature& feature);
   std::string generateFid();
   void writeAttributes(const qlx::v1_1::HostFeature& feature, const std::string& type, Json& attributes);
   void writeRelations(const qlx::v1_1::HostFeature& feature, const char* attribute, const char* member, Json& cityObject);
   qlx::v1_1::HostStatus closeDataset();
   // Quantized CityJSON vertices are integers with a scale and a translation: with scale 0.001 and
   // translation 100, the coordinate 102.5 is stored as 2500. A vertex added afterwards would not
   // be converted, so the last feature must have been visited before.
   void quantizeVertices(const std::optional<double> (&extent)[6]);
   qlx::v1_1::HostStatus writeAppearance();
   // fileName and finalFormat are results. The caller has to go by finalFormat and not by its own
   // request, which is passed by value and stays unchanged on its side.
   qlx::v1_1::HostStatus writeTextureImage(std::uint32_t rasterReference, const std::string& folder,
      std::string requestedFormat, std::string& fileName, std::string& finalFormat);
   qlx::v1_1::HostStatus writeRasterFile(qlx::v1_1::HostGeometry* raster, const std::string& baseName,
      const std::string& formatName, const std::string& folder, std::string& fileName);
   std::string makeImageFileName(const std::string& baseName, const std::string& extension);
   void releaseImageWriters();
   bool writesSchemaFrom11() const;

   void log(qlx::v1_1::Severity severity, const std::string& text) const;
   qlx::v1_1::HostSession& session() const;

   std::string writerTypeName;
   std::string writerKeyword;
   std::string datasetName;
   qlx::v1_1::HostGeometryFactory* geometryFactory = nullptr;
   std::unique_ptr<QLXCityJSONGeometryVisitor> geometryVisitor;
   qlx::v1_1::HostFeatureVector* definitionFeatures = nullptr;
   /// The document is written here and renamed to the dataset once complete.
   std::string temporaryName;
   std::ofstream outputFile;
   Json document;
   std::vector<Vertex> vertices;
   std::map<std::string, std::map<std::string, std::string>> attributeTypes;
   std::vector<std::string> cityObjectTypes;
   std::string cityJsonVersion;
   bool removeDuplicates = false;
   bool useCompression = false;
   std::int32_t importantDigits = 9;
   bool prettyPrint = false;
   std::int32_t indentSize = 2;
   bool indentWithTabs = false;
   // Ids are member names of one JSON object, so two city objects under the same id could not both
   // be kept.
   std::set<std::string> usedFids;
   bool fidWarningGiven = false;
   std::int32_t nextGeneratedFid = 1;
   TextureTable textureTable;
   std::map<std::uint32_t, std::string> imageFileNames;
   std::int32_t imageFileCounter = 1;
   MaterialTable materialTable;
   // The map holds plain pointers, so clearing it frees no writer; releaseImageWriters is the
   // place where they are given back.
   std::map<std::string, qlx::v1_1::HostFormatWriter*> imageWriters;
   std::map<std::string, std::string> imageFileExtensions;
   std::string textureOutputFormat;
   bool lodWarningGiven = false;
};

}  // namespace urbanform
