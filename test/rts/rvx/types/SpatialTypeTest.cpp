// Tests of the spatial type: names from its properties, the opaque value's metadata in its text,
// acceptance and hash, and raw text input.
#include "rts/rvx/data/SpatialErrors.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "rts/rvx/types/SpatialType.hpp"

#include "spatial/SpatialSerializer.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace norda::rvx {
namespace {

// Makes spatial types from property maps and checks their names, then feeds them values whose
// bytes begin with serialized metadata. That metadata supplies the kind for the text form and the
// checksum for the hash, while the length is held against the size of the type. The helper works
// on its own copy of the map, adds the factory key and initializes the type system before asking
// for the type, so the tests list just the properties they are about.
const usrtype* spatialType(PropertyMap properties) {
   InitializeTypeSystem();
   properties[u"factory"] = u"spatial";
   return usrtype::instance(properties);
}

// The metadata of a value of kind type with checksum, followed by body bytes.
std::vector<uint8_t> serialized(SpatialType type, uint32_t checksum, std::vector<uint8_t> body = {}) {
   SpatialByteVector bytes(korvane::pmr::new_delete_resource());
   SpatialMetadata(SimpleSpatialSerializerKind, 1, type, true, false, checksum).Serialize(bytes);
   std::vector<uint8_t> value(bytes.begin(), bytes.end());
   // The body goes behind the metadata, which is read from the start of the value.
   value.insert(value.end(), body.begin(), body.end());
   return value;
}

TEST(SpatialType, NormalisesItsPropertiesIntoItsName) {
   struct Case {
      PropertyMap given;
      const char16_t* name;
      const char16_t* size;
   };
   // The name and size follow from precision and size together. No precision and no size give slob
   // with 1073741823, which is 2^30 - 1; a size alone gives 65535; precision 300 gives 255 with
   // size 200 but 300 with size 300. A scale of 4 is replaced by 1.
   for (const Case& c : {Case{{}, u"slob(1)", u"1073741823"}, Case{{{u"precision", u"5000"}}, u"spatial(5000,1)", u"5000"},
           Case{{{u"size", u"1000"}}, u"spatial(65535,1)", u"65535"}, Case{{{u"precision", u"300"}, {u"size", u"200"}}, u"spatial(255,1)", u"255"},
           Case{{{u"precision", u"300"}, {u"size", u"300"}}, u"spatial(300,1)", u"300"}, Case{{{u"scale", u"4"}}, u"slob(1)", u"1073741823"}}) {
      EXPECT_EQ(spatial::name_type(c.given), c.name);
      PropertyMap normalised;
      spatial::create_spatial(normalised, c.given);
      EXPECT_EQ(normalised[u"scale"], u"1");
      EXPECT_EQ(normalised[u"size"], c.size);
   }
   // The vertex count is accepted as a property but has no part in the name.
   const usrtype* type = spatialType({{u"precision", u"5000"}, {u"average-vertex-count", u"12"}});
   EXPECT_EQ(type->type, u"spatial(5000,1)");
   EXPECT_EQ(type->datatype, u"spatial");
   EXPECT_EQ(usrtype::classify_datatype(type->datatype), datatype_class::spatial);
   EXPECT_EQ(type->collation, nullptr);
}

TEST(SpatialType, WritesTheKindOfItsValue) {
   const usrtype* type = spatialType({});
   struct Case {
      SpatialType kind;
      const char* text;
   };
   // Kinds 0 and 8 sit at the edges of the range and are written as a word without an error,
   // because their metadata is still readable. The parentheses are empty since the values carry no
   // body.
   for (const Case& c : {Case{SpatialType(3), "POLYGON()"}, Case{SpatialType(1), "POINT()"}, Case{SpatialType(7), "GEOMETRYCOLLECTION()"},
           Case{SpatialType(0), "Invalid"}, Case{SpatialType(8), "Invalid"}}) {
      std::vector<uint8_t> bytes = serialized(c.kind, 5);
      std::ostringstream out;
      type->write(out, typed_value(type, bytes.data(), bytes.size(), true));
      EXPECT_EQ(out.str(), c.text);
   }
   std::ostringstream empty, null;
   // An empty value and a null differ: zero bytes with data write nothing, while no data writes
   // NULL.
   type->write(empty, typed_value(type, "", 0, true));
   EXPECT_EQ(empty.str(), "");
   type->write(null, typed_value(type));
   EXPECT_EQ(null.str(), "NULL");
   std::vector<uint8_t> shortValue(8, 0), badMagic = serialized(SpatialType(3), 5);
   // Flipping all bits of the first byte is sure to change it, whatever it was.
   badMagic[0] ^= 0xFF;
   for (const auto& bytes : {shortValue, badMagic}) {
      std::ostringstream out;
      try {
         type->write(out, typed_value(type, bytes.data(), bytes.size(), true));
         ADD_FAILURE() << "no error";
      } catch (const RVX_SpatialException& error) {
         EXPECT_EQ(error.getCode(), 120004);
      }
      // The same bytes that make write throw are merely refused here, so accepts can be asked
      // about damaged values.
      EXPECT_FALSE(type->accepts(typed_value(type, bytes.data(), bytes.size(), true)));
   }
}

TEST(SpatialType, AcceptsReadableValuesThatFitAndHashesByChecksum) {
   const usrtype* small = spatialType({{u"precision", u"12"}});
   // The limit is 12 bytes and counts the metadata: its 9 bytes and 3 of body just fit, and a
   // fourth body byte is too many.
   std::vector<uint8_t> fits = serialized(SpatialType(2), 77, {1, 2, 3}), tooLong = serialized(SpatialType(2), 77, {1, 2, 3, 4});
   EXPECT_TRUE(small->accepts(typed_value(small, fits.data(), fits.size(), true)));
   EXPECT_FALSE(small->accepts(typed_value(small, tooLong.data(), tooLong.size(), true)));
   EXPECT_TRUE(small->accepts(typed_value(small)));
   std::vector<uint8_t> other = serialized(SpatialType(5), 77, {9, 9, 9});
   // Kind and body differ, but both values carry checksum 77, and the hash is that number alone.
   EXPECT_EQ(small->hash(typed_value(small, fits.data(), fits.size(), true)), small->hash(typed_value(small, other.data(), other.size(), true)));
   EXPECT_EQ(small->hash(typed_value(small, fits.data(), fits.size(), true)), 77u);
   EXPECT_EQ(small->hash(typed_value(small)), 0xFFFFFFFFu);
   typed_value converted;
   small->convert(converted, typed_value(small, fits.data(), fits.size(), true));
   EXPECT_EQ(converted.length, fits.size());
   const usrtype* text = usrtype::instance({{u"factory", u"varchar"}});
   // Text is not converted into a spatial value; the target is left without data, even though it
   // held a value before.
   small->convert(converted, typed_value(text, "ab", 2, true));
   EXPECT_FALSE(converted.data);
   // Text is taken raw, quotes included; a word beginning with n is null.
   std::istringstream quoted("'x'"), word("  nothing");
   typed_value value;
   small->read(quoted, value);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data), value.length), "'x'");
   // Leading blanks are skipped before the first letter is looked at.
   small->read(word, value);
   EXPECT_FALSE(value.data);
   // The result is true although the three characters are stored, so it does not tell whether the
   // value has data.
   EXPECT_TRUE(small->parse(value, 0, 3, "abc"));
   EXPECT_EQ(value.length, 3u);
}

}
}
