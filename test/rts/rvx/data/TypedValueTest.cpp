// Tests of extract values: ownership of their bytes, null detection and the character count.
#include "rts/rvx/data/TypedValue.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace norda::rvx {
namespace {

// Checks how a typed_value holds its bytes, when it counts as null and how characters are counted
// for each width. A value either borrows the caller's bytes or copies them into owned, with data
// pointing there; the final constructor argument chooses which. Null is decided by comparison with
// the null value of the type, which a derived type can redefine. Further tests cover the two
// families of engine errors and the functions that turn a character count into an offset.
struct CountCase {
   const char* name;
   int32_t width;
   std::vector<uint8_t> bytes;
   int64_t characters;
};

class CharLength : public testing::TestWithParam<CountCase> {};

TEST_P(CharLength, CountsCharactersOfTheWidth) {
   auto& c = GetParam();
   usrtype type(c.width);
   // Gives empty texts a non-null pointer; with a null one the count would be -1 instead of 0.
   static const uint8_t empty = 0;
   typed_value value(&type, c.bytes.empty() ? &empty : c.bytes.data(), c.bytes.size(), true);
   EXPECT_EQ(value.charLength(), c.characters);
}

// Writes the low byte first, whatever the byte order of the machine.
std::vector<uint8_t> utf16(std::initializer_list<uint16_t> units) {
   std::vector<uint8_t> bytes;
   for (uint16_t unit : units) {
      bytes.push_back(static_cast<uint8_t>(unit));
      bytes.push_back(static_cast<uint8_t>(unit >> 8));
   }
   return bytes;
}

// A UTF-8 lead byte takes the continuation bytes it announces, but stops early at another byte or
// at the end: F0 41 is two characters, E2 82 is one. FC takes five followers, while FE, FF and a
// stray 80 count one each. Incomplete trailing units are dropped, so three bytes of UTF-16 hold
// one character and seven of UTF-32 also one. Widths without an encoding give -1.
INSTANTIATE_TEST_SUITE_P(
   Texts, CharLength,
   testing::Values(CountCase{"EmptyUtf8", 1, {}, 0}, CountCase{"EmptyUtf16", 2, {}, 0}, CountCase{"EmptyUtf32", 4, {}, 0},
                   CountCase{"Utf8TwoByteSequence", 1, {0x61, 0xC3, 0xA9}, 2}, CountCase{"StrayContinuation", 1, {0x80}, 1},
                   CountCase{"SequenceEndsAtNonContinuation", 1, {0xF0, 0x41}, 2}, CountCase{"SequenceCutShort", 1, {0xE2, 0x82}, 1},
                   CountCase{"FiveFollowingBytes", 1, {0xFC, 0x80, 0x80, 0x80, 0x80, 0x80, 0x41}, 2},
                   CountCase{"BytesFromFEOn", 1, {0xFE, 0xFF, 0x80}, 3}, CountCase{"WidthMinusOneIsUtf8", -1, {0x61, 0xC3, 0xA9}, 2},
                   CountCase{"WidthZeroIsUtf8", 0, {0xC3, 0xA9}, 1}, CountCase{"SurrogatePair", 2, utf16({0xD83D, 0xDE00}), 1},
                   CountCase{"LoneLeadSurrogate", 2, utf16({0xD83D}), 1}, CountCase{"ReversedPair", 2, utf16({0xDE00, 0xD83D}), 2},
                   CountCase{"Utf16OddByte", 2, {0x61, 0x00, 0x62}, 1}, CountCase{"Utf32SevenBytes", 4, {1, 0, 0, 0, 2, 0, 0}, 1},
                   CountCase{"WidthThreeUnknown", 3, {1, 2, 3}, -1}, CountCase{"WidthEightUnknown", 8, {1}, -1}),
   [](const testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(TypedValue, NullValueHasNoLength) {
   usrtype type(1);
   typed_value value(&type, nullptr, 0, true);
   EXPECT_TRUE(value.isNull());
   EXPECT_EQ(value.charLength(), -1);
}

// A type whose null value is a marker text.
class MarkerNullType : public usrtype {
   public:
   MarkerNullType() : usrtype(1) {}
   // Borrowing is enough here because a string literal lives as long as the program.
   typed_value& null_value(typed_value& out) const override { return out.assign(this, "\xFF", 1, true); }
};

// The values own copies at other addresses, so equality with the marker goes by length and
// content. With this type an empty string is not null.
TEST(TypedValue, ValueEqualToItsTypesNullValueIsNull) {
   MarkerNullType type;
   EXPECT_TRUE(typed_value(&type, "\xFF", 1, false).isNull());
   EXPECT_FALSE(typed_value(&type, "\xFE", 1, false).isNull());
   EXPECT_FALSE(typed_value(&type, "", 0, false).isNull());
}

TEST(TypedValue, CopiesUnlessItBorrows) {
   usrtype type(1);
   // A writable array, so that a later change shows which value still looks at the caller's bytes.
   char text[] = "abc";
   typed_value borrowed(&type, text, 3, true);
   typed_value copied(&type, text, 3, false);
   text[0] = 'x';
   EXPECT_EQ(borrowed.data[0], 'x');
   EXPECT_EQ(copied.data[0], 'a');
   EXPECT_EQ(copied.data, copied.owned.data());
   // Borrowing again releases the copy.
   copied.assign(&type, text, 3, true);
   EXPECT_TRUE(copied.owned.empty());
   EXPECT_EQ(copied.data[0], 'x');
   // An empty copy is an empty string, not the null value.
   typed_value empty(&type, text, 0, false);
   // Though there is nothing to copy, data must not be a null pointer, or the value would equal
   // the type's null.
   EXPECT_FALSE(empty.isNull());
   EXPECT_EQ(empty.charLength(), 0);
}

TEST(TypedValue, MoveAssignmentKeepsTheCopiedBytes) {
   usrtype type(1);
   typed_value source(&type, "hello", 5, false);
   typed_value target;
   target = std::move(source);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.data), target.length), "hello");
   // The pointer has to refer to the target's own storage after the move, not to that of the
   // source.
   EXPECT_EQ(target.data, target.owned.data());
   auto& self = target;
   // Moving a value onto itself must not release the bytes before they are taken over.
   target = std::move(self);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.data), target.length), "hello");
}

TEST(EngineErrors, AreCaughtByTheirFamilies) {
   struct Case {
      std::function<void()> raise;
      bool runtime;
      int code;
   };
   // Range, overflow and general exceptions belong to the runtime family; out-of-range and domain
   // errors belong to the logic family.
   for (const Case& c : std::vector<Case>{{[] { throw RVX_RangeError(40070, "Column::GetProperty"); }, true, 40070},
           {[] { throw RVX_OverflowError(40171, "FORDataStream::Append"); }, true, 40171},
           {[] { throw RVX_Exception(40282, "Package::Open"); }, true, 40282},
           {[] { throw RVX_OutOfRange(40102, "DataFlow::GetColumn: x"); }, false, 40102},
           {[] { throw RVX_DomainError(40067, "Column::GetDictionaryColumn: Not compressed."); }, false, 40067}}) {
      try {
         // An exception of neither family would escape both handlers and fail the test.
         c.raise();
      } catch (const RVX_RuntimeError& error) {
         EXPECT_TRUE(c.runtime) << error.what();
         EXPECT_EQ(error.getCode(), c.code);
      } catch (const RVX_LogicError& error) {
         EXPECT_FALSE(c.runtime) << error.what();
         EXPECT_EQ(error.getCode(), c.code);
      }
   }
   // Callers that know only std::exception still get the message.
   try {
      throw RVX_RangeError(40070, "Column::GetProperty");
   } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), "Column::GetProperty");
   }
}

TEST(CharacterOffsets, StepOverWholeCharacters) {
   struct Utf8Case {
      std::string text;
      uint64_t n;
      uint64_t offset;
   };
   // The offset is in bytes and stops at the end of the text: two characters of a, C3 A9, b end at
   // 3, and nine characters of "abc" end at 3 as well. The literals are split before "b" because a
   // hex escape would otherwise absorb it as another digit.
   for (const Utf8Case& c : std::vector<Utf8Case>{{"abc", 2, 2}, {"a\xC3\xA9" "b", 2, 3}, {"a\x80", 2, 2}, {"\xE2\x82", 1, 2},
           {"\xF0\x9F\x98\x80" "x", 1, 4}, {"abc", 9, 3}, {"", 1, 0}, {"abc", 0, 0}})
      EXPECT_EQ(utf8_char_offset(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), c.n), c.offset) << c.text;
   struct Utf16Case {
      std::u16string text;
      uint64_t n;
      uint64_t offset;
   };
   // Offsets count code units here, so a surrogate pair advances by 2 and an unpaired surrogate by
   // 1.
   for (const Utf16Case& c : std::vector<Utf16Case>{{u"ab", 1, 1}, {u"\U0001F600b", 1, 2}, {u"\xDC00" u"b", 1, 1}, {u"a\xD800", 5, 2},
           {u"\U0001F600", 9, 2}})
      EXPECT_EQ(utf16_char_offset(c.text.data(), c.text.size(), c.n), c.offset);
   // With a fixed width the text is never read, hence the null pointer; the result is the smaller
   // of size and count.
   EXPECT_EQ(fixed_char_offset(nullptr, 10, 3), 3u);
   EXPECT_EQ(fixed_char_offset(nullptr, 2, 3), 2u);
}

}
}
