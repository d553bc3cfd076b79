/*
 * Holds text in code units of one, two or four bytes, the width being the type's scale. Properties
 * are normalised first, and the type's name and object are built from the normalised map. Reading
 * takes UTF-8 and transcodes it to the type's width, and writing goes the other way. convert
 * passes fitting values through, recodes and cuts other varchars, and sends the remaining types
 * through their written text and back through read. Hashing and ordering are left to the collation
 * once nulls are settled.
 */
#include "rts/rvx/types/VarcharType.hpp"

#include "rts/rvx/data/Collation.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/TranscodeBuffer.hpp"
#include "rts/rvx/data/TypeFactory.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Unicode.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/types/PropertyNumbers.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

namespace norda::rvx {

namespace {

constexpr uint64_t largestPrecision = 1073741823;

int32_t scaleOf(const PropertyMap& properties) {
   std::optional<uint64_t> scale = propertyNumber(properties, u"scale");
   return scale ? static_cast<int32_t>(*scale) : 2;
}

// Text in UTF-8 as a value of a byte-string type of code unit width 1.
const usrtype& utf8Text() {
   static const usrtype type(1);
   return type;
}

// value in the code units of target's width, as bytes target owns.
typed_value& transcode(typed_value& out, const usrtype& target, const typed_value& value) {
   transcode_buffer buffer;
   typed_value empty(&target, "", 0, true), joined(&target);
   // Joining value to an empty string of the target type makes concat do the transcoding. out then
   // gets bytes of its own, because buffer ends with this call.
   buffer.concat(joined, empty, value);
   return out.assign(&target, joined.data, joined.length, false);
}

// The code units the first n characters of width-byte units cover.
uint64_t prefixUnits(const uint8_t* data, uint64_t units, uint64_t n, int32_t width) {
   // A four-byte unit is one character; narrower units are stepped character by character. In
   // UTF-16, a letter, a surrogate pair and a letter with n = 2 give 3 units.
   if (width == 4) return std::min(units, n);
   uint64_t at = 0;
   for (uint64_t characters = 0; characters < n && at < units; ++characters) {
      if (width == 2) {
         std::u16string_view text(reinterpret_cast<const char16_t*>(data), units);
         unicode::forwardUTF16(text.data(), &at, units);
      } else {
         unicode::forwardUTF8(data, &at, units);
      }
   }
   return at;
}

}

void varchar::create_varchar(PropertyMap& normalised, const PropertyMap& given) {
   if (const std::u16string* scale = findProperty(given, u"scale")) {
      std::optional<uint64_t> value = readPropertyNumber(*scale);
      if (!value || (*value != 1 && *value != 2 && *value != 4))
         throw RVX_InvalidArgument(40691, "varchar::create_varchar: Invalid scale");
      normalised[u"scale"] = *scale;
   } else {
      normalised[u"scale"] = u"2";
   }
   // A character takes at most 4 bytes in every encoding.
   uint64_t precision =
      precisionForSize(propertyNumber(given, u"precision").value_or(largestPrecision), propertyNumber(given, u"size"), 4);
   normalised[u"precision"] = toUtf16(std::to_string(precision));
   // The size is in bytes, so a precision of 10 gives 40; the largest precision gives 4294967292,
   // which still fits 32 bits.
   normalised[u"size"] = toUtf16(std::to_string(4 * precision));
   const std::u16string* collationName = findProperty(given, u"collation");
   normalised[u"collation"] = collationName ? *collationName : u"binary";
}

std::u16string varchar::name_type(const PropertyMap& properties) {
   PropertyMap normalised;
   create_varchar(normalised, properties);
   const std::u16string& precision = normalised[u"precision"];
   // The largest precision stands for no limit and makes a clob; a precision of 10 with the
   // defaults gives varchar(10,2) collate binary.
   std::u16string name = precision != u"1073741823" ? u"varchar(" + precision + u"," : u"clob(";
   return name + normalised[u"scale"] + u") collate " + normalised[u"collation"];
}

std::unique_ptr<usrtype> varchar::create_type(const PropertyMap& properties) {
   PropertyMap normalised;
   create_varchar(normalised, properties);
   normalised[u"type"] = name_type(properties);
   normalised[u"factory"] = u"varchar";
   normalised[u"datatype"] = u"usr";
   normalised[u"fixed"] = u"false";
   return std::make_unique<varchar>(normalised);
}

void varchar::register_varchar_type() {
   usrtype::type_factory().register_type(u"varchar", &varchar::name_type, &varchar::create_type);
}

varchar::varchar(const PropertyMap& properties) : usrtype(properties, scaleOf(properties)) {}

std::istream& varchar::read(std::istream& in, typed_value& out) const {
   typed_value bytes;
   usrtype::read(in, bytes);
   if (!bytes.data) {
      null_value(out);
      return in;
   }
   // The precision counts code units here.
   if (width == 1 || bytes.length == 0) {
      out.assign(this, bytes.data, std::min<uint64_t>(bytes.length, static_cast<uint64_t>(precision)), false);
      return in;
   }
   typed_value text;
   transcode(text, *this, typed_value(&utf8Text(), bytes.data, bytes.length, true));
   // Cuts by code units and then goes back to bytes: 10 bytes of width 2 under precision 3 are 5
   // units, of which 3, or 6 bytes, stay.
   uint64_t kept = std::min<uint64_t>(text.length / static_cast<uint64_t>(width), static_cast<uint64_t>(precision));
   out.assign(this, text.data, kept * static_cast<uint64_t>(width), false);
   return in;
}

std::ostream& varchar::write(std::ostream& os, const typed_value& value) const {
   if (value.isNull()) return write_null(os);
   typed_value utf8;
   if (width == 1) utf8.assign(&utf8Text(), value.data, value.length, true);
   else transcode(utf8, utf8Text(), value);
   return utf8Text().write(os, utf8);
}

bool varchar::accepts(const typed_value& value) const {
   if (!value.type || typeid(*value.type) != typeid(varchar)) return false;
   if (value.isNull()) return true;
   if (value.type->width != width) return false;
   if (value.length > size) return false;
   // Text has no more characters than bytes, so a short value needs no counting: with precision 10
   // and size 40, 10 bytes pass here while 20 go on to charLength.
   if (4 * value.length <= size) return true;
   return value.charLength() <= precision;
}

typed_value& varchar::convert(typed_value& out, const typed_value& value) const {
   if (accepts(value)) return out.assign(value);
   const std::u16string* family = value.type ? findProperty(value.type->properties, u"factory") : nullptr;
   if (value.data && family && *family == u"varchar") {
      typed_value units;
      bool transcoded = value.type->width != width;
      if (transcoded) transcode(units, *this, value);
      else units.assign(value);
      uint64_t count = units.length / static_cast<uint64_t>(width);
      // Here the precision counts characters, unlike in read.
      uint64_t kept = prefixUnits(units.data, count, static_cast<uint64_t>(precision), width);
      return out.assign(this, units.data, kept * static_cast<uint64_t>(width), transcoded ? false : units.borrows());
   }
   std::ostringstream text;
   // 17 and 9 significant digits are enough to read a double or a float back exactly. The choice
   // goes by the value's length alone, and integers print the same either way.
   if (value.length == 8) text.precision(17);
   else if (value.length == 4) text.precision(9);
   value.type->write(text, value);
   std::string written = text.str();
   // Non-null text that does not already open with a quote is wrapped, while a null's text reaches
   // read bare.
   if (!value.isNull() && !written.empty() && written[0] != '\'') written = "'" + written + "'";
   std::istringstream in(written);
   read(in, out);
   return out;
}

uint32_t varchar::hash(const typed_value& value) const {
   if (!value.data) return 0xFFFFFFFFu;
   return collation->hash(value);
}

int32_t varchar::compare(const typed_value& a, const typed_value& b) const {
   // Nulls sort before all text and equal each other, so the collation sees only non-null values.
   if (!a.data) return b.data ? -1 : 0;
   if (!b.data) return 1;
   int32_t c = collation->compare(a, b);
   return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}
