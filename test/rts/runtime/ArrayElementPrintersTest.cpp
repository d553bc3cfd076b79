// Tests of the array element printers: the printer each element kind gets, the width each loads from its slot and
// the word it hands to the output function.
#include "rts/runtime/value/ArrayElementPrinters.hpp"

#include "rts/types/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace norda {
namespace {

// What the output function was called with.
struct Received {
   int calls = 0;
   Type type;
   uint64_t word = 0;
   RuntimeString string;
   unsigned char wide[16] = {};
};

// An output function that records its word, and what the word points at for the kinds passed by address.
void recordingOutput(StringAllocator*, OutputWriter, void* context, Type type, uint64_t value) {
   auto& received = *static_cast<Received*>(context);
   ++received.calls;
   received.type = type;
   received.word = value;
   if (type.getBasicType() == BasicType::Varlen) received.string = *reinterpret_cast<const RuntimeString*>(value);
   if (type.getBasicType() == BasicType::Fixed128) std::memcpy(received.wide, reinterpret_cast<const void*>(value), 16);
}

TEST(ArrayElementPrinters, EachKindHasOnePrinterInTheFixedOrTheVariablePlace) {
   using namespace arrayprinters;
   struct Case {
      BasicType kind;
      ElementPrinter fixed;
      ElementPrinter variable;
   };
   const Case cases[] = {
      {BasicType::Void, &printByte, nullptr},
      {BasicType::Bool, &printByte, nullptr},
      {BasicType::Int16, &printInt16, nullptr},
      {BasicType::UInt32, &printInt32, nullptr},
      {BasicType::Int32, &printInt32, nullptr},
      {BasicType::UInt64, &printInt64, nullptr},
      {BasicType::Int64, &printInt64, nullptr},
      {BasicType::Double, &printDouble, nullptr},
      {BasicType::Varlen, nullptr, &printString},
      {BasicType::Fixed128, &printFixed128, nullptr},
      // Not a kind: no printer at all.
      {static_cast<BasicType>(10), nullptr, nullptr},
      {static_cast<BasicType>(255), nullptr, nullptr},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.kind));
      ElementPrinter fixed = &printByte, variable = &printByte;
      getElementPrinters(c.kind, fixed, variable);
      EXPECT_EQ(fixed, c.fixed);
      EXPECT_EQ(variable, c.variable);
      EXPECT_EQ(elementPrinterOf(c.kind), c.fixed ? c.fixed : c.variable);
   }
}

TEST(ArrayElementPrinters, FixedSizeSlotsAreLoadedWithTheirKindsWidthOnly) {
   // The bytes after a slot belong to the next element: a printer must not let them into the word, and the 16- and
   // 32-bit values come zero-extended, as the output functions take them.
   unsigned char slot[17];
   for (unsigned i = 0; i < sizeof slot; ++i) slot[i] = static_cast<unsigned char>(0x80 + i);
   struct Case {
      TypeTag tag;
      uint64_t word;
   };
   const Case cases[] = {
      {TypeTag::Bool, 0x81},
      {TypeTag::SmallInt, 0x8281},
      {TypeTag::Oid, 0x84838281},
      {TypeTag::Integer, 0x84838281},
      {TypeTag::Timestamp, 0x8887868584838281},
      {TypeTag::BigInt, 0x8887868584838281},
      {TypeTag::Double, 0x8887868584838281},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.tag));
      const Type type(c.tag, true);
      Received received;
      // Read from an odd address: slots follow one another without alignment.
      elementPrinterOf(type.getBasicType())(nullptr, nullptr, &received, type, &recordingOutput, slot + 1);
      EXPECT_EQ(received.calls, 1);
      EXPECT_EQ(received.type, type);
      EXPECT_EQ(received.word, c.word);
   }
}

TEST(ArrayElementPrinters, WideAndVariableSizeElementsArePassedAsCopiesByAddress) {
   unsigned char slot[17];
   for (unsigned i = 0; i < sizeof slot; ++i) slot[i] = static_cast<unsigned char>(i + 1);
   Received wide;
   const Type uuid(TypeTag::UUID, true);
   // From an unaligned slot, as the sixteen-byte slots of an array with an odd header can be.
   arrayprinters::printFixed128(nullptr, nullptr, &wide, uuid, &recordingOutput, slot + 1);
   EXPECT_EQ(std::memcmp(wide.wide, slot + 1, 16), 0);
   EXPECT_NE(wide.word, reinterpret_cast<uint64_t>(slot + 1));
   EXPECT_EQ(wide.word % 16, 0u);

   const std::string bytes = "an element longer than twelve bytes";
   for (const RuntimeString element :
      {RuntimeString::view(bytes.data(), 2), RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())), RuntimeString()}) {
      SCOPED_TRACE(element.length());
      Received received;
      arrayprinters::printString(nullptr, nullptr, &received, Type(TypeTag::Varchar, true), &recordingOutput, &element);
      EXPECT_NE(received.word, reinterpret_cast<uint64_t>(&element));
      EXPECT_EQ(std::string(received.string.data(), received.string.length()), std::string(element.data(), element.length()));
   }
}

}
}
