// The CityJSON reader: open parses the whole file, read hands out one feature per CityObject.
#pragma once

#include "plugins/urbanform/HostInterface.h"
#include "plugins/urbanform/JsonAccess.h"

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace urbanform {

// Holds a parsed CityJSON document in memory and turns it into host features and geometries.
// Opening reads vertices, metadata, materials, textures and templates; reading then moves a cursor
// over the city objects, and the build methods work down from solids through surfaces and faces to
// lines. Materials and textures become library references, kept in maps under their position in
// the document, so those maps must be filled before a geometry that uses them is built.
class QLXCityJSONReader : public qlx::v1_1::IReader {
   public:
   QLXCityJSONReader(const std::string& typeName, const std::string& keyword);
   ~QLXCityJSONReader() override;

   qlx::v1_1::HostStatus open(const char* datasetName, const qlx::v1_1::HostStringList& parameters) override;
   qlx::v1_1::HostStatus abort() override;
   qlx::v1_1::HostStatus close() override;
   qlx::v1_1::HostStatus read(qlx::v1_1::HostFeature& feature, bool& endOfData) override;
   qlx::v1_1::HostStatus readSchema(qlx::v1_1::HostFeature& feature, bool& endOfSchema) override;

   private:
   struct TextureVertex {
      double u;
      double v;
   };

   // Open and its steps.
   qlx::v1_1::HostStatus openDataset(const std::string& name, const qlx::v1_1::HostStringList& parameters);
   bool destinationRequested(const qlx::v1_1::HostStringList& parameters) const;
   void readVertices();
   void readMetadata();
   qlx::v1_1::HostStatus readMaterials();
   qlx::v1_1::HostStatus readTextures();
   void readTextureVertices();
   qlx::v1_1::HostStatus readTextureImage(const std::string& path, const std::string& formatName,
      qlx::v1_1::HostGeometry*& raster);
   std::optional<std::string> resolveImage(const std::string& image);
   qlx::v1_1::HostStatus registerGeometryTemplates();

   // Level of detail.
   std::string lodText(const Json& geometry);
   void surveyLods();
   bool passedOver(const Json& cityObject);
   std::string chosenLod(const Json& cityObject);

   // Features.
   qlx::v1_1::HostStatus readFeature(qlx::v1_1::HostFeature& feature, bool& endOfData);
   void copyAttributes(qlx::v1_1::HostFeature& feature, const Json& object);
   void copyRelations(qlx::v1_1::HostFeature& feature, const Json& relations, const char* attribute);
   qlx::v1_1::HostStatus buildSchema();

   // Geometry construction.
   qlx::v1_1::HostGeometry* buildGeometry(const Json& geometry, const std::vector<Vertex>& vertexList,
      const std::string& wantedLod, bool anyLod);
   qlx::v1_1::HostGeometry* buildMultiPoint(const Json& boundaries, const std::vector<Vertex>& vertexList);
   qlx::v1_1::HostGeometry* buildMultiLine(const Json& boundaries, const std::vector<Vertex>& vertexList);
   // In CityJSON a texture ring starts with the texture's index, followed by one texture vertex
   // index per point: [0,10,11,12] belongs to a ring of three points. The optional result keeps
   // "none" apart from the number 0.
   std::optional<std::uint32_t> buildLine(qlx::v1_1::HostGeometry& line, const Json& ring,
      const std::vector<Vertex>& vertexList, const Json& ringTextures);
   qlx::v1_1::HostGeometry* buildFace(const Json& rings, const std::vector<Vertex>& vertexList,
      const Json& surfaceTextures);
   // semanticValues is a pointer where its neighbours are references, so that null can express
   // that there are no values.
   void buildSurfaces(qlx::v1_1::HostGeometry& target, bool composite, const Json& surfaces,
      const Json& semantics, const Json* semanticValues, const Json& textureValues, const Json& materialValues,
      const std::vector<Vertex>& vertexList);
   qlx::v1_1::HostGeometry* buildSolid(const Json& shells, const Json& semantics, const Json* semanticValues,
      const Json& textureValues, const Json& materialValues, const std::vector<Vertex>& vertexList);
   qlx::v1_1::HostGeometry* buildSolids(bool composite, const Json& geometry, const Json& textureValues,
      const Json& materialValues, const std::vector<Vertex>& vertexList);
   qlx::v1_1::HostGeometry* buildInstance(const Json& geometry, std::int32_t templatePosition);
   void applyMaterial(qlx::v1_1::HostGeometry& face, const Json& materialValue);
   void applySemanticSurface(qlx::v1_1::HostGeometry& face, const Json& semanticSurface);
   void setLodTrait(qlx::v1_1::HostGeometry& geometry, const std::string& lod);
   const Json& templateAt(std::int32_t position) const;

   void log(qlx::v1_1::Severity severity, const std::string& text) const;
   std::optional<std::string> keyword(const char* setting) const;
   qlx::v1_1::HostSession& session() const;
   static std::uint32_t referenceOf(std::map<std::int32_t, std::uint32_t>& table, std::int32_t position);

   std::string readerTypeName;
   std::string readerKeyword;
   // resolveImage derives the image folder from this path, so it must be set before readTextures
   // runs.
   std::string datasetName;
   std::string coordinateSystemName;
   // readMaterials and readTextures call through this pointer without testing it, so it has to be
   // set before either of them.
   qlx::v1_1::HostGeometryFactory* geometryFactory = nullptr;
   std::string lodParameter;
   std::ifstream inputFile;
   Json document;
   Json metadata;
   Json::const_iterator cityObjectCursor;
   // A default-constructed iterator may not be read or compared with one into the document, so
   // this flag tells whether the cursor has been placed. Replacing document invalidates the
   // cursor, and the flag must then be cleared as well.
   bool cursorSet = false;
   std::int32_t skippedFeatureCount = 0;
   std::vector<Vertex> vertices;
   // The position in this list is the index that geometries use. readTextureVertices only appends,
   // so the list must be empty beforehand: with 40 entries left over, index 0 of the new document
   // would sit at 40.
   std::vector<TextureVertex> textureVertices;
   std::map<std::int32_t, std::uint32_t> templateGeometries;
   std::map<std::int32_t, std::uint32_t> materialAppearances;
   std::map<std::int32_t, std::uint32_t> textureAppearances;
   std::vector<std::string> presentLods;
   // The order within the pair counts: (3, 7) and (7, 3) are separate entries.
   std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> combinedAppearances;
   std::map<std::string, std::int32_t> messageCounts;
   bool cityObjectsSchemaDone = false;
   bool metadataSchemaDone = false;
   std::map<std::string, qlx::v1_1::HostFeature*> schemaFeatures;
   qlx::v1_1::HostString* textureCoordinateU = nullptr;
   qlx::v1_1::HostString* textureCoordinateV = nullptr;
   bool startingSchemaMode = false;
   std::string startingSchema;
   std::unordered_set<std::string> reportedAttributeValueTypes;
};

}  // namespace urbanform
