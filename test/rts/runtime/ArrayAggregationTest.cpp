// Tests of ARRAY_AGG states: their header and growth while values are added, finishing into the
// bytes the text input makes of the same elements, array operands, partial states merged, window
// frames reused, the group without rows, and overflow leaving the state as it was.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// An array type's tag is its element's tag plus one, so this works only for elements whose array
// tag directly follows them in the enumeration.
Type arrayOf(TypeTag element) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true); }

std::string bytesOf(RuntimeString value) { return std::string(value.data(), value.length()); }

// The index counts 32-bit words, not bytes: word 3 starts at byte 12, the first slot behind the
// header. The copy through memcpy avoids reading a possibly unaligned address.
uint32_t word(RuntimeString value, uint32_t index) {
   uint32_t result;
   std::memcpy(&result, value.data() + 4 * index, 4);
   return result;
}

// This is the state of a group that has seen no row. The helpers start from it, so the first
// merged value also exercises the step from no state to a real one.
const RuntimeString emptyArray = ArrayRuntime::getEmptyArrayRepresentation();

// Runs states through ArrayRuntime and compares the results with what the text input makes of the
// same elements. Arrays and states come from the query's allocator, so they stay usable until the
// test ends.
class ArrayAggregation : public testing::Test {
   protected:
   RuntimeString read(TypeTag element, const std::string& text) {
      return ArrayRuntime::inputArray(allocator(), arrayOf(element), kept(text));
   }
   std::string written(TypeTag element, RuntimeString array) {
      test::RecordingSink sink;
      ArrayRuntime::outputArray(allocator(), &test::RecordingSink::write, &sink, arrayOf(element), array);
      return sink.text;
   }
   // The integers (nullopt for NULL) aggregated into a state.
   RuntimeString integers(const std::vector<std::optional<int32_t>>& values) {
      // A null pointer passes a NULL element, otherwise the pointer leads into the caller's
      // vector. That vector is often a temporary, so the state has to hold its own copy of the
      // four bytes.
      RuntimeString state = emptyArray;
      for (const std::optional<int32_t>& value : values)
         state = ArrayRuntime::arrayAggMergeValue(allocator(), state, value ? reinterpret_cast<const unsigned char*>(&*value) : nullptr, 4);
      return state;
   }
   // The texts (nullopt for NULL) aggregated into a state.
   RuntimeString texts(const std::vector<std::optional<std::string>>& values) {
      // Texts have no pointer to leave out, so a NULL element is passed as the null marker. An
      // empty string remains a value of its own.
      RuntimeString state = emptyArray;
      for (const std::optional<std::string>& value : values)
         state = ArrayRuntime::arrayAggMergeValueString(allocator(), state, value ? kept(*value) : RuntimeString::nullMarker());
      return state;
   }
   // Expects a result that is not NULL, so a group without rows can't go through here. Finishing
   // may rewrite the state's buffer: take any copy of the state's bytes before the call.
   RuntimeString finished(RuntimeString state, bool isText) {
      bool isNull = false;
      RuntimeString array = isText ? ArrayRuntime::arrayAggFinishString(state, isNull) : ArrayRuntime::arrayAggFinish(state, 4, isNull);
      EXPECT_FALSE(isNull);
      return array;
   }
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   // Declared before the kept texts, so it is destroyed after them.
   test::RoleSession query{{"postgres"}};
   test::KeptTexts kept;
};

// With one slot added per value, count and capacity are equal at the end. The bitmap then already
// sits right behind the last used slot, and finishing only has to turn the header into that of an
// array.
TEST_F(ArrayAggregation, IntegersGrowTheirStateOneSlotAtATimeAndFinishInPlace) {
   const int32_t one = 1, three = 3;
   RuntimeString state = ArrayRuntime::arrayAggBase(allocator(), reinterpret_cast<const unsigned char*>(&one), 4);
   // 12 bytes of header, one slot of 4 and one bitmap byte make 17, which the third header word
   // repeats.
   EXPECT_EQ(state.length(), 17u);
   EXPECT_EQ(word(state, 0), 1u);
   EXPECT_EQ(word(state, 1), 1u);
   EXPECT_EQ(word(state, 2), 17u);
   // A NULL takes a slot like any other element, so the capacity goes from 1 to 2.
   state = ArrayRuntime::arrayAggMergeValue(allocator(), state, nullptr, 4);
   EXPECT_EQ(word(state, 1), 2u);
   state = ArrayRuntime::arrayAggMergeValue(allocator(), state, reinterpret_cast<const unsigned char*>(&three), 4);
   EXPECT_EQ(word(state, 0), 3u);
   EXPECT_EQ(word(state, 1), 3u);
   const char* buffer = state.data();
   const RuntimeString array = finished(state, false);
   EXPECT_EQ(array.data(), buffer);
   // 12 + 3 * 4 + 1 bitmap byte. The state's count, capacity and size have given way to the
   // array's dimension count, lower bound and length.
   EXPECT_EQ(array.length(), 25u);
   EXPECT_EQ(bytesOf(array), bytesOf(read(TypeTag::Integer, "{1,NULL,3}")));
}

// Below 16 slots the capacity grows by one. From there it grows by an eighth, rounded down: 16 + 2
// = 18, 24 + 3 = 27, 41 + 5 = 46, 46 + 5 = 51.
TEST_F(ArrayAggregation, CapacityGrowsByAnEighthFromSixteenSlotsAndValuesGoInPlaceWhileThereIsRoom) {
   const std::vector<uint32_t> capacities = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 27, 30, 33, 37, 41, 46, 51};
   RuntimeString state = emptyArray;
   std::vector<uint32_t> seen;
   std::string text = "{";
   // 47 is the first count that doesn't fit 46 slots, so the last round brings the growth to 51.
   for (int32_t i = 1; i <= 47; ++i) {
      const char* before = state.data();
      // Read before the merge, because the merge changes the count. The first round is left out
      // since the starting value has no header words to read.
      const bool hadRoom = i > 1 && word(state, 0) < word(state, 1);
      state = ArrayRuntime::arrayAggMergeValue(allocator(), state, reinterpret_cast<const unsigned char*>(&i), 4);
      // Only a merge with a free slot must keep the buffer. Where the state grows, the address is
      // left open.
      if (hadRoom) {
         EXPECT_EQ(state.data(), before) << i;
      }
      if (seen.empty() || seen.back() != word(state, 1)) seen.push_back(word(state, 1));
      text += (i > 1 ? "," : "") + std::to_string(i);
   }
   EXPECT_EQ(seen, capacities);
   const RuntimeString array = finished(state, false);
   // 47 values need 188 bytes of slots and (47 + 7) / 8 = 6 of bitmap. The four unused slots of
   // the capacity of 51 are gone, so the bitmap has moved down from byte 216 to 200.
   EXPECT_EQ(array.length(), 12u + 188u + 6u);
   EXPECT_EQ(written(TypeTag::Integer, array), text + "}");
}

TEST_F(ArrayAggregation, TextsFinishAsTheBytesTheTextInputMakes) {
   const RuntimeString small = finished(texts({"a", std::nullopt, "bc"}), true);
   EXPECT_EQ(small.length(), 28u);
   // Each slot holds the offset where its text ends. Header, three slots and the bitmap byte take
   // 25 bytes, so "a" ends at 26, the NULL repeats 26 and "bc" ends at 28.
   EXPECT_EQ(word(small, 3), 26u);
   EXPECT_EQ(word(small, 4), 26u);
   EXPECT_EQ(word(small, 5), 28u);
   // The lowest bit belongs to the first element, so 0x02 marks the second one as NULL.
   EXPECT_EQ(small.data()[24], 0x02);
   EXPECT_EQ(bytesOf(small), bytesOf(read(TypeTag::Varchar, "{a,NULL,bc}")));

   // Enough values of mixed lengths to move slots, bitmap and value bytes several times.
   std::vector<std::optional<std::string>> values;
   std::string text = "{";
   for (int i = 0; i < 40; ++i) {
      std::optional<std::string> value;
      // The NULL test comes first, so i = 10, which fits both conditions, is NULL and not empty.
      if (i % 7 == 3) value = std::nullopt;
      else if (i % 5 == 0) value = "";
      else value = std::string(static_cast<size_t>(i % 13 + 1), static_cast<char>('a' + i % 26));
      values.push_back(value);
      // An empty text has to be written as a quoted pair in the array's text form, and NULL has to
      // stay unquoted to be read as NULL.
      text += (i ? "," : "") + (value ? (value->empty() ? std::string("\"\"") : *value) : std::string("NULL"));
   }
   EXPECT_EQ(bytesOf(finished(texts(values), true)), bytesOf(read(TypeTag::Varchar, text + "}")));
}

// A grouping read by several consumers finishes its states once per reader.
TEST_F(ArrayAggregation, AStateFinishedAgainGivesTheSameArray) {
   struct Case {
      bool isText;
      RuntimeString state;
      std::string expected;
   };
   const std::string longText(40, 'q');
   // The one-element integer case is the tightest: its state starts with the words 1, 1, 17 and
   // its finished array with 1, 1, 1. Only the third word tells them apart.
   const Case cases[] = {
      {false, integers({1, std::nullopt, 3}), "{1,NULL,3}"},
      // Room left over: the first finish moves the bitmap down.
      {false, integers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}), "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}"},
      {false, integers({7}), "{7}"},
      {true, texts({"a", std::nullopt, "bc"}), "{a,NULL,bc}"},
      {true, texts({"x", longText, "", std::nullopt, "yz", "w", "v", "u", "t", "s", "r", "p", "o", "n", "m", "l", "k", "j"}),
       "{x," + longText + ",\"\",NULL,yz,w,v,u,t,s,r,p,o,n,m,l,k,j}"},
      {true, ArrayRuntime::arrayAggBaseStringArray(allocator(), read(TypeTag::Varchar, "{}")), "{}"},
   };
   for (const Case& c : cases) {
      const RuntimeString first = finished(c.state, c.isText);
      // Copied before the second finish, which works on the same buffer and could otherwise change
      // both sides of the comparison.
      const std::string bytes = bytesOf(first);
      const RuntimeString second = finished(c.state, c.isText);
      // An inline value carries its bytes in itself, so two equal ones have different addresses.
      // This concerns the empty array, whose 12 bytes fit inline.
      if (!first.isInline()) {
         EXPECT_EQ(second.data(), first.data()) << c.expected;
      }
      EXPECT_EQ(bytesOf(second), bytes) << c.expected;
      EXPECT_EQ(written(c.isText ? TypeTag::Varchar : TypeTag::Integer, second), c.expected);
   }
}

// No rows give NULL, while rows that hold only empty arrays give an empty array, as the cases of
// ArrayValuesAddTheirElements show.
TEST_F(ArrayAggregation, AGroupWithoutRowsFinishesAsNull) {
   for (bool isText : {false, true}) {
      bool isNull = false;
      const RuntimeString array = isText ? ArrayRuntime::arrayAggFinishString(emptyArray, isNull)
                                         : ArrayRuntime::arrayAggFinish(emptyArray, 4, isNull);
      EXPECT_TRUE(isNull) << isText;
      EXPECT_EQ(array.length(), 0u);
   }
}

TEST_F(ArrayAggregation, ArrayValuesAddTheirElements) {
   struct Case {
      TypeTag element;
      std::vector<std::string> arrays;
      std::string expected;
   };
   // Elements are appended in storage order, and the operand's dimensions and lower bounds are
   // dropped: a two by two array adds four elements to a flat result that starts at 1. Empty
   // arrays add nothing, yet the state must record that a row was seen, or the result would be
   // NULL.
   const Case cases[] = {
      {TypeTag::Integer, {"{1,2}", "{3}"}, "{1,2,3}"},
      {TypeTag::Integer, {"{}", "{{1,2},{3,4}}", "{}", "[0:1]={NULL,5}"}, "{1,2,3,4,NULL,5}"},
      {TypeTag::Integer, {"{}", "{}"}, "{}"},
      {TypeTag::Integer, {"{}"}, "{}"},
      {TypeTag::Varchar, {"{a,NULL}", "{}", "{\"a text longer than twelve bytes\",\"\"}"}, "{a,NULL,\"a text longer than twelve bytes\",\"\"}"},
      {TypeTag::Varchar, {"{}", "{}"}, "{}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.expected);
      const bool isText = c.element == TypeTag::Varchar;
      RuntimeString state = emptyArray;
      for (const std::string& text : c.arrays) {
         const RuntimeString array = read(c.element, text);
         state = isText ? ArrayRuntime::arrayAggMergeValueStringArray(allocator(), state, array)
                        : ArrayRuntime::arrayAggMergeValueArray(allocator(), state, array, 4);
      }
      const RuntimeString result = finished(state, isText);
      EXPECT_EQ(written(c.element, result), c.expected);
      EXPECT_EQ(bytesOf(result), bytesOf(read(c.element, c.expected)));
   }
   // The base functions start the same states.
   EXPECT_EQ(written(TypeTag::Integer, finished(ArrayRuntime::arrayAggBaseArray(allocator(), read(TypeTag::Integer, "{7,NULL}"), 4), false)),
      "{7,NULL}");
   EXPECT_EQ(written(TypeTag::Varchar, finished(ArrayRuntime::arrayAggBaseStringArray(allocator(), read(TypeTag::Varchar, "{x,NULL}")), true)),
      "{x,NULL}");
}

TEST_F(ArrayAggregation, PartialStatesMergeInOrderWithTheirNulls) {
   // The right side's bitmap has to be shifted by the left side's count: its first element, a
   // NULL, becomes the third of the result.
   const RuntimeString merged = ArrayRuntime::arrayAggMerge(allocator(), integers({1, std::nullopt}), integers({std::nullopt, 4}), 4);
   EXPECT_EQ(written(TypeTag::Integer, finished(merged, false)), "{1,NULL,NULL,4}");
   const RuntimeString mergedTexts = ArrayRuntime::arrayAggMergeString(allocator(), texts({"a", std::nullopt}), texts({std::nullopt, "de"}));
   // Comparing bytes also covers the moved end offsets. Four slots put the values at 29, so the
   // offsets have to be 30, 30, 30 and 32.
   EXPECT_EQ(bytesOf(finished(mergedTexts, true)), bytesOf(read(TypeTag::Varchar, "{a,NULL,NULL,de}")));

   // A side that has seen no row gives the other unchanged.
   const RuntimeString second = integers({5, 6});
   const RuntimeString firstEmpty = ArrayRuntime::arrayAggMerge(allocator(), emptyArray, second, 4);
   // Both words of the value are equal, so the same buffer is handed on without a copy.
   EXPECT_EQ(firstEmpty.words[0], second.words[0]);
   EXPECT_EQ(firstEmpty.words[1], second.words[1]);
   const RuntimeString secondEmpty = ArrayRuntime::arrayAggMergeString(allocator(), texts({"z"}), emptyArray);
   EXPECT_EQ(written(TypeTag::Varchar, finished(secondEmpty, true)), "{z}");
}

TEST_F(ArrayAggregation, AWindowFrameStartsFromTheLastFramesArrayAndLeavesItAlone) {
   bool isNull = false;
   const RuntimeString previous = read(TypeTag::Integer, "{1,2}");
   // The previous array is still the result of the last frame. Adding to the new state must
   // therefore not write into its buffer.
   const std::string before = bytesOf(previous);
   const int32_t three = 3;
   RuntimeString state = ArrayRuntime::arrayAggReusePrevWindowFrame(allocator(), previous, isNull);
   state = ArrayRuntime::arrayAggMergeValue(allocator(), state, reinterpret_cast<const unsigned char*>(&three), 4);
   EXPECT_EQ(written(TypeTag::Integer, finished(state, false)), "{1,2,3}");
   EXPECT_EQ(bytesOf(previous), before);

   const RuntimeString previousTexts = read(TypeTag::Varchar, "{a,NULL}");
   // The call is the same for integers and texts. It gets neither an element type nor a width,
   // only the finished array.
   state = ArrayRuntime::arrayAggReusePrevWindowFrame(allocator(), previousTexts, isNull);
   state = ArrayRuntime::arrayAggMergeValueString(allocator(), state, kept("bc"));
   EXPECT_EQ(written(TypeTag::Varchar, finished(state, true)), "{a,NULL,bc}");
   EXPECT_EQ(written(TypeTag::Varchar, previousTexts), "{a,NULL}");
   EXPECT_FALSE(isNull);

   // A previous frame without rows has no array to start from, which is reported through isNull.
   ArrayRuntime::arrayAggReusePrevWindowFrame(allocator(), emptyArray, isNull);
   EXPECT_TRUE(isNull);
}

TEST_F(ArrayAggregation, AStateOfFourGibibytesOverflowsAndTheStateStaysAsItWas) {
   // Returning without an error is recorded as a failure here. An exception of another type passes
   // through and fails the test itself.
   auto expectOverflow = [](const std::function<void()>& action) {
      try {
         action();
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("54S01"));
         EXPECT_STREQ(error.message.original(), "array overflow");
      }
   };
   // The lengths alone decide; no byte of the huge values is read.
   RuntimeString huge = kept("a text longer than twelve bytes");
   // The low 32 bits of the first word hold the length, and the rest stays as it is. Header, slot
   // and bitmap byte take 17 bytes, so 2^32 - 17 bytes of text make exactly 2^32, the first size
   // that 32 bits can't hold.
   huge.words[0] = (huge.words[0] & ~uint64_t{0xFFFFFFFF}) | ((uint64_t{1} << 32) - 17);
   expectOverflow([&] { ArrayRuntime::arrayAggBaseString(allocator(), huge); });
   const int32_t one = 1;
   // The width is 2^32 - 13. With 12 bytes of header and one of bitmap the size again comes to
   // exactly 2^32.
   expectOverflow([&] { ArrayRuntime::arrayAggBase(allocator(), reinterpret_cast<const unsigned char*>(&one), 0xFFFFFFF3u); });

   const RuntimeString state = texts({"ab", std::nullopt});
   const std::string before = bytesOf(state);
   huge.words[0] = (huge.words[0] & ~uint64_t{0xFFFFFFFF}) | ((uint64_t{1} << 32) - 30);
   expectOverflow([&] { ArrayRuntime::arrayAggMergeValueString(allocator(), state, huge); });
   // The check has to come before the first write to the state. A count or slot changed too early
   // would show up here or in the finish below.
   EXPECT_EQ(bytesOf(state), before);
   EXPECT_EQ(written(TypeTag::Varchar, finished(state, true)), "{ab,NULL}");
}

}
}
