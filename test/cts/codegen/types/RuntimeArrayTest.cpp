// Tests of the array view: dimensions, element slots, null bitmap and variable-size bytes of array values.
#include "cts/codegen/types/RuntimeArray.hpp"

#include "cts/codegen/types/TypeLogic.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

// Array values built field by field, little-endian.
class ArrayBytes {
   public:
   // These helpers copy the value's bytes as the machine holds them, so the little-endian layout
   // comes from a little-endian host. Each returns the builder, so that a value reads left to
   // right in one chain.
   ArrayBytes& u32(uint32_t value) { return append(&value, 4); }
   ArrayBytes& i32(int32_t value) { return append(&value, 4); }
   ArrayBytes& i16(int16_t value) { return append(&value, 2); }
   ArrayBytes& byte(uint8_t value) { return append(&value, 1); }
   ArrayBytes& text(const std::string& value) { return append(value.data(), value.size()); }
   // The string refers to the builder's buffer when the value is too long to be held inline. The
   // builder must therefore outlive the view and take no further bytes, because an append may move
   // the buffer.
   RuntimeString value() const { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }
   // Comparing this address with the view's data pointer shows whether a long value is referenced
   // in place.
   const char* begin() const { return bytes.data(); }

   private:
   ArrayBytes& append(const void* data, size_t size) {
      bytes.append(static_cast<const char*>(data), size);
      return *this;
   }
   std::string bytes;
};

TEST(RuntimeArrayTest, FixedSizeElementsFollowTheDimensionsAndPrecedeTheNullBitmap) {
   // A 2 x 3 smallint array with lower bounds 1 and 0; element 4 is NULL.
   ArrayBytes bytes;
   // The header is a 4-byte dimension count, then a lower bound and a length of 4 bytes each per
   // dimension. Two dimensions take 4 + 2 * 8 = 20 bytes, which is where the element slots begin.
   bytes.u32(2).i32(1).u32(2).i32(0).u32(3);
   // The NULL element still occupies a slot, here filled with 0, so an element's address stays its
   // index times the slot size.
   for (int16_t value : {1, 2, 3, 4, 0, 6}) bytes.i16(value);
   // Bit e of the bitmap, counted from the lowest, marks element e as NULL: 0x10 is 1 << 4,
   // element 4 counted from 0.
   bytes.byte(0x10);
   RuntimeArray view;
   RuntimeArray::init(view, bytes.value(), Type(TypeTag::SmallInt, true));
   // Taken after the last append, since an earlier address could be stale once the buffer has
   // grown.
   const auto* start = reinterpret_cast<const uint8_t*>(bytes.begin());
   EXPECT_EQ(view.data, start);
   EXPECT_EQ(view.dimensionCount, 2u);
   EXPECT_EQ(view.dimensions, start + 4);
   EXPECT_EQ(view.numElements, 6u);
   EXPECT_EQ(view.elementSize, 2u);
   EXPECT_EQ(view.elements, start + 20);
   // Six slots of 2 bytes end at 20 + 12 = 32. The bitmap for six elements is one byte, so the
   // position after it is 33, the end of this value.
   EXPECT_EQ(view.nulls, start + 32);
   EXPECT_EQ(view.strings, start + 33);
   EXPECT_EQ(view.storageClass, codegen::TypeLogic::getStorageClass(TypeTag::SmallInt));
   EXPECT_EQ(view.elementLogic, &codegen::TypeLogic::get(TypeTag::SmallInt));
   EXPECT_EQ(view.elementType.getTag(), TypeTag::SmallInt);
   EXPECT_EQ(view.nulls[0], 0x10);
   // Copied out with memcpy because a slot in a byte buffer need not be aligned for its type. Slot
   // 5 lies at byte 20 + 10 = 30.
   int16_t last;
   std::memcpy(&last, view.elements + 2 * 5, 2);
   EXPECT_EQ(last, 6);
}

TEST(RuntimeArrayTest, VariableSizeElementsHoldEndOffsetsIntoTheTrailingBytes) {
   // {'ab', NULL, 'cde'}: end offsets count from the start of the value.
   ArrayBytes bytes;
   bytes.u32(1).i32(1).u32(3);
   // One dimension takes 12 bytes, three end offsets 12 and the bitmap 1, so the string bytes
   // start at 25.
   uint32_t header = 12 + 3 * 4 + 1;
   // The ends are 27, 27 and 30. The NULL repeats the end before it, which gives it no bytes and
   // lets the next element still start at its predecessor's end.
   bytes.u32(header + 2).u32(header + 2).u32(header + 5).byte(0x02).text("abcde");
   RuntimeArray view;
   RuntimeArray::init(view, bytes.value(), Type(TypeTag::Varchar, true));
   EXPECT_EQ(view.numElements, 3u);
   EXPECT_EQ(view.elementSize, 4u);
   EXPECT_EQ(view.strings, view.data + header);
   uint32_t end;
   std::memcpy(&end, view.elements + 8, 4);
   // Element 2 runs from the end of element 1, byte 27, to its own end, byte 30.
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data) + header + 2, reinterpret_cast<const char*>(view.data) + end), "cde");
}

TEST(RuntimeArrayTest, TheEmptyArrayIsReadFromTheViewsOwnCopyOfTheValue) {
   // {1, 1, 0} has 12 bytes, so the value holds them inline: the view must not point into the argument.
   ArrayBytes bytes;
   bytes.u32(1).i32(1).u32(0);
   RuntimeArray view;
   {
      // The string lives in an inner scope, so the view is examined only after its argument is
      // gone.
      RuntimeString value = bytes.value();
      ASSERT_TRUE(value.isInline());
      RuntimeArray::init(view, value, Type(TypeTag::Integer, false));
      // Overwriting both words destroys the inline bytes, so a view that still read from the
      // argument would no longer find the header.
      value.words[0] = value.words[1] = ~uint64_t{0};
   }
   EXPECT_EQ(view.data, reinterpret_cast<const uint8_t*>(view.array.data()));
   EXPECT_EQ(view.dimensionCount, 1u);
   EXPECT_EQ(view.numElements, 0u);
   // With no elements there are neither slots nor bitmap bytes, so the three positions after the
   // header coincide at byte 12.
   EXPECT_EQ(view.elements, view.data + 12);
   EXPECT_EQ(view.nulls, view.elements);
   EXPECT_EQ(view.strings, view.nulls);
}

TEST(RuntimeArrayTest, DumpPrintsTheShapeAndEverySlot) {
   ArrayBytes bytes;
   // The header takes 12 bytes, two integers 8 and the bitmap 1, which gives the printed length of
   // 21. The bitmap 0x02 marks element 1.
   bytes.u32(1).i32(-1).u32(2).i32(5).i32(0).byte(0x02);
   RuntimeArray view;
   RuntimeArray::init(view, bytes.value(), Type(TypeTag::Integer, true));
   testing::internal::CaptureStderr();
   view.dump();
   // A dimension prints as its lower bound and its length, not its upper bound: -1 and 2 give
   // [-1:2]. A NULL slot prints its stored number with a mark after it.
   EXPECT_EQ(testing::internal::GetCapturedStderr(),
      "-------\nByte length: 21\nDimensions: 1([-1:2])\n# elements: 2\n0: 5\n1: 0 (null)\n-------\n");

   // Two dimensions of 16-byte slots.
   ArrayBytes wide;
   wide.u32(2).i32(1).u32(1).i32(0).u32(1);
   // Each 64-bit half is written as its low 32 bits and then a zero high part, so the slot reads
   // back as the pair 7 and 9.
   for (uint64_t half : {uint64_t{7}, uint64_t{9}}) wide.u32(static_cast<uint32_t>(half)).u32(0);
   wide.byte(0);
   // The view of the integer array is filled a second time, so nothing of its former shape, slot
   // size or type may show in the output. The length is 20 + 16 + 1 = 37.
   RuntimeArray::init(view, wide.value(), Type(TypeTag::UUID, false));
   testing::internal::CaptureStderr();
   view.dump();
   EXPECT_EQ(testing::internal::GetCapturedStderr(),
      "-------\nByte length: 37\nDimensions: 2([1:1],[0:1])\n# elements: 1\n0: (7,9)\n-------\n");
}

// {a, NULL, bc}: a fixed part of 4 + 8 + 12 + 1 bytes, end offsets 26, 26 and 28, bitmap 0x02.
TEST(RuntimeArrayTest, SlotsNullsAndLengthOfAVariableSizeArray) {
   ArrayBytes bytes;
   bytes.u32(1).i32(1).u32(3).u32(26).u32(26).u32(28).byte(0x02).text("abc");
   const RuntimeArray view(bytes.value(), Type(TypeTag::Varchar, true));
   // The pointer leads to the slot with the end offset, not to the string's bytes: slot 2 is at 12
   // + 2 * 4 = 20.
   EXPECT_EQ(view.getElementPtr(0), view.data + 12);
   EXPECT_EQ(view.getElementPtr(2), view.data + 20);
   EXPECT_FALSE(view.isElementNull(0));
   EXPECT_TRUE(view.isElementNull(1));
   EXPECT_FALSE(view.isElementNull(2));
   // For variable-size elements the length equals the last end offset, 28, which covers the fixed
   // part of 25 bytes and the three string bytes.
   EXPECT_EQ(view.dataLength(), 28u);

   // {1,2,3} of integers: 25 bytes, all of them the fixed part.
   ArrayBytes integers;
   integers.u32(1).i32(1).u32(3).i32(1).i32(2).i32(3).byte(0);
   const RuntimeArray fixed(integers.value(), Type(TypeTag::Integer, true));
   // Without string bytes the length is the header, the slots and the bitmap: 12 + 3 * 4 + 1 = 25.
   EXPECT_EQ(fixed.dataLength(), 25u);
   int32_t third;
   std::memcpy(&third, fixed.getElementPtr(2), 4);
   EXPECT_EQ(third, 3);
}

TEST(RuntimeArrayTest, AShapeOnlyViewHasNoElementKindOrBitmap) {
   ArrayBytes bytes;
   bytes.u32(2).i32(1).u32(2).i32(3).u32(3);
   for (int32_t value = 0; value < 6; ++value) bytes.i32(value);
   bytes.byte(0);
   // Without an element type the view reads only what the header tells: the dimensions, their
   // product 2 * 3 = 6 and the start of the slots at byte 20.
   const RuntimeArray view(bytes.value());
   EXPECT_EQ(view.data, reinterpret_cast<const uint8_t*>(bytes.begin()));
   EXPECT_EQ(view.dimensionCount, 2u);
   EXPECT_EQ(view.numElements, 6u);
   EXPECT_EQ(view.elements, view.data + 20);
   EXPECT_EQ(view.elementSize, 0u);
   EXPECT_EQ(view.storageClass, 0u);
   // The bitmap follows the slots, so its place depends on the slot size, which is 0 here.
   EXPECT_EQ(view.nulls, nullptr);
}

TEST(RuntimeArrayTest, SlotSizesFollowTheElementKind) {
   const std::pair<BasicType, uint32_t> sizes[] = {{BasicType::Void, 1}, {BasicType::Bool, 1}, {BasicType::Int16, 2},
      {BasicType::UInt32, 4}, {BasicType::Int32, 4}, {BasicType::UInt64, 8}, {BasicType::Int64, 8}, {BasicType::Double, 8},
      {BasicType::Varlen, 4}, {BasicType::Fixed128, 16}};
   // A variable-length element counts 4 bytes because its slot holds an end offset, while its text
   // lies behind the bitmap.
   for (auto [kind, size] : sizes) EXPECT_EQ(RuntimeArray::getElementSize(kind), size) << static_cast<int>(kind);
   // The full view's slot size agrees with the table.
   for (TypeTag tag : {TypeTag::SmallInt, TypeTag::Integer, TypeTag::BigInt, TypeTag::Double, TypeTag::Varchar, TypeTag::UUID}) {
      ArrayBytes bytes;
      // An array without elements is enough, as the slot size comes from the type and not from the
      // value.
      bytes.u32(1).i32(1).u32(0);
      const RuntimeArray view(bytes.value(), Type(tag, true));
      EXPECT_EQ(view.elementSize, RuntimeArray::getElementSize(Type(tag, true).getBasicType())) << static_cast<int>(tag);
   }
}

// Gathers what output functions write.
char* appendText(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   // A call with neither destination nor bytes asks for a destination. The context pointer serves
   // as one: it is only handed back and nothing is written through it.
   if (!destination && !bytes) return static_cast<char*>(context);
   // The context is the caller's string, so the pieces of one element's text collect there over
   // several calls.
   static_cast<std::string*>(context)->append(bytes, count);
   return destination;
}

// Every element of the view in storage order, printed through the view's printers; NULL elements as "NULL".
std::vector<std::string> printedElements(const RuntimeArray& view) {
   // The three may start unset because getArrayPrinters assigns each of them, null where the view
   // has none.
   ElementPrinter fixed, variable;
   OutputFunction output;
   view.getArrayPrinters(fixed, variable, output);
   std::vector<std::string> texts;
   for (uint64_t e = 0; e < view.numElements; ++e) {
      // Tested before the slot is read, since the content of a NULL's slot is no value to print.
      if (view.isElementNull(e)) {
         texts.emplace_back("NULL");
         continue;
      }
      std::string text;
      if (variable) {
         // The caller makes the string over the element's bytes, from the end of the one before.
         uint32_t start = static_cast<uint32_t>(view.strings - view.data), end;
         // The first element has no predecessor and starts behind the bitmap. A later one starts
         // at the end stored in the slot before it, which holds for a NULL predecessor too because
         // that slot repeats the running end.
         if (e) std::memcpy(&start, view.getElementPtr(e - 1), 4);
         std::memcpy(&end, view.getElementPtr(e), 4);
         const RuntimeString element = RuntimeString::view(reinterpret_cast<const char*>(view.data) + start, end - start);
         // The variable-size printer takes the address of a string object made here, whereas the
         // fixed-size printer below reads the slot itself.
         variable(nullptr, &appendText, &text, view.elementType, output, &element);
      } else {
         fixed(nullptr, &appendText, &text, view.elementType, output, view.getElementPtr(e));
      }
      texts.push_back(text);
   }
   return texts;
}

TEST(RuntimeArrayTest, ThePrintersOfAViewFollowItsElementKindAndOutputItsElementsAsText) {
   struct Case {
      TypeTag tag;
      bool variable;
   };
   const Case cases[] = {{TypeTag::Bool, false}, {TypeTag::SmallInt, false}, {TypeTag::Oid, false}, {TypeTag::Integer, false},
      {TypeTag::Timestamp, false}, {TypeTag::BigInt, false}, {TypeTag::Double, false}, {TypeTag::Varchar, true}, {TypeTag::UUID, false}};
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.tag));
      ArrayBytes bytes;
      bytes.u32(1).i32(1).u32(0);
      const RuntimeArray view(bytes.value(), Type(c.tag, true));
      // Exactly one of the two printers may be set, and which one tells a caller how to find an
      // element's bytes.
      ElementPrinter fixed = nullptr, variable = nullptr;
      OutputFunction output = nullptr;
      view.getArrayPrinters(fixed, variable, output);
      EXPECT_EQ(fixed, c.variable ? nullptr : elementPrinterOf(Type(c.tag, true).getBasicType()));
      EXPECT_EQ(variable, c.variable ? elementPrinterOf(BasicType::Varlen) : nullptr);
      EXPECT_EQ(output, codegen::TypeLogic::get(c.tag).getOutput(codegen::TypeLogic::OutputFormat::Text));
      EXPECT_NE(output, nullptr);
   }

   // A shape-only view knows no element type, so it has no printer and no output function.
   ArrayBytes bytes;
   bytes.u32(1).i32(1).u32(0);
   // The three start out non-null, so the nulls below prove that the call clears them instead of
   // leaving them alone.
   ElementPrinter fixed = &arrayprinters::printByte, variable = &arrayprinters::printByte;
   OutputFunction output = codegen::TypeLogic::get(TypeTag::Integer).getOutput(codegen::TypeLogic::OutputFormat::Text);
   RuntimeArray(bytes.value()).getArrayPrinters(fixed, variable, output);
   EXPECT_EQ(fixed, nullptr);
   EXPECT_EQ(variable, nullptr);
   EXPECT_EQ(output, nullptr);
}

TEST(RuntimeArrayTest, EveryElementPrintsThroughTheViewsPrinters) {
   // A 2 x 2 smallint array with a NULL: the slot of the NULL is skipped, the negative value keeps its sign.
   ArrayBytes smallints;
   smallints.u32(2).i32(1).u32(2).i32(0).u32(2).i16(-5).i16(0).i16(32767).i16(7).byte(0x02);
   EXPECT_EQ(printedElements(RuntimeArray(smallints.value(), Type(TypeTag::SmallInt, true))),
      (std::vector<std::string>{"-5", "NULL", "32767", "7"}));

   // The full unsigned 32-bit range of oids, and doubles in their shortest text.
   ArrayBytes oids;
   // Read as a signed integer, the first value would print as -1.
   oids.u32(1).i32(1).u32(2).u32(4294967295u).u32(0).byte(0);
   EXPECT_EQ(printedElements(RuntimeArray(oids.value(), Type(TypeTag::Oid, true))), (std::vector<std::string>{"4294967295", "0"}));
   ArrayBytes doubles;
   doubles.u32(1).i32(1).u32(2);
   // The low half of the bits goes first, which makes the eight bytes a little-endian double.
   for (double value : {-0.25, 1e300}) {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      doubles.u32(static_cast<uint32_t>(bits)).u32(static_cast<uint32_t>(bits >> 32));
   }
   doubles.byte(0);
   EXPECT_EQ(printedElements(RuntimeArray(doubles.value(), Type(TypeTag::Double, true))), (std::vector<std::string>{"-0.25", "1e+300"}));

   // {NULL, a, bcd, NULL} of texts: the first element's string starts after the bitmap.
   ArrayBytes texts;
   const uint32_t start = 12 + 4 * 4 + 1;
   // The start is 29, so the ends are 29, 30, 33 and 33. The bitmap 0x09 sets bits 0 and 3, the
   // two NULLs, which add no bytes to the text.
   texts.u32(1).i32(1).u32(4).u32(start).u32(start + 1).u32(start + 4).u32(start + 4).byte(0x09).text("abcd");
   const RuntimeArray view(texts.value(), Type(TypeTag::Varchar, true));
   EXPECT_EQ(printedElements(view), (std::vector<std::string>{"NULL", "a", "bcd", "NULL"}));

   // One 16-byte uuid in a two-dimensional [1:1][1:1] shape.
   ArrayBytes uuids;
   uuids.u32(2).i32(1).u32(1).i32(1).u32(1);
   // Multiplying by 17 gives the bytes 0x00, 0x11 up to 0xff, so the text shows that the stored
   // byte order is kept.
   for (uint8_t b = 0; b < 16; ++b) uuids.byte(static_cast<uint8_t>(b * 17));
   uuids.byte(0);
   EXPECT_EQ(printedElements(RuntimeArray(uuids.value(), Type(TypeTag::UUID, true))),
      (std::vector<std::string>{"00112233-4455-6677-8899-aabbccddeeff"}));
}

}
}
