// Feature conversion: each host feature becomes one CityObject of the document, or fills its metadata.
#include "plugins/urbanform/NumberText.h"
#include "plugins/urbanform/QLXCityJSONWriter.h"
#include "plugins/urbanform/SessionObjects.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

constexpr const char* cityObjectsLink = "https://www.cityjson.org/specs/#the-different-city-objects";

enum class TypeClass { text, integer, real, logical, date, unsupported };
enum class KindGroup { boolean, numeric, text, other };

// Sorts the type text declared in the schema. Text types match by prefix, so "char(20)" counts as
// text, while the others must match exactly.
TypeClass classOf(const std::string& declared) {
   if (declared == "string" || declared.rfind("char", 0) == 0) return TypeClass::text;
   for (const char* integer : {"int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"})
      if (declared == integer) return TypeClass::integer;
   if (declared == "number" || declared == "real32" || declared == "real64") return TypeClass::real;
   if (declared == "logical") return TypeClass::logical;
   if (declared == "date" || declared == "datetime") return TypeClass::date;
   return TypeClass::unsupported;
}

// Groups the kind of the value a feature really carries, which may differ from the declared type.
// writeAttributes combines the two to choose a conversion.
KindGroup groupOf(ValueKind kind) {
   switch (kind) {
      case ValueKind::boolean: return KindGroup::boolean;
      case ValueKind::real64:
      case ValueKind::int32:
      case ValueKind::int64: return KindGroup::numeric;
      case ValueKind::text: return KindGroup::text;
      default: return KindGroup::other;
   }
}

// Empty text is refused, so a bare "EPSG:" does not pass as a code.
bool digitsOnly(const std::string& text) {
   return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Keeps exceptions from reaching the host: they are logged and become a failure status.
HostStatus QLXCityJSONWriter::write(const HostFeature& feature) {
   try {
      return writeFeature(feature);
   } catch (const std::exception& error) {
      log(severityError, error.what());
      return statusFailure;
   }
}

// Checks the type, takes up the coordinate system, then fills the city object in the order
// attributes, relations, geometry. A feature without geometry is complete and succeeds with an
// empty "geometry" array.
HostStatus QLXCityJSONWriter::writeFeature(const HostFeature& feature) {
   if (!document.is_object()) throw DataError("The writer is not open");
   std::string type = feature.featureType();
   bool listed = std::find(cityObjectTypes.begin(), cityObjectTypes.end(), type) != cityObjectTypes.end();
   // A name outside the list passes if it starts with '+'. An empty type is tested first because
   // front() needs at least one character.
   if (!listed && (type.empty() || type.front() != '+')) {
      log(severityWarning, std::string("CityJSON feature is not one of the CityJSON types (") + cityObjectsLink +
         ") or an Extension ('+').");
      return statusFailure;
   }
   // Done before the metadata branch so that a metadata feature can supply the system too. With
   // several features, the last one that has a usable code sets the value.
   if (std::string system = feature.coordinateSystem(); !system.empty()) writeReferenceSystem(system);
   // "Metadata" gets this far only if cityObjectTypes lists it. It needs no fid and adds no city
   // object.
   if (type == "Metadata") {
      writeMetadata(feature);
      return statusSuccess;
   }
   std::string fid = takeFid(feature);
   if (!document["CityObjects"].is_object()) document["CityObjects"] = Json::object();
   // The reference points into the document, so everything written through it below lands there
   // directly.
   Json& cityObject = document["CityObjects"][fid] = Json::object();
   cityObject["type"] = type;
   geometryVisitor->cityObjectType = type;
   writeAttributes(feature, type, cityObject["attributes"] = Json::object());
   writeRelations(feature, "cityjson_children", "children", cityObject);
   writeRelations(feature, "cityjson_parents", "parents", cityObject);
   Json& geometries = cityObject["geometry"] = Json::array();
   const HostGeometry* geometry = feature.geometry();
   if (!geometry || geometry->isNull()) return statusSuccess;
   // The level of detail falls back to 2 when the trait is missing or holds no number. The warning
   // is given once per writer, but the fallback applies to every such feature.
   double lod = 2;
   SessionString lodText(session());
   std::optional<double> parsed;
   if (geometry->traitText("cityjson_lod", *lodText)) parsed = leadingReal(lodText.value());
   if (parsed) {
      lod = *parsed;
   } else if (!lodWarningGiven) {
      log(severityWarning, "The '" + type + "' does not have the required cityjson_lod' trait.  Assuming a LOD of '2' and continuing.");
      lodWarningGiven = true;
   }
   // The visitor writes into this feature's array through a pointer. It must be set before
   // accept() and is cleared afterwards, so that the visitor does not go on pointing at a finished
   // object.
   geometryVisitor->targetGeometries = &geometries;
   geometryVisitor->lod = lod;
   // Starts as failure, so a visit that never sets a status is not taken for success.
   HostStatus status = statusFailure;
   geometry->accept(*geometryVisitor, status);
   geometryVisitor->targetGeometries = nullptr;
   if (status != statusSuccess) {
      log(severityInformation, "Error writing geometry");
      return statusFailure;
   }
   return statusSuccess;
}

// Copies these two attributes when the feature has them as text; its other attributes are not
// written.
void QLXCityJSONWriter::writeMetadata(const HostFeature& feature) {
   for (const char* name : {"geographicLocation", "datasetTopicCategory"}) {
      SessionString value(session());
      if (feature.text(name, *value)) document["metadata"][name] = value.value();
   }
}

void QLXCityJSONWriter::writeReferenceSystem(const std::string& name) {
   // The published schemas accept one form of name per version: the URN up to 1.0, the OGC address later.
   std::string code;
   // The name must be one of these prefixes followed by digits alone. "EPSG:7415" gives "7415",
   // while "EPSG:7415+1" matches no form and ends in the warning.
   for (const std::string& prefix : {std::string("EPSG:"), std::string("urn:ogc:def:crs:EPSG::"),
           std::string("https://www.opengis.net/def/crs/EPSG/0/"), std::string("http://www.opengis.net/def/crs/EPSG/0/")})
      if (name.rfind(prefix, 0) == 0 && digitsOnly(name.substr(prefix.size()))) code = name.substr(prefix.size());
   if (code.empty()) {
      log(severityWarning, "The coordinate system '" + name + "' has no EPSG code; no 'referenceSystem' is written");
      return;
   }
   document["metadata"]["referenceSystem"] =
      writesSchemaFrom11() ? "https://www.opengis.net/def/crs/EPSG/0/" + code : "urn:ogc:def:crs:EPSG::" + code;
}

// Does not search usedFids for a free number. It relies on takeFid to keep the counter above the
// numbers already read, and enters its result so that a later feature with the same fid is seen as
// a duplicate.
std::string QLXCityJSONWriter::generateFid() {
   std::string fid = "QLX-" + std::to_string(nextGeneratedFid);
   ++nextGeneratedFid;
   usedFids.insert(fid);
   return fid;
}

// Returns the feature's own fid if it is present and new, otherwise a generated one. The
// missing-fid warning is given once, whereas every duplicate is reported because its value helps
// to find it.
std::string QLXCityJSONWriter::takeFid(const HostFeature& feature) {
   SessionString text(session());
   if (!feature.text("fid", *text)) {
      if (!fidWarningGiven) {
         log(severityWarning, "CityJSON features must have an attribute named 'fid' to uniquely identify them.  "
                              "Generating a unique fid' and continuing.");
         fidWarningGiven = true;
      }
      return generateFid();
   }
   std::string fid = text.value();
   if (!usedFids.insert(fid).second) {
      log(severityWarning, "CityJSON features must have an attribute named 'fid' to uniquely identify them.  Duplicate value '" +
         fid + "' found.  Generating a unique fid' instead and continuing.");
      return generateFid();
   }
   // Moves the counter past numbers that came in from outside: with the next number at 3, reading
   // "QLX-7" sets it to 8.
   if (fid.rfind("QLX-", 0) == 0) {
      std::optional<std::int64_t> number = leadingInteger(fid.substr(4));
      // The upper bound keeps the number plus one within 32 bits; larger numbers leave the counter
      // as it is.
      if (number && *number > 0 && *number < std::numeric_limits<std::int32_t>::max() && *number + 1 > nextGeneratedFid)
         nextGeneratedFid = static_cast<std::int32_t>(*number + 1);
   }
   return fid;
}

// Writes the attributes the schema declares for this type, converted to the declared type and not
// to the kind they arrive in. Undeclared ones, and all those of a type without declarations, are
// skipped without a message.
void QLXCityJSONWriter::writeAttributes(const HostFeature& feature, const std::string& type, Json& attributes) {
   auto declarations = attributeTypes.find(type);
   SessionStringList names(session());
   feature.attributeNames(*names);
   for (std::uint32_t position = 0; position < names->count(); ++position) {
      std::string name = names->entry(position);
      SessionString text(session());
      feature.text(name.c_str(), *text);
      std::string value = text.value();
      KindGroup kind = groupOf(feature.attributeKind(name.c_str()));
      // These have places of their own: the fid is the object's key, and the relations are written
      // by writeRelations.
      if (name == "fid" || name == "cityjson_parents" || name == "cityjson_children") continue;
      if (declarations == attributeTypes.end()) continue;
      auto declared = declarations->second.find(name);
      if (declared == declarations->second.end()) continue;
      const std::string& declaredType = declared->second;
      bool truth = feature.boolean(name.c_str()) == 1;
      auto notAllowed = [&] { log(severityWarning, "Attribute value type '" + declaredType + "' is not allowed. Not written."); };
      // The fallback keeps the value as text, so a failed conversion changes its type but does not
      // lose it.
      auto asString = [&](const char* wording) {
         log(severityWarning, "Attribute '" + name + "' cannot be converted to " + wording + ", writing string.");
         attributes[name] = value;
      };
      switch (classOf(declaredType)) {
         case TypeClass::text:
            if (kind == KindGroup::other) notAllowed();
            else attributes[name] = kind == KindGroup::boolean ? (truth ? "true" : "false") : value;
            break;
         case TypeClass::integer:
            if (kind == KindGroup::other) {
               notAllowed();
            } else if (kind == KindGroup::boolean) {
               attributes[name] = truth ? 1 : 0;
            } else if (std::optional<std::int64_t> number = leadingInteger(value)) {
               attributes[name] = *number;
            } else {
               asString("integer");
            }
            break;
         case TypeClass::real:
            if (kind == KindGroup::other) {
               log(severityWarning, "Attribute '" + declaredType + "' is not allowed. Not written.");
            } else if (kind == KindGroup::boolean) {
               // Written as 1.0 or 0.0, so the member stays a real number in the JSON output.
               attributes[name] = truth ? 1.0 : 0.0;
            } else if (std::optional<double> number = leadingReal(value)) {
               attributes[name] = *number;
            } else {
               asString("integer");
            }
            break;
         case TypeClass::logical:
            if (kind == KindGroup::boolean) {
               attributes[name] = truth;
            } else if (kind == KindGroup::numeric) {
               // Among numbers, 0 and 1 convert to a Boolean. A 2 is kept as the string "2" with a
               // warning, while a text value is left out.
               std::optional<std::int64_t> number = leadingInteger(value);
               if (number && (*number == 0 || *number == 1)) attributes[name] = *number == 1;
               else asString("Boolean");
            } else {
               log(severityWarning, "Attribute '" + name + "' cannot be converted to Boolean. Not written.");
            }
            break;
         case TypeClass::date:
            // The host's text is written unchanged; its form is not checked.
            attributes[name] = value;
            break;
         case TypeClass::unsupported:
            notAllowed();
            break;
      }
   }
}

// A missing or empty list adds no member at all. Entries keep their order and are not checked
// against the fids written, so a relation may name an object that comes later.
void QLXCityJSONWriter::writeRelations(const HostFeature& feature, const char* attribute, const char* member, Json& cityObject) {
   SessionStringList list(session());
   if (!feature.textList(attribute, *list) || list->count() == 0) return;
   Json& relations = cityObject[member] = Json::array();
   for (std::uint32_t position = 0; position < list->count(); ++position) relations.push_back(list->entry(position));
}

}  // namespace urbanform
