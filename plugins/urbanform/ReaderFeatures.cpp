// Feature production: the Metadata feature, then one feature per CityObject in identifier order.
#include "plugins/urbanform/QLXCityJSONReader.h"
#include "plugins/urbanform/SessionObjects.h"

#include <exception>

using namespace qlx::v1_1;

namespace urbanform {

namespace {

// Delivers one host feature per call, turning any exception into a logged failure status. The
// metadata goes out first and is then emptied, so later calls walk the CityObjects with a cursor
// that stays in the reader between calls. Each CityObject gets its type, identifier, attributes
// and relations, and then the geometries whose level matches the chosen one. It needs an open that
// has set the cursor.
bool isEmpty(const Json& value) { return value.is_null() || ((value.is_object() || value.is_array()) && value.empty()); }

}  // namespace

HostStatus QLXCityJSONReader::read(HostFeature& feature, bool& endOfData) {
   try {
      return readFeature(feature, endOfData);
   } catch (const std::exception& error) {
      log(severityError, error.what());
      return statusFailure;
   }
}

HostStatus QLXCityJSONReader::readFeature(HostFeature& feature, bool& endOfData) {
   feature.setCoordinateSystem(coordinateSystemName.c_str());
   if (!cursorSet) throw DataError("The reader holds no opened CityJSON document");
   if (!textureCoordinateU) throw DataError("The reader is closed");
   const Json& cityObjects = document.at("CityObjects");
   while (true) {
      // Both conditions are needed: a file without CityObjects still delivers its metadata before
      // the end is reported.
      if (cityObjectCursor == cityObjects.cend() && isEmpty(metadata)) {
         endOfData = true;
         return statusSuccess;
      }
      if (!isEmpty(metadata)) {
         feature.setFeatureType("Metadata");
         copyAttributes(feature, metadata);
         metadata = Json();
         endOfData = false;
         return statusSuccess;
      }
      // Skipping happens inside the loop so that the end test runs again before the cursor is
      // dereferenced.
      if (!passedOver(*cityObjectCursor)) break;
      ++cityObjectCursor;
      ++skippedFeatureCount;
   }
   const std::string& identifier = cityObjectCursor.key();
   const Json& cityObject = *cityObjectCursor;
   feature.setFeatureType(cityObject.at("type").get<std::string>().c_str());
   feature.setText("fid", identifier.c_str());
   if (const Json& attributes = memberOrNull(cityObject, "attributes"); !isEmpty(attributes))
      copyAttributes(feature, attributes);
   copyRelations(feature, memberOrNull(cityObject, "children"), "cityjson_children");
   copyRelations(feature, memberOrNull(cityObject, "parents"), "cityjson_parents");
   std::string lod = chosenLod(cityObject);
   PendingGeometry aggregate(*geometryFactory, geometryFactory->createAggregate());
   forEachValue(memberOrNull(cityObject, "geometry"), [&](const Json& geometry) {
      if (HostGeometry* built = buildGeometry(geometry, vertices, lod, false)) aggregate->appendPart(built);
   });
   // A single part is set without its aggregate wrapper, several stay together in it, and with
   // none the feature gets no geometry.
   if (aggregate->partCount() == 1) {
      feature.setGeometry(aggregate->detachLastPart());
   } else if (aggregate->partCount() > 1) {
      feature.setGeometry(aggregate.release());
   }
   ++cityObjectCursor;
   endOfData = false;
   return statusSuccess;
}

void QLXCityJSONReader::copyAttributes(HostFeature& feature, const Json& object) {
   if (!object.is_object()) throw DataError(std::string("Attributes must be an object, but are ") + object.type_name());
   for (const auto& [name, value] : object.items()) {
      if (value.is_string()) {
         feature.setText(name.c_str(), value.get_ref<const std::string&>().c_str());
      } else if (value.is_number_float()) {
         // Floats are tested first because is_number() is also true for them.
         feature.setReal(name.c_str(), value.get<double>());
      } else if (value.is_number()) {
         // Keeps the low 32 bits: -1 stays -1, while 4294967298 becomes 2.
         feature.setInteger(name.c_str(), static_cast<std::int32_t>(static_cast<std::uint32_t>(value.get<std::uint64_t>())));
      } else if (value.is_boolean()) {
         feature.setBoolean(name.c_str(), value.get<bool>());
      } else {
         // Null, arrays and objects are stored as compact JSON text. The replace handler
         // substitutes invalid UTF-8, where the default one would throw.
         feature.setText(name.c_str(), value.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
      }
   }
}

void QLXCityJSONReader::copyRelations(HostFeature& feature, const Json& relations, const char* attribute) {
   if (isEmpty(relations)) return;
   if (!relations.is_array()) throw DataError(std::string("'") + attribute + "' must come from an array");
   SessionStringList list(session());
   // An identifier that is not a string makes get_ref throw, which ends this read with a failure.
   for (const Json& identifier : relations) list->append(identifier.get_ref<const std::string&>().c_str());
   feature.setTextList(attribute, *list);
}

}  // namespace urbanform
