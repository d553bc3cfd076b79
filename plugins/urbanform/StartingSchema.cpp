/*
 * Turns an installed CityJSON schema file into host schema features, one for the metadata and one
 * per named city object type. The loader walks the JSON schema, flattens nested properties into
 * dotted attribute names and collects the features in a table of its own. That table is merged
 * into the caller's once the whole file has been read. Features are raw host objects, so each one
 * is at any time owned by a holder or by a table, and the error path destroys what was collected.
 * The host's session must be set before any of this runs.
 */
#include "plugins/urbanform/StartingSchema.h"

#include "plugins/urbanform/JsonAccess.h"
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/SessionObjects.h"

#include <exception>
#include <fstream>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

HostSession& session() {
   HostSession* hostSession = pluginReferences().session;
   if (!hostSession) throw std::logic_error("The host has not handed over its session");
   return *hostSession;
}

void logError(HostLog* log, const std::string& text) {
   if (log) log->logMessage(severityError, text.c_str());
}

/// Schema nodes nest as deep as the parsed file allows, which parseDocument bounds.
void addSchemaAttributes(HostFeature& feature, const std::string& name, const Json& node) {
   // A null node, such as a missing "items", adds nothing. Any other value that is no object
   // throws and ends the load.
   if (!node.is_object()) {
      if (node.is_null()) return;
      throw DataError("The schema node of " + name + " is not an object");
   }
   const Json& type = memberOrNull(node, "type");
   if (type.is_null()) {
      // A node without "type" is searched one level down, and object members are taken as nodes:
      // "bounds" with an object member "low" continues as "bounds.low". Arrays and plain values
      // are passed over.
      for (const auto& [member, value] : node.items())
         if (value.is_object()) addSchemaAttributes(feature, name + "." + member, value);
      return;
   }
   // A type given as a list, such as ["string", "null"], declares no attribute.
   if (!type.is_string()) return;
   const std::string& text = type.get_ref<const std::string&>();
   if (text == "string") {
      feature.defineAttribute(name.c_str(), "string");
   } else if (text == "number") {
      feature.defineAttribute(name.c_str(), "real64");
   } else if (text == "integer") {
      feature.defineAttribute(name.c_str(), "int32");
   } else if (text == "object") {
      // Properties are flattened: an object "address" with a string property "city" declares
      // "address.city". The object itself gets no attribute.
      const Json& properties = memberOrNull(node, "properties");
      if (!properties.is_null() && !properties.is_object()) throw DataError("The properties of " + name + " are not an object");
      for (const auto& [member, child] : properties.items()) addSchemaAttributes(feature, name + "." + member, child);
   } else if (text == "array") {
      // These two hold links between city objects and not attribute data. The test is on the full
      // name, so a nested "x.children" is still declared.
      if (name == "children" || name == "parents") return;
      // An array is described by its items under a name with "{}" added: a list of strings called
      // "tags" becomes "tags{}".
      addSchemaAttributes(feature, name + "{}", memberOrNull(node, "items"));
   }
}

// Adds one part's properties to the feature and sets typeName when the part names a type. A part
// without a type leaves typeName alone, so the parts of one entry can be read in turn with the
// same variable.
void readCityObjectSchemaPart(const Json& part, HostFeature& feature, std::string& typeName) {
   const Json& properties = memberOrNull(part, "properties");
   if (!properties.is_null() && !properties.is_object()) throw DataError("A CityObject schema part's properties are not an object");
   for (const auto& [key, node] : properties.items()) {
      if (key == "attributes") {
         const Json& attributes = memberOrNull(node, "properties");
         if (!attributes.is_null() && !attributes.is_object()) throw DataError("The attribute properties are not an object");
         // Attribute names are entered without an "attributes." prefix, which matches the plain
         // names buildSchema takes from a document.
         for (const auto& [name, attribute] : attributes.items()) addSchemaAttributes(feature, name, attribute);
      } else if (key == "type" && node.is_object() && memberOrNull(node, "enum").is_array()) {
         // The first enum entry names the type and further ones are ignored.
         const Json& names = node["enum"];
         if (names.empty() || !names[0].is_string()) throw DataError("A CityObject type's enum does not start with a text");
         typeName = names[0].get<std::string>();
      } else if (key == "type" && node.is_object() && memberOrNull(node, "const").is_string()) {
         // Later schema versions name a type by a constant instead of a one-entry enum.
         typeName = node["const"].get<std::string>();
      } else {
         addSchemaAttributes(feature, key, node);
      }
   }
}

void setNoGeometry(HostFeature& feature) { feature.setText("qlx_geometry{0}", "qlx_no_geom"); }

// The table takes ownership of the feature. Under a name already present, the old feature is
// destroyed and the new one takes its place, so neither leaks.
void enter(SchemaFeatureTable& table, const std::string& name, HostFeature* feature) {
   auto [entry, inserted] = table.try_emplace(name, feature);
   if (!inserted) {
      session().destroyFeature(entry->second);
      entry->second = feature;
   }
}

}  // namespace

// A file that cannot be opened is logged and answered with a failure status. Errors in the file's
// structure leave as exceptions, so a caller has to handle both.
HostStatus loadStartingSchema(HostLog* log, const std::string& folderName, SchemaFeatureTable& table) {
   std::string path = std::string(session().installationFolder()) + "/plugins/urbanform/" + folderName + "/schemas/" +
      "cityjson.min.schema.json";
   std::ifstream file(path);
   if (!file.is_open()) {
      logError(log, "Unknown setting for CityJSON writer's starting schema.");
      logError(log, "Schema file does not exist");
      return statusFailure;
   }
   Json schema = parseDocument(file);
   // Built aside, so that a failing file leaves the caller's table as it was.
   SchemaFeatureTable loaded;
   try {
      const Json& properties = memberOrNull(schema, "properties");
      HostFeature& metadata = *loaded.emplace("Metadata", session().createFeature()).first->second;
      metadata.setFeatureType("Metadata");
      const Json& metadataMembers = memberOrNull(memberOrNull(properties, "metadata"), "properties");
      if (!metadataMembers.is_object()) throw DataError("The schema file holds no metadata properties");
      for (const auto& [name, node] : metadataMembers.items()) addSchemaAttributes(metadata, name, node);
      setNoGeometry(metadata);
      const Json& types = memberOrNull(memberOrNull(memberOrNull(properties, "CityObjects"), "additionalProperties"), "oneOf");
      // An entry's type name is known only after its parts are read, so the feature is built
      // without a name first. The holder destroys it if a part throws or if no name turns up.
      forEachValue(types, [&](const Json& entry) {
         SessionFeature feature(session());
         feature->defineAttribute("fid", "string");
         std::string typeName;
         forEachValue(memberOrNull(entry, "allOf"), [&](const Json& part) {
            // One level of nested "allOf" is opened up, and its members are read as if they were
            // parts of the entry itself.
            if (part.is_object() && memberOrNull(part, "allOf").is_array()) {
               for (const Json& subPart : part["allOf"]) readCityObjectSchemaPart(subPart, *feature, typeName);
            } else {
               readCityObjectSchemaPart(part, *feature, typeName);
            }
         });
         if (typeName.empty()) return;
         feature->setFeatureType(typeName.c_str());
         setNoGeometry(*feature);
         enter(loaded, typeName, feature.release());
      });
   } catch (...) {
      // The table holds raw pointers and frees nothing itself, so the features are given back here
      // before the error goes on to the caller.
      for (auto& [name, feature] : loaded) session().destroyFeature(feature);
      throw;
   }
   // From here the caller's table owns the features. One that was already there under the same
   // name is replaced.
   for (auto& [name, feature] : loaded) enter(table, name, feature);
   return statusSuccess;
}

HostStatus loadStartingSchemaTypeNames(HostLog* log, const std::string& folderName, std::vector<std::string>& names) {
   SchemaFeatureTable table;
   HostStatus status = loadStartingSchema(log, folderName, table);
   // Only the names are wanted, so each feature is destroyed once its name is copied. After a
   // failure status the table is empty and nothing is appended.
   for (auto& [name, feature] : table) {
      names.push_back(name);
      session().destroyFeature(feature);
   }
   return status;
}

}  // namespace urbanform
