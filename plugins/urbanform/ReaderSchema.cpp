// Schema features of the reader: inferred from the document, or taken from a starting schema.
#include "plugins/urbanform/PluginReferences.h"
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/StartingSchema.h"

#include <exception>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

// Returns an empty string for a kind outside these four groups. buildSchema relies on that to log
// the kind and fall back to "qlx_no_geom".
std::string geometryDefinition(const std::string& kind) {
   if (kind == "MultiPoint") return "qlx_point";
   if (kind == "MultiLineString") return "qlx_line";
   if (kind == "MultiSurface" || kind == "CompositeSurface") return "qlx_surface";
   if (kind == "Solid" || kind == "MultiSolid" || kind == "CompositeSolid") return "qlx_solid";
   return "";
}

// A null, an empty object and an empty array read as no type. A number, a boolean or a filled
// container makes get() throw, which readSchema catches, logs and turns into a failure status.
std::string typeText(const Json& type) {
   if (type.is_null() || ((type.is_object() || type.is_array()) && type.empty())) return "";
   return type.get<std::string>();
}

}  // namespace

// Hands out one schema feature per call, in the byte order of the type names. buildSchema is
// called each time, but its two done flags make later calls pass straight through, so the table is
// filled once and then drained until it is empty, which is how the end is signalled.
HostStatus QLXCityJSONReader::readSchema(HostFeature& feature, bool& endOfSchema) {
   try {
      if (buildSchema() != statusSuccess) return statusFailure;
   } catch (const std::exception& error) {
      log(severityError, error.what());
      return statusFailure;
   }
   if (schemaFeatures.empty()) {
      endOfSchema = true;
      return statusSuccess;
   }
   auto first = schemaFeatures.begin();
   HostFeature* schemaFeature = first->second;
   // The table owns its features, so the entry is taken out first. The content is then copied into
   // the host's feature and the reader's own one is given back to the session.
   schemaFeatures.erase(first);
   schemaFeature->copyInto(feature);
   session().destroyFeature(schemaFeature);
   endOfSchema = false;
   return statusSuccess;
}

HostStatus QLXCityJSONReader::buildSchema() {
   // In this mode the document is not scanned at all, because both flags are set before the load.
   // With "none" the table stays empty, and the first readSchema call reports the end of the
   // schema.
   if (startingSchemaMode && !metadataSchemaDone) {
      metadataSchemaDone = true;
      cityObjectsSchemaDone = true;
      if (startingSchema != "none" &&
          loadStartingSchema(pluginReferences().readerLog, startingSchema, schemaFeatures) != statusSuccess)
         return statusFailure;
   }
   auto schemaFeature = [&](const std::string& type) -> HostFeature& {
      // The null placeholder keeps createFeature from running for a type already in the table.
      // City objects of one type thus share one schema feature, which gathers the attributes of
      // them all.
      auto [entry, inserted] = schemaFeatures.try_emplace(type, nullptr);
      if (inserted) {
         entry->second = session().createFeature();
         entry->second->setFeatureType(type.c_str());
      }
      return *entry->second;
   };
   if (!metadataSchemaDone) {
      if (auto member = document.find("metadata"); member != document.end()) {
         HostFeature& metadataFeature = schemaFeature("Metadata");
         metadataFeature.setText("qlx_geometry{0}", "qlx_no_geom");
         // Metadata members are declared as strings whatever their JSON value is. A "metadata"
         // member that is not an object still gives a feature, with no attributes.
         if (member->is_object())
            for (const auto& [name, value] : member->items()) metadataFeature.defineAttribute(name.c_str(), "string");
      }
      metadataSchemaDone = true;
   }
   if (!cityObjectsSchemaDone) {
      for (const auto& [identifier, cityObject] : document.at("CityObjects").items()) {
         HostFeature& typeFeature = schemaFeature(cityObject.at("type").get<std::string>());
         typeFeature.defineAttribute("fid", "string");
         const Json& attributes = memberOrNull(cityObject, "attributes");
         if (!attributes.is_null() && !attributes.is_object()) throw DataError("The attributes of " + identifier + " are not an object");
         for (const auto& [name, value] : attributes.items()) {
            // The float test must come before the general number test, which is true for floats
            // too: 2.5 gives real64 and 2 gives int32. Nulls, arrays and objects leave the pointer
            // null, so they are reported and not declared.
            const char* type = nullptr;
            if (value.is_string()) type = "string";
            else if (value.is_number_float()) type = "real64";
            else if (value.is_number()) type = "int32";
            else if (value.is_boolean()) type = "logical";
            if (type) {
               typeFeature.defineAttribute(name.c_str(), type);
               continue;
            }
            // The set remembers the pair of name and value type, so a thousand objects with a null
            // "height" log one warning. An array under the same name would log one more.
            if (reportedAttributeValueTypes.insert(name + value.type_name()).second)
               log(severityWarning, std::string("Attribute value type '") + value.type_name() + "' is not allowed, in '" + name + "'.");
         }
         const Json& geometries = memberOrNull(cityObject, "geometry");
         if (!geometries.is_null() && !geometries.is_array()) throw DataError("The geometry of " + identifier + " is not an array");
         // The schema still needs a geometry entry for an object without any, so slot 0 is marked
         // as having none.
         if (memberCount(geometries) == 0) {
            log(severityWarning, "Empty geometry for CityObject");
            typeFeature.setText("qlx_geometry{0}", "qlx_no_geom");
            continue;
         }
         // The position in the array picks the slot: a third geometry is described under
         // "qlx_geometry{2}". Numbering starts again for every city object, so objects of one type
         // write to the same slots.
         for (std::size_t position = 0; position < geometries.size(); ++position) {
            const Json& geometry = geometries[position];
            if (!geometry.is_object()) throw DataError("A geometry of " + identifier + " is not an object");
            std::string kind = typeText(memberOrNull(geometry, "type"));
            // An instance has no shape of its own, so its kind is read from the template it points
            // to. A missing "template" member throws and fails the schema.
            if (kind == "GeometryInstance") kind = typeText(memberOrNull(templateAt(indexValue(geometry.at("template"))), "type"));
            std::string definition = geometryDefinition(kind);
            if (definition.empty()) {
               log(severityWarning, "No match for geometry type " + kind);
               definition = "qlx_no_geom";
            }
            typeFeature.setText(("qlx_geometry{" + std::to_string(position) + "}").c_str(), definition.c_str());
         }
      }
      cityObjectsSchemaDone = true;
   }
   return statusSuccess;
}

}  // namespace urbanform
