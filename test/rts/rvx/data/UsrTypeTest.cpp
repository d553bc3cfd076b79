// Tests of the byte-string behaviour of the extract engine's type objects: text forms, acceptance,
// order, hashing, reading values out of a heap column and the datatype classes.
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace norda::rvx {
namespace {

// A null value comes out as "<null>" and an empty one as "", so the expectations can tell the two
// apart. The string is built from the length, which keeps zero bytes inside a value.
std::string bytesOf(const typed_value& value) {
   return value.data ? std::string(reinterpret_cast<const char*>(value.data), value.length) : std::string("<null>");
}

// Values are built with the address of their type object, so the tests share one that lives until
// the program ends.
usrtype& blob() {
   static usrtype type(PropertyMap{{u"size", u"100"}});
   return type;
}

struct ReadCase {
   const char* name;
   std::string text;
   std::string value;
   // What the stream still holds afterwards.
   std::string rest;
   // Whether the fail state is set right after reading, which is independent of the value: an
   // unterminated string fails and still yields the bytes read so far.
   bool failed;
};

class UsrTypeRead : public testing::TestWithParam<ReadCase> {};

// Checks three things of one read: the value, the fail state and how much text was consumed. The
// fail state has to be compared before clear() resets it, and the remaining text is drained last.
TEST_P(UsrTypeRead, ReadsTheValueAndConsumesItsText) {
   const ReadCase& c = GetParam();
   std::istringstream in(c.text);
   typed_value value;
   blob().read(in, value);
   EXPECT_EQ(bytesOf(value), c.value);
   EXPECT_EQ(in.fail(), c.failed);
   in.clear();
   std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   EXPECT_EQ(rest, c.rest);
}

// A word that starts with n in either case is consumed whole and gives null, so "Nope!" leaves
// only "!". Unquoted text gives null too, but stays in the stream and is no failure, while blanks
// alone are one. A backslash before a character without a meaning of its own yields that
// character, as \q gives q. The "Escapes" value needs its explicit length 6, since it ends in a
// zero byte.
INSTANTIATE_TEST_SUITE_P(Texts, UsrTypeRead,
   testing::Values(ReadCase{"BlanksAndNull", "  NULL x", "<null>", " x", false}, ReadCase{"LowerNull", "null", "<null>", "", false},
      ReadCase{"LoneN", "n", "<null>", "", false}, ReadCase{"AnyWordStartingWithN", "Nope!", "<null>", "!", false},
      ReadCase{"Escapes", "'a\\'b\\\\c\\0' tail", std::string("a'b\\c\0", 6), " tail", false},
      ReadCase{"ControlEscapes", "'\\n\\r\\t\\q'", "\n\r\tq", "", false}, ReadCase{"Empty", "''", "", "", false},
      ReadCase{"Unterminated", "'abc", "abc", "", true}, ReadCase{"Unquoted", "abc", "<null>", "abc", false},
      ReadCase{"NothingButBlanks", "   ", "<null>", "", true}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(UsrType, WritesWhatItReadsBack) {
   // The explicit length 10 is needed because the literal holds a zero byte, at which a plain C
   // string would end.
   std::string bytes("a'b\\c\0\t\n\r\x80", 10);
   typed_value value(&blob(), bytes.data(), bytes.size(), true);
   std::ostringstream out;
   blob().write(out, value);
   // Quote, backslash, zero byte, tab, newline and carriage return are escaped, while the byte
   // 0x80 is written as it is.
   EXPECT_EQ(out.str(), "'a\\'b\\\\c\\0\\t\\n\\r\x80'");
   std::istringstream in(out.str());
   typed_value back;
   blob().read(in, back);
   EXPECT_EQ(bytesOf(back), bytes);
   std::ostringstream null;
   blob().write(null, typed_value(&blob()));
   EXPECT_EQ(null.str(), "NULL");
}

// Unlike a plain success flag, the result of parse is true when reading failed. Unquoted text is
// no failure here either, it just gives null.
TEST(UsrType, ParseReportsFailuresOfTheStream) {
   struct Case {
      std::string text;
      std::string value;
      bool failed;
   };
   for (const Case& c : {Case{"", "<null>", true}, Case{"NULL", "<null>", false}, Case{"'abc", "abc", true},
           Case{"abc", "<null>", false}, Case{"xx'q'yy", "q", false}}) {
      typed_value value;
      // Parsing reads only its range.
      uint32_t begin = c.text.rfind("xx", 0) == 0 ? 2 : 0, end = static_cast<uint32_t>(c.text.size()) - begin;
      // For "xx'q'yy" begin is 2 and end is 7 - 2 = 5, so the range holds just 'q' and neither xx
      // nor yy is seen. The other texts are parsed from 0 to their full size.
      EXPECT_EQ(blob().parse(value, begin, end, c.text.c_str()), c.failed) << c.text;
      EXPECT_EQ(bytesOf(value), c.value) << c.text;
   }
}

// A fixed type takes exactly its size. For a variable one the declared size only selects the
// limit: 255 without a size, 65535 for size 256, and at least 70000 for size 70000.
TEST(UsrType, AcceptsLengthsUpToTheStorageLimit) {
   usrtype fixed4(PropertyMap{{u"size", u"4"}, {u"fixed", u"true"}}), size0(PropertyMap{}),
      size256(PropertyMap{{u"size", u"256"}}), size70000(PropertyMap{{u"size", u"70000"}});
   // One buffer as long as the longest case backs all the values, so each length passed below
   // stays inside it.
   std::string bytes(70000, 'x');
   auto accepts = [&](const usrtype& type, uint64_t length) { return type.accepts(typed_value(&type, bytes.data(), length, true)); };
   EXPECT_TRUE(accepts(fixed4, 4));
   EXPECT_FALSE(accepts(fixed4, 3));
   EXPECT_FALSE(accepts(fixed4, 5));
   EXPECT_TRUE(accepts(size0, 0));
   EXPECT_TRUE(accepts(size0, 255));
   EXPECT_FALSE(accepts(size0, 256));
   EXPECT_TRUE(accepts(size256, 65535));
   EXPECT_TRUE(accepts(size70000, 70000));
   // A null value of the same class is accepted, a value of another class never.
   EXPECT_TRUE(fixed4.accepts(typed_value(&size0)));
   // Other has the same properties as size0 and differs only in its C++ class, so the refusal
   // below can come from nothing but the class.
   class Other : public usrtype {
      public:
      Other() : usrtype(PropertyMap{}) {}
   } other;
   EXPECT_FALSE(size0.accepts(typed_value(&other, "x", 1, true)));
   // These fields are derived from the property map. Absent properties give a type that is not
   // fixed, the names "blob" and "usr", and -1 for precision and scale.
   EXPECT_EQ(size70000.size, 70000u);
   EXPECT_FALSE(size70000.fixed);
   EXPECT_EQ(size0.type, u"blob");
   EXPECT_EQ(size0.datatype, u"usr");
   EXPECT_EQ(size0.precision, -1);
   EXPECT_EQ(size0.scale, -1);
}

// Null sorts before the empty value, a prefix before the longer value, and the first differing
// byte outweighs length, so "b" follows "abc". The pair 0x80 and 0x7F would come out reversed if
// bytes were compared as signed chars.
TEST(UsrType, OrdersNoDataFirstThenBytesUnsigned) {
   struct Case {
      const char* a;
      const char* b;
      int32_t order;
   };
   auto value = [](const char* text) { return text ? typed_value(&blob(), text, std::strlen(text), true) : typed_value(&blob()); };
   for (const Case& c : {Case{nullptr, nullptr, 0}, Case{nullptr, "", -1}, Case{"", nullptr, 1}, Case{"ab", "abc", -1},
           Case{"b", "abc", 1}, Case{"abc", "abc", 0}, Case{"\x80", "\x7F", 1}})
      EXPECT_EQ(blob().compare(value(c.a), value(c.b)), c.order) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
}

TEST(UsrType, HashesBytesWithLookup2) {
   // Reference values of lookup2 with the initial value 0xDEADBEEF.
   EXPECT_EQ(blob().hash(typed_value(&blob())), 0xFFFFFFFFu);
   // An empty value is hashed as zero bytes and so differs from null, which has the fixed hash
   // 0xFFFFFFFF.
   EXPECT_EQ(blob().hash(typed_value(&blob(), "", 0, false)), 0x1153F4BEu);
   EXPECT_EQ(blob().hash(typed_value(&blob(), "abc", 3, true)), 0x67E8C010u);
   // lookup2 mixes blocks of 12 bytes and then the tail. These 13 bytes make one block and a tail
   // of one, "abc" is tail only, and the 40 bytes below make three blocks and a tail of four.
   EXPECT_EQ(blob().hash(typed_value(&blob(), "hello, world!", 13, true)), 0xC21332B4u);
   uint8_t counting[40];
   for (int i = 0; i < 40; ++i) counting[i] = static_cast<uint8_t>(i);
   EXPECT_EQ(lookup2_hash(counting, 40, 0xDEADBEEFu), 0xBF00519Du);
}

// A variable-width heap with the entries "abc" (id 0) and "x" (id 4), and a 1-byte token column over it.
struct HeapColumn {
   // Each entry is a length byte followed by its bytes. "abc" takes offsets 0 to 3, so "x" starts
   // at 4, and these offsets are the tokens. The stream is declared before the heap because
   // members are initialized in this order and the heap is built from it.
   std::shared_ptr<DataStream> stream = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x'});
   ValueHeap heap{&blob(), stream};
   // Token 200 lies beyond the six bytes of the heap and stands for null.
   std::vector<uint8_t> tokens{4, 0, 4, 200, 0, 4};
   // The result points into tokens and heap, so it is valid only while this object lives and
   // tokens is not reallocated.
   input_column column() const { return {tokens.data(), &heap, 1, static_cast<uint32_t>(tokens.size()), 0}; }
};

TEST(UsrType, FetchesTokensFromTheHeap) {
   HeapColumn h;
   typed_value value;
   blob().fetch(h.column(), 1, value);
   EXPECT_EQ(bytesOf(value), "abc");
   blob().fetch(h.column(), 0, value);
   EXPECT_EQ(bytesOf(value), "x");
   // A token past the heap's end is the null value.
   blob().fetch(h.column(), 3, value);
   EXPECT_EQ(bytesOf(value), "<null>");
   // No column of three-byte tokens exists.
   input_column odd = h.column();
   odd.width = 3;
   blob().fetch(odd, 0, value);
   EXPECT_EQ(bytesOf(value), "<null>");
}

// The fill values 7 and 9 show which rows were written. The first argument counts the rows to
// process, and the selection names them.
TEST(UsrType, BatchOperationsWriteOnlyTheSelectedRows) {
   HeapColumn h;
   std::vector<uint32_t> hashes(6, 7);
   std::vector<uint8_t> flags(1, 0);
   const uint32_t selection[] = {5, 2};
   // Rows 5 and 2 both hold token 4, so both get the hash of "x" and the other four keep 7.
   blob().hash_column(2, {reinterpret_cast<uint8_t*>(hashes.data()), nullptr, 4, 6, flags.data()}, h.column(), selection);
   uint32_t x = blob().hash(typed_value(&blob(), "x", 1, true));
   EXPECT_EQ(hashes, (std::vector<uint32_t>{7, 7, x, 7, 7, x}));
   std::vector<uint8_t> order(6, 9);
   HeapColumn other;
   other.tokens = {0, 4, 0, 0, 4, 200};
   // Without a selection the rows 0 to 5 are compared in turn. Row 0 is "x" against "abc" and
   // gives 1, row 3 is null against "abc" and gives -1, which reads as 0xFF in a one-byte column.
   blob().compare_column(6, {order.data(), nullptr, 1, 6, flags.data()}, h.column(), other.column(), nullptr);
   EXPECT_EQ(order, (std::vector<uint8_t>{1, 0xFF, 1, 0xFF, 0xFF, 1}));
}

TEST(UsrType, ConvertsThroughTheTextOfTheSource) {
   usrtype narrow(PropertyMap{{u"size", u"2"}, {u"fixed", u"true"}});
   typed_value out;
   // Accepted values are copied; a value too long for a fixed type goes through its quoted text.
   blob().convert(out, typed_value(&blob(), "ab", 2, true));
   EXPECT_EQ(bytesOf(out), "ab");
   // Three bytes do not fit the fixed size 2, so the value takes the way through its text 'abc'
   // and comes back with all three bytes.
   narrow.convert(out, typed_value(&narrow, "abc", 3, true));
   EXPECT_EQ(bytesOf(out), "abc");
   narrow.convert(out, typed_value(&blob()));
   EXPECT_EQ(bytesOf(out), "<null>");
}

TEST(UsrType, ClassifiesDatatypesExactly) {
   struct Case {
      const char16_t* name;
      datatype_class expected;
   };
   for (const Case& c : {Case{u"index", datatype_class::index}, Case{u"boolean", datatype_class::boolean},
           Case{u"integer", datatype_class::integer}, Case{u"real", datatype_class::real}, Case{u"date", datatype_class::date},
           Case{u"datetime", datatype_class::datetime}, Case{u"duration", datatype_class::duration},
           Case{u"spatial", datatype_class::spatial}, Case{u"usr", datatype_class::other}, Case{u"varchar", datatype_class::other},
           Case{u"", datatype_class::other}, Case{u"Boolean", datatype_class::other}})
      EXPECT_EQ(usrtype::classify_datatype(c.name), c.expected);
}

TEST(TypedValue, CopiesBorrowWhenTheSourceBorrows) {
   char text[] = "abc";
   // The last argument decides ownership: true borrows the caller's bytes, false makes the value
   // an owner. A copy of the borrowing value shares the pointer, a copy of the owner gets bytes of
   // its own.
   typed_value borrowed(&blob(), text, 3, true), owned(&blob(), text, 3, false);
   typed_value a(borrowed), b(owned);
   EXPECT_EQ(a.data, borrowed.data);
   EXPECT_NE(b.data, owned.data);
   EXPECT_EQ(bytesOf(b), "abc");
   // An owned value of length 0 must stay distinct from null when copied, although there are no
   // bytes to copy. Assigning it to itself must leave it intact as well.
   typed_value empty(&blob(), text, 0, false), copy(empty);
   EXPECT_FALSE(copy.isNull());
   copy.assign(copy);
   EXPECT_EQ(copy.length, 0u);
}

}
}
