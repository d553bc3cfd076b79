// The reader object: construction, open with its vertex and metadata steps, close and destruction.
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/SessionObjects.h"

#include <exception>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

// Opens a CityJSON file and prepares the state from which features are later read. The file is
// parsed into a document that stays in the reader, and vertices, levels, metadata, appearances and
// templates are taken from it in a fixed order. Setting the cursor on the first CityObject comes
// last. Errors inside the steps are thrown and become a logged failure status at the entry point.
// Closing destroys the schema features and host strings and reports how many CityObjects were
// skipped.
constexpr const char* lowestVersion = "1.0";

}  // namespace

// The two strings name the measures under which buildLine stores texture coordinates on each
// point. The host must have handed over its session before this runs, otherwise session() throws
// out of the constructor.
QLXCityJSONReader::QLXCityJSONReader(const std::string& typeName, const std::string& keyword)
    : readerTypeName(typeName), readerKeyword(keyword) {
   HostSession& hostSession = session();
   textureCoordinateU = hostSession.createString();
   textureCoordinateU->set("qlx_texture_coordinate_u");
   textureCoordinateV = hostSession.createString();
   textureCoordinateV->set("qlx_texture_coordinate_v");
}

QLXCityJSONReader::~QLXCityJSONReader() { close(); }

HostSession& QLXCityJSONReader::session() const {
   HostSession* hostSession = pluginReferences().session;
   if (!hostSession) throw std::logic_error("The host has not handed over its session");
   return *hostSession;
}

// Without a host log the message is dropped, so logging can be called at any time.
void QLXCityJSONReader::log(Severity severity, const std::string& text) const {
   if (HostLog* hostLog = pluginReferences().readerLog) hostLog->logMessage(severity, text.c_str());
}

// Returns nothing when the host has no keyword source or does not find the setting. That differs
// from a setting that was found but is empty.
std::optional<std::string> QLXCityJSONReader::keyword(const char* setting) const {
   HostKeywordSource* keywords = pluginReferences().readerKeywords;
   if (!keywords) return std::nullopt;
   SessionString value(session());
   if (!keywords->fetchText(readerKeyword.c_str(), readerTypeName.c_str(), setting, *value)) return std::nullopt;
   return value.value();
}

// Returns the library reference stored for a position. An unknown position gives 0 and is also
// entered in the table with 0, so a lookup can make the table grow.
std::uint32_t QLXCityJSONReader::referenceOf(std::map<std::int32_t, std::uint32_t>& table, std::int32_t position) {
   return table.try_emplace(position, 0).first->second;
}

HostStatus QLXCityJSONReader::open(const char* name, const HostStringList& parameters) {
   // A damaged or crafted file ends the open with its reason logged, never with an escaping error.
   try {
      return openDataset(name ? name : "", parameters);
   } catch (const std::exception& error) {
      log(severityError, error.what());
      return statusFailure;
   }
}

bool QLXCityJSONReader::destinationRequested(const HostStringList& parameters) const {
   bool destination = false;
   // Entry 0 is skipped and the rest are read as name and value pairs. With three entries only the
   // pair at 1 and 2 is read, and the bound ignores a last name without a value. If the direction
   // is given twice, the later one counts.
   for (std::uint32_t position = 1; position + 1 < parameters.count(); position += 2)
      if (std::string(parameters.entry(position)) == "QLX_DIRECTION")
         destination = std::string(parameters.entry(position + 1)) == "DESTINATION";
   return destination;
}

HostStatus QLXCityJSONReader::openDataset(const std::string& name, const HostStringList& parameters) {
   geometryFactory = session().geometryFactory();
   datasetName = name;
   startingSchemaMode = false;
   // When opened as a destination with a starting schema, the reader only stores the schema text
   // and returns before touching the dataset. If the keyword is missing, the open goes on as
   // usual.
   if (parameters.count() >= 3 && destinationRequested(parameters)) {
      if (std::optional<std::string> schema = keyword("CITYJSON_STARTING_SCHEMA")) {
         startingSchema = *schema;
         log(severityInformation, "CITYJSON_STARTING_SCHEMA " + startingSchema);
         startingSchemaMode = true;
         return statusSuccess;
      }
   }
   log(severityInformation, "Opening reader on dataset " + datasetName);
   inputFile.open(datasetName);
   if (!inputFile.is_open()) {
      log(severityError, "Input file does not exist");
      return statusFailure;
   }
   inputFile.seekg(0);
   inputFile.clear();
   document = parseDocument(inputFile);
   // A missing "type" makes at() throw, so it also ends as a failed open, with the exception's
   // text in the log.
   if (document.at("type").get<std::string>() != "CityJSON") {
      log(severityError, "Not a CityJSON file");
      return statusFailure;
   }
   std::string version = document.at("version").get<std::string>();
   // This is a text comparison: "0.9" is refused, while "1.1" and "2.0" pass.
   if (version < lowestVersion) {
      log(severityError, "Unsupported CityJSON version: " + version + ". Only the version " + lowestVersion +
         " or higher are supported.");
      return statusFailure;
   }
   readVertices();
   // Must come before surveyLods, which checks this request against the levels in the file and may
   // replace it.
   if (std::optional<std::string> lod = keyword("_LOD")) {
      lodParameter = *lod;
      log(severityInformation, "'CityJSON Level of Detail' parameter value: " + lodParameter);
   } else {
      log(severityInformation, "'CityJSON Level of Detail' parameter value is not set");
   }
   surveyLods();
   readMetadata();
   // Materials, textures and texture vertices are read before the templates and features, since
   // building a face looks up appearances and texture coordinates.
   if (readMaterials() != statusSuccess) return statusFailure;
   if (readTextures() != statusSuccess) return statusFailure;
   readTextureVertices();
   if (registerGeometryTemplates() != statusSuccess) return statusFailure;
   const Json& cityObjects = document.at("CityObjects");
   // readFeature takes the identifier from the cursor's key, which only an iterator over an object
   // has.
   if (!cityObjects.is_object()) throw DataError("'CityObjects' must be an object");
   // The cursor points into the document, so the document must not be replaced or changed while
   // features are being read.
   cityObjectCursor = cityObjects.cbegin();
   cursorSet = true;
   skippedFeatureCount = 0;
   return statusSuccess;
}

// Each coordinate is stored as number * scale + translate. With scale 0.001 and translate 100, a
// stored 1000 becomes 101. The defaults of 1 and 0 leave the numbers of a file without "transform"
// unchanged.
void QLXCityJSONReader::readVertices() {
   double scale[3] = {1, 1, 1};
   double translate[3] = {0, 0, 0};
   auto takeComponents = [](const Json& numbers, double (&components)[3]) {
      if (!numbers.is_array()) throw DataError(std::string("type must be array, but is ") + numbers.type_name());
      // Entries after the third are ignored, and a shorter list keeps the default for the
      // components it lacks.
      for (std::size_t position = 0; position < 3 && position < numbers.size(); ++position)
         components[position] = realValue(numbers[position]);
   };
   auto transform = document.find("transform");
   if (transform != document.end()) {
      log(severityInformation, "Reading compressed CityJSON file.");
      if (!transform->is_object()) throw DataError(std::string("'transform' must be an object, but is ") + transform->type_name());
      auto scaleMember = transform->find("scale");
      auto translateMember = transform->find("translate");
      if (scaleMember != transform->end()) takeComponents(*scaleMember, scale);
      if (translateMember != transform->end()) takeComponents(*translateMember, translate);
      if (scaleMember == transform->end() || translateMember == transform->end())
         log(severityInformation, "Reading uncompressed CityJSON file.");
   } else {
      log(severityInformation, "Reading uncompressed CityJSON file.");
   }
   const Json& list = document.at("vertices");
   if (!list.is_array()) throw DataError(std::string("'vertices' must be an array, but is ") + list.type_name());
   vertices.reserve(vertices.size() + list.size());
   for (const Json& entry : list) {
      // The size is checked because three entries are indexed below; further ones are ignored.
      if (!entry.is_array() || entry.size() < 3) throw DataError("A vertex must be an array of three numbers");
      Vertex vertex{realValue(entry[0]) * scale[0] + translate[0], realValue(entry[1]) * scale[1] + translate[1],
         realValue(entry[2]) * scale[2] + translate[2]};
      // Checked after scaling, because the multiplication itself can overflow. The number in the
      // message is the position the vertex is about to take in the list.
      requireFinite(vertex, ("Vertex " + std::to_string(vertices.size())).c_str());
      vertices.push_back(vertex);
   }
}

void QLXCityJSONReader::readMetadata() {
   auto member = document.find("metadata");
   if (member == document.end()) {
      log(severityWarning, "The file does not contain any metadata ('referenceSystem', 'geographicalExtent' etc.)");
      // With no metadata there is nothing left to describe, so that part of the schema counts as
      // done.
      metadataSchemaDone = true;
      return;
   }
   if (!member->is_object()) throw DataError(std::string("'metadata' must be an object, but is ") + member->type_name());
   // A copy is taken because readFeature empties this member once the metadata feature is
   // delivered, while the document stays as it is.
   metadata = *member;
   metadataSchemaDone = false;
   auto referenceSystem = metadata.find("referenceSystem");
   if (referenceSystem == metadata.end()) {
      log(severityWarning, "Coordinate Reference System is not set in the file");
      return;
   }
   coordinateSystemName = referenceSystem->get<std::string>();
   const std::string marker = "EPSG::";
   // Shortens a URN to authority and code: "urn:ogc:def:crs:EPSG::7415" becomes "EPSG:7415". A
   // name without the marker is kept as it is.
   if (std::size_t found = coordinateSystemName.find(marker); found != std::string::npos)
      coordinateSystemName = "EPSG:" + coordinateSystemName.substr(found + marker.size());
   log(severityInformation, "Coordinate Reference System is set to " + coordinateSystemName);
}

HostStatus QLXCityJSONReader::abort() {
   close();
   return statusSuccess;
}

HostStatus QLXCityJSONReader::close() {
   // Reads the pointer directly instead of calling session(), which throws when there is none. The
   // destructor runs this method, and an exception leaving it would end the process.
   HostSession* hostSession = pluginReferences().session;
   for (auto& [type, feature] : schemaFeatures)
      if (hostSession) hostSession->destroyFeature(feature);
   // Emptying the map keeps a further close, such as the one from the destructor, from destroying
   // the same features again.
   schemaFeatures.clear();
   inputFile.close();
   if (hostSession) {
      hostSession->destroyString(textureCoordinateU);
      hostSession->destroyString(textureCoordinateV);
   }
   log(severityInformation, "Closing reader on dataset " + datasetName);
   log(severityInformation, "Skipped reading " + std::to_string(skippedFeatureCount) +
      " features due to 'CityJSON Level of Detail' parameter setting");
   return statusSuccess;
}

}  // namespace urbanform
