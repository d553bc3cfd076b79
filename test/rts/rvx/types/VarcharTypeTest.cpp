// Tests of the string type: normalising its properties into its name, text forms in each encoding,
// acceptance, conversions and the binary collation's order.
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "rts/rvx/types/VarcharType.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace norda::rvx {
namespace {

// Checks how string types are named, read, written, converted, compared and hashed. Tests get
// their type from this helper, which initialises the type system, sets the factory on its own copy
// of the properties and asks usrtype for the instance. The naming test also calls the varchar
// functions directly to see the normalised properties. Values pass between types of different
// scale, and bytesOf turns a value into a plain string, with a null shown as <null> so that it
// differs from an empty one.
const usrtype* stringType(PropertyMap properties) {
   InitializeTypeSystem();
   properties[u"factory"] = u"varchar";
   return usrtype::instance(properties);
}

std::string bytesOf(const typed_value& value) {
   return value.data ? std::string(reinterpret_cast<const char*>(value.data), value.length) : "<null>";
}

TEST(VarcharType, NormalisesItsPropertiesIntoItsName) {
   struct Case {
      PropertyMap given;
      const char16_t* name;
      const char16_t* precision;
      const char16_t* size;
   };
   // The expected size is four times the expected precision in each row, whatever the scale: 63 *
   // 4 = 252, 16383 * 4 = 65532 and 1073741823 * 4 = 4294967292, the largest multiples of four
   // that fit in one, two and four bytes. A size of 100 alone therefore gives precision 63, not
   // 25. With both given, the size caps the precision: 20000 falls to 16383 under size 1000, while
   // 10 under size 100 stays. A precision that is no number counts as absent, and the blank in
   // scale " 4" survives into the name.
   for (const Case& c : {Case{{}, u"clob(2) collate binary", u"1073741823", u"4294967292"},
           Case{{{u"precision", u"100"}}, u"varchar(100,2) collate binary", u"100", u"400"},
           Case{{{u"size", u"100"}}, u"varchar(63,2) collate binary", u"63", u"252"},
           Case{{{u"precision", u"10"}, {u"size", u"100"}}, u"varchar(10,2) collate binary", u"10", u"40"},
           Case{{{u"precision", u"20000"}, {u"size", u"1000"}}, u"varchar(16383,2) collate binary", u"16383", u"65532"},
           Case{{{u"precision", u"50"}, {u"size", u"200"}}, u"varchar(50,2) collate binary", u"50", u"200"},
           Case{{{u"scale", u" 4"}, {u"precision", u"7"}}, u"varchar(7, 4) collate binary", u"7", u"28"},
           Case{{{u"precision", u"abc"}}, u"clob(2) collate binary", u"1073741823", u"4294967292"}}) {
      EXPECT_EQ(varchar::name_type(c.given), c.name);
      PropertyMap normalised;
      varchar::create_varchar(normalised, c.given);
      EXPECT_EQ(normalised[u"precision"], c.precision);
      EXPECT_EQ(normalised[u"size"], c.size);
      EXPECT_EQ(normalised[u"collation"], u"binary");
   }
   // A leading blank is accepted above, but a trailing one is an error here. An empty scale is an
   // error too, although a missing one means 2.
   for (const char16_t* scale : {u"3", u"x", u"", u"4 "}) {
      try {
         varchar::name_type({{u"scale", scale}});
         // ADD_FAILURE doesn't return, so the remaining scales are still tried; the message tells
         // which one was accepted.
         ADD_FAILURE() << toUtf8(scale);
      } catch (const RVX_InvalidArgument& error) {
         EXPECT_EQ(error.getCode(), 40691);
         EXPECT_STREQ(error.what(), "varchar::create_varchar: Invalid scale");
      }
   }
   try {
      stringType({{u"collation", u"de_DE"}});
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40662);
   }
   const usrtype* type = stringType({{u"precision", u"100"}, {u"scale", u"1"}});
   EXPECT_EQ(type->type, u"varchar(100,1) collate binary");
   // Equal pointers show that one instance serves both requests: a name property takes no part in
   // choosing it.
   EXPECT_EQ(type, stringType({{u"precision", u"100"}, {u"scale", u"1"}, {u"name", u"other"}}));
   EXPECT_EQ(type->width, 1);
   EXPECT_FALSE(type->fixed);
   // The size stays 4 * 100 even though a unit is one byte wide at scale 1.
   EXPECT_EQ(type->size, 400u);
}

TEST(VarcharType, ReadsAndWritesQuotedTextInEveryEncoding) {
   struct Case {
      const char* text;
      std::string value;
      const char* rest;
   };
   for (const char16_t* scale : {u"1", u"2", u"4"}) {
      const usrtype* type = stringType({{u"scale", scale}});
      // A backslash before a letter without special meaning just disappears, a missing closing
      // quote is tolerated, and '' gives an empty value that isn't null. Text that doesn't start
      // with a quote reads as null and stays in the stream, which is why its rest is the whole
      // input.
      for (const Case& c : {Case{"'it\\'s'", "it's", ""}, Case{"'a\\qb'", "aqb", ""}, Case{"'abc", "abc", ""}, Case{"NULL", "<null>", ""},
              Case{"abc", "<null>", "abc"}, Case{"''", "", ""}, Case{"'h\xC3\xA9llo\\n'", "h\xC3\xA9llo\n", ""}}) {
         std::istringstream in(c.text);
         typed_value value;
         type->read(in, value);
         std::ostringstream out;
         type->write(out, value);
         std::istringstream again(out.str());
         typed_value back;
         // The value's own bytes differ by scale, so they are compared by way of text: written by
         // the type under test, then read by the plain usr type, which gives the same bytes for
         // all three scales.
         usrtype::instance({{u"factory", u"usr"}, {u"size", u"100"}})->read(again, back);
         EXPECT_EQ(bytesOf(back), c.value) << c.text << " scale " << toUtf8(scale);
         if (c.value != "<null>") {
            EXPECT_EQ(value.length % static_cast<uint64_t>(type->width), 0u);
         }
         in.clear();
         // The stream buffer iterators skip no white space, so blanks left behind would show up as
         // well.
         std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         EXPECT_EQ(rest, c.rest);
      }
   }
}

// Both types have precision 3 and get "héllo", whose é takes two bytes in UTF-8. Reading cuts
// after three units: three 2-byte units make 6 bytes in UTF-16, while in UTF-8 the three bytes are
// only "hé". Conversion cuts after three characters, so UTF-8 gives "hél" in four bytes.
TEST(VarcharType, KeepsThePrecisionInUnitsWhenReadAndInCharactersWhenConverted) {
   const usrtype* utf16 = stringType({{u"scale", u"2"}, {u"precision", u"3"}});
   const usrtype* utf8 = stringType({{u"scale", u"1"}, {u"precision", u"3"}});
   const usrtype* wide8 = stringType({{u"scale", u"1"}});
   std::istringstream in("'h\xC3\xA9llo'");
   typed_value read16;
   utf16->read(in, read16);
   EXPECT_EQ(read16.length, 6u);
   std::istringstream in8("'h\xC3\xA9llo'");
   typed_value read8;
   utf8->read(in8, read8);
   EXPECT_EQ(bytesOf(read8), "h\xC3\xA9");
   typed_value long8(wide8, "h\xC3\xA9llo", 6, true), converted;
   utf8->convert(converted, long8);
   EXPECT_EQ(bytesOf(converted), "h\xC3\xA9l");
   utf16->convert(converted, long8);
   EXPECT_EQ(converted.length, 6u);
   EXPECT_EQ(converted.charLength(), 3);
   // Other types go through their text.
   int32_t number = 42;
   utf8->convert(converted, typed_value(builtin::instance(u"long"), &number, 4, true));
   EXPECT_EQ(bytesOf(converted), "42");
   EXPECT_TRUE(utf16->accepts(read16));
   // A value of another scale is refused, even one that is short enough.
   EXPECT_FALSE(utf16->accepts(read8));
   // A null is accepted.
   EXPECT_TRUE(utf8->accepts(typed_value(utf8)));
   EXPECT_FALSE(utf8->accepts(typed_value(wide8, "abcd", 4, true)));
}

TEST(VarcharType, OrdersNullsFirstThenByTheCollation) {
   const usrtype* utf16 = stringType({{u"scale", u"2"}});
   // In little-endian bytes U+00FF is FF 00 and U+0100 is 00 01, so comparing bytes would put them
   // the other way round than comparing units.
   std::u16string a = u"a", b = u"\u0100", c = u"ab";
   // Lengths are in bytes, hence the factor of two per UTF-16 unit.
   auto value = [&](const std::u16string& text) { return typed_value(utf16, text.data(), text.size() * 2, true); };
   typed_value null(utf16);
   EXPECT_EQ(utf16->compare(null, null), 0);
   EXPECT_EQ(utf16->compare(null, value(a)), -1);
   EXPECT_EQ(utf16->compare(value(a), null), 1);
   // UTF-16 compares by units, not by bytes of their little-endian form.
   EXPECT_EQ(utf16->compare(value(u"\u00FF"), value(b)), -1);
   // A text sorts after its own prefix.
   EXPECT_EQ(utf16->compare(value(a), value(c)), -1);
   EXPECT_EQ(utf16->compare(value(c), value(c)), 0);
   EXPECT_EQ(utf16->hash(null), 0xFFFFFFFFu);
   // The hash covers the value's four bytes, two units, from a fixed seed; a null has a fixed hash
   // instead.
   EXPECT_EQ(utf16->hash(value(c)), lookup2_hash(value(c).data, 4, 0xDEADBEEFu));
}

}
}
