/*
 * Checks, prints and hashes serialized spatial values without looking past their metadata. Type
 * creation normalises the given properties first, and both the name and the type object come from
 * that normalised map. accepts decides whether a value is well formed by trying to read its
 * metadata, and convert relies on it, turning whatever it refuses into null. Library errors are
 * translated in one helper, so write and hash pass them on as RVX_SpatialException while accepts
 * turns them into false.
 */
#include "rts/rvx/types/SpatialType.hpp"

#include "rts/rvx/data/SpatialErrors.hpp"
#include "rts/rvx/data/TypeFactory.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/types/PropertyNumbers.hpp"

#include "spatial/SpatialExceptions.hpp"
#include "spatial/SpatialSerializer.hpp"

#include <istream>
#include <iterator>
#include <ostream>

namespace norda::rvx {

namespace {

constexpr uint64_t largestPrecision = 1073741823;

SpatialMetadata readSpatialMetadata(const typed_value& value) {
   try {
      return SpatialMetadata::Deserialize(value.data, value.length);
   } catch (const SpatialException& error) {
      throw RVX_SpatialException(spatialErrorCode(error), "");
   }
}

}

void spatial::create_spatial(PropertyMap& normalised, const PropertyMap& given) {
   normalised[u"scale"] = u"1";
   uint64_t precision =
      precisionForSize(propertyNumber(given, u"precision").value_or(largestPrecision), propertyNumber(given, u"size"), 1);
   normalised[u"precision"] = toUtf16(std::to_string(precision));
   // One unit is one byte here, so size is the same number as precision.
   normalised[u"size"] = normalised[u"precision"];
   for (const char16_t* kept : {u"average-vertex-count", u"spatial-primitive-flags"})
      if (const std::u16string* value = findProperty(given, kept)) normalised[kept] = *value;
}

std::u16string spatial::name_type(const PropertyMap& properties) {
   PropertyMap normalised;
   create_spatial(normalised, properties);
   const std::u16string& precision = normalised[u"precision"];
   // The largest precision stands for no limit; a normalised precision of 100 gives
   // spatial(100,1).
   return precision != u"1073741823" ? u"spatial(" + precision + u",1)" : std::u16string(u"slob(1)");
}

std::unique_ptr<usrtype> spatial::create_type(const PropertyMap& properties) {
   PropertyMap normalised;
   create_spatial(normalised, properties);
   normalised[u"type"] = name_type(properties);
   normalised[u"factory"] = u"spatial";
   normalised[u"datatype"] = u"spatial";
   normalised[u"fixed"] = u"false";
   return std::make_unique<spatial>(normalised);
}

void spatial::register_spatial_type() {
   usrtype::type_factory().register_type(u"spatial", &spatial::name_type, &spatial::create_type);
}

std::istream& spatial::read(std::istream& in, typed_value& out) const {
   if (read_null(in)) {
      null_value(out);
      return in;
   }
   std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   // Taken until the stream's end, which fails it.
   in.setstate(std::ios::eofbit | std::ios::failbit);
   // bytes ends with this call, so out is asked to own its data instead of borrowing it.
   out.assign(this, bytes.data(), std::min<uint64_t>(bytes.size(), static_cast<uint64_t>(precision)), false);
   return in;
}

std::ostream& spatial::write(std::ostream& os, const typed_value& value) const {
   if (!value.data) return write_null(os);
   if (value.length == 0) return os;
   static const char* const names[] = {"Invalid", "POINT()", "LINESTRING()", "POLYGON()", "MULTIPOINT()", "MULTILINESTRING()",
      "MULTIPOLYGON()", "GEOMETRYCOLLECTION()"};
   unsigned kind = readSpatialMetadata(value).GetSpatialType();
   // The table is indexed by the library's kind numbers, so its order must not change; a number
   // from 8 up writes Invalid.
   return os << names[kind < 8 ? kind : 0];
}

bool spatial::accepts(const typed_value& value) const {
   if (!value.type || typeid(*value.type) != typeid(spatial)) return false;
   if (!value.data) return true;
   // Scale and length are tested before the metadata is read, which is the step that can throw.
   if (value.type->scale != 1 || value.length > size) return false;
   try {
      readSpatialMetadata(value);
      return true;
   } catch (const RVX_SpatialException&) {
      return false;
   }
}

typed_value& spatial::convert(typed_value& out, const typed_value& value) const {
   if (value.data && accepts(value)) return out.assign(value);
   return null_value(out);
}

uint32_t spatial::hash(const typed_value& value) const {
   // Null has no metadata to read, so it gets a fixed hash.
   if (!value.data) return 0xFFFFFFFFu;
   return readSpatialMetadata(value).GetChecksum();
}

}
