// Tests of the output functions' use of their writer: one reservation of the whole value, then writes
// that fill exactly the reserved bytes from its start.
#include "rts/runtime/datetime/BoolDateRuntime.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

namespace norda {
namespace {

// Keeps the reserved area and checks every write against it.
struct RecordingOutput {
   // Filled with zero bytes at a reservation, so a stretch that is not written afterwards stays
   // visible as zeros.
   std::string area;
   int reservations = 0;
   // Counts the bytes handed over by writes, including those that fell outside the area.
   uint64_t written = 0;
   bool writeOutsideArea = false;
};

// A call with neither destination nor bytes is a reservation and returns the start of the area.
// Other calls are writes and return the position behind their bytes, which the output function
// uses as its next destination.
char* recordingWriter(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   auto& output = *static_cast<RecordingOutput*>(context);
   if (!destination && !bytes) {
      ++output.reservations;
      output.area.assign(count, '\0');
      return output.area.data();
   }
   // A write outside the area is noted and not carried out, so a faulty output function fails the
   // test instead of damaging memory.
   if (destination < output.area.data() || destination + count > output.area.data() + output.area.size())
      output.writeOutsideArea = true;
   else
      std::memcpy(destination, bytes, count);
   output.written += count;
   return destination + count;
}

TEST(ValueOutputTest, AnOutputFunctionReservesItsWholeValueBeforeWritingIt) {
   const RuntimeString text = RuntimeString::view("a longer text value", 19);
   const RuntimeString empty = RuntimeString::view("", 0);
   // One character of two bytes, which tells padding by characters from padding by bytes: as
   // character(150) it takes 149 blanks and 151 bytes in all.
   const RuntimeString accented = RuntimeString::view("é", 2);
   struct Case {
      const char* name;
      OutputFunction function;
      Type type;
      uint64_t value;
      std::string bytes;
   };
   // The value argument holds numbers, booleans and code points directly, a double as its bit
   // pattern, and a string as the address of its RuntimeString. Those strings are locals declared
   // above and outlive the calls.
   const Case cases[] = {
      {"integer", &NumericRuntime::outputInteger, Type(TypeTag::BigInt, false), static_cast<uint64_t>(-258), "-258"},
      {"pgbinary integer", &NumericRuntime::outputPGBinaryInteger, Type(TypeTag::Integer, false), 258, std::string("\0\0\1\2", 4)},
      {"double", &NumericRuntime::outputDouble, Type(TypeTag::Double, false), std::bit_cast<uint64_t>(1.5), "1.5"},
      {"bool", &BoolDateRuntime::outputBool, Type(TypeTag::Bool, false), 1, "t"},
      {"text", &StringRuntime::outputString, Type(TypeTag::Varchar, false), reinterpret_cast<uint64_t>(&text), "a longer text value"},
      {"empty text", &StringRuntime::outputString, Type(TypeTag::Varchar, false), reinterpret_cast<uint64_t>(&empty), ""},
      {"character(n) padded", &StringRuntime::outputString, Type(TypeTag::Char, false, 22), reinterpret_cast<uint64_t>(&text), "a longer text value   "},
      {"character(n) padded in pieces", &StringRuntime::outputString, Type(TypeTag::Char, false, 150), reinterpret_cast<uint64_t>(&accented),
       "é" + std::string(149, ' ')},
      {"character(n) of its length", &StringRuntime::outputString, Type(TypeTag::Char, false, 19), reinterpret_cast<uint64_t>(&text), "a longer text value"},
      {"empty character(n)", &StringRuntime::outputString, Type(TypeTag::Char, false, 2), reinterpret_cast<uint64_t>(&empty), "  "},
      {"character(1) blank", &StringRuntime::outputChar1, Type(TypeTag::Char1, false), 0, " "},
      {"character(1)", &StringRuntime::outputChar1, Type(TypeTag::Char1, false), 0x20AC, "€"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      RecordingOutput output;
      c.function(nullptr, &recordingWriter, &output, c.type, c.value);
      EXPECT_EQ(output.reservations, 1);
      EXPECT_FALSE(output.writeOutsideArea);
      // The count is needed beside the comparison of contents. The binary integer 258 starts with
      // two zero bytes, and leaving them out would not show in an area that was zero-filled, but
      // the count would be 2 instead of 4. Bytes written twice would raise the count too.
      EXPECT_EQ(output.written, c.bytes.size());
      EXPECT_EQ(output.area, c.bytes);
   }
}

}
}
