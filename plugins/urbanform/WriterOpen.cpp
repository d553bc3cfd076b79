// The writer object: construction, open with its keywords and definitions, abort and destruction.
#include "plugins/urbanform/NumberText.h"
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONWriter.h"
#include "plugins/urbanform/SessionObjects.h"
#include "plugins/urbanform/StartingSchema.h"

#include <unistd.h>

#include <exception>
#include <limits>

using namespace qlx::v1_1;

namespace urbanform {

QLXCityJSONWriter::QLXCityJSONWriter(const std::string& typeName, const std::string& keyword)
    : writerTypeName(typeName), writerKeyword(keyword) {}

QLXCityJSONWriter::~QLXCityJSONWriter() {
   close();
   // A writer that never completed its document leaves no partial file behind.
   if (outputFile.is_open()) outputFile.close();
   if (!temporaryName.empty()) ::unlink(temporaryName.c_str());
}

HostSession& QLXCityJSONWriter::session() const {
   HostSession* hostSession = pluginReferences().session;
   if (!hostSession) throw std::logic_error("The host has not handed over its session");
   return *hostSession;
}

void QLXCityJSONWriter::log(Severity severity, const std::string& text) const {
   if (HostLog* hostLog = pluginReferences().writerLog) hostLog->logMessage(severity, text.c_str());
}

bool QLXCityJSONWriter::writesSchemaFrom11() const { return cityJsonVersion >= "1.1"; }

HostStatus QLXCityJSONWriter::open(const char* name, const HostStringList&) {
   try {
      return openDataset(name ? name : "");
   } catch (const std::exception& error) {
      log(severityError, error.what());
      return statusFailure;
   }
}

void QLXCityJSONWriter::readKeywords() {
   HostKeywordSource* keywords = pluginReferences().writerKeywords;
   if (!keywords) throw DataError("The writer has no keyword source");
   SessionString text(session());
   auto fetch = [&](const char* setting) {
      keywords->fetchText(writerKeyword.c_str(), writerTypeName.c_str(), setting, *text);
      return text.value();
   };
   useCompression = fetch("_USE_COMPRESSION") == "Yes";
   std::string digits = fetch("_IMPORTANT_DIGITS");
   std::optional<std::int64_t> digitCount = leadingInteger(digits);
   // Beyond 17 digits a 64-bit real has nothing left to round, and quantized coordinates would overflow.
   if (!digitCount || *digitCount < 0 || *digitCount > 17)
      throw DataError("The '_IMPORTANT_DIGITS' setting '" + digits + "' is not a number of digits from 0 to 17");
   importantDigits = static_cast<std::int32_t>(*digitCount);
   std::int32_t size = 0;
   if (keywords->fetchInteger(writerKeyword.c_str(), writerTypeName.c_str(), "_INDENT_SIZE", size)) indentSize = size;
   indentWithTabs = fetch("_INDENT_CHARACTERS") == "Tabs";
   prettyPrint = fetch("_PRETTY_PRINT") == "Yes";
   removeDuplicates = fetch("_REMOVE_DUPLICATES") == "Yes";
   cityJsonVersion = fetch("_CITYJSON_VERSION");
   textureOutputFormat = fetch("_TEXTURE_OUTPUT_FORMAT");
   if (textureOutputFormat == "Auto") textureOutputFormat.clear();
}

HostStatus QLXCityJSONWriter::openDataset(const std::string& name) {
   readKeywords();
   geometryFactory = session().geometryFactory();
   geometryVisitor = std::make_unique<QLXCityJSONGeometryVisitor>(*geometryFactory, session(), removeDuplicates,
      importantDigits, textureTable, materialTable);
   // From 1.1 on the schema wants "lod" as text.
   geometryVisitor->lodAsText = writesSchemaFrom11();
   datasetName = name;
   log(severityInformation, "Opening writer on dataset " + datasetName);
   definitionFeatures = session().createFeatureVector();
   readDefinitions();
   for (std::uint32_t position = 0; position < definitionFeatures->count(); ++position) {
      const HostFeature& definition = *definitionFeatures->entry(position);
      std::map<std::string, std::string> types;
      SessionString attribute(session());
      SessionString type(session());
      for (std::uint32_t entry = 0; definition.attributeDefinition(entry, *attribute, *type); ++entry)
         types[attribute.value()] = type.value();
      attributeTypes[definition.featureType()] = std::move(types);
   }
   if (loadStartingSchemaTypeNames(pluginReferences().writerLog, cityJsonVersion, cityObjectTypes) != statusSuccess)
      return statusFailure;
   temporaryName = datasetName + ".writing";
   outputFile.open(temporaryName, std::ios::out | std::ios::trunc);
   if (!outputFile.is_open() || !outputFile.good()) {
      temporaryName.clear();
      return statusFailure;
   }
   document = {{"type", "CityJSON"}, {"version", cityJsonVersion}};
   return statusSuccess;
}

void QLXCityJSONWriter::readDefinitions() {
   HostKeywordSource* keywords = pluginReferences().writerKeywords;
   SessionStringList values(session());
   keywords->fetchValues((writerKeyword + "_DEF").c_str(), *values);
   if (values->count() == 0) return;
   SessionStringList names(session());
   SessionString directive(session());
   directive->set("FETCH_DEFS_ONLY", 15);
   if (!keywords->definedFeatureTypes(*values, *directive, *names)) return;
   std::vector<std::uint32_t> positions;
   for (std::uint32_t position = 0; position < values->count(); ++position)
      if (names->contains(values->entry(position))) positions.push_back(position);
   positions.push_back(values->count());
   std::vector<std::uint32_t> starts;
   for (std::size_t i = 0; i + 1 < positions.size(); ++i)
      if ((positions[i + 1] - positions[i]) % 2 == 1) starts.push_back(positions[i]);
   starts.push_back(values->count());
   for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      std::uint32_t start = starts[i];
      std::uint32_t pairs = (starts[i + 1] - start) / 2;
      SessionFeature definition(session());
      definition->setFeatureType(values->entry(start));
      SessionString name(session()), type(session());
      for (std::uint32_t pair = 0; pair < pairs; ++pair) {
         values->copyEntry(start + 1 + 2 * pair, *name);
         values->copyEntry(start + 2 + 2 * pair, *type);
         definition->defineAttribute(*name, *type, "qlx-system");
      }
      definitionFeatures->append(definition.release());
   }
}

HostStatus QLXCityJSONWriter::abort() {
   close();
   return statusSuccess;
}

}  // namespace urbanform
