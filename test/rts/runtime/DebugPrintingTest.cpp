// Tests of the debug printing of generated code: what each print function writes to the standard error stream,
// against the standard stream's own text of the value, what the printing output writer passes on, and the silence
// of the ignoring twins.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "rts/runtime/string/StringRuntime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace norda {
namespace {

using F = RuntimeFunctions;

// What the calls write to the standard error stream.
std::string printed(const std::function<void()>& calls) {
   // The capture redirects the process's standard error descriptor, so output reaches it from C
   // functions and C++ streams alike. GoogleTest allows one such capture at a time, so the calls
   // passed in must not start another.
   testing::internal::CaptureStderr();
   calls();
   return testing::internal::GetCapturedStderr();
}

template <class T>
std::string streamed(const T& value) {
   // A fresh stream carries the default format, six significant digits, so no earlier manipulator
   // can change the expected text.
   std::ostringstream text;
   text << value;
   return text.str();
}

TEST(DebugPrinting, EachValueIsWrittenAsTheStandardStreamWritesIt) {
   int local = 0;
   struct Case {
      std::function<void()> print;
      std::string text;
   };
   // Texts with a zero byte are built with an explicit length, because a plain literal would end
   // at the zero: "ab\0c" must print four bytes.
   const Case cases[] = {
      {[] { F::printSpace(); }, " "},
      {[] { F::printNl(); }, "\n"},
      {[] { F::printNull(); }, "NULL"},
      {[] { F::printUnknown(); }, "?"},
      {[] { F::printChar('x'); }, "x"},
      {[] { F::printString("ab\0c", 4); }, std::string("ab\0c", 4)},
      {[] { F::printString("abc", 0); }, ""},
      {[] { F::printBytea("\x01\xab\xff", 3); }, "\\x01abff"},
      {[] { F::printBytea("", 0); }, "\\x"},
      {[] { F::printInteger(std::numeric_limits<int64_t>::min()); }, "-9223372036854775808"},
      {[] { F::printInt64(42); }, "42"},
      {[] { F::printBool(true); }, "t"},
      {[] { F::printBool(false); }, "f"},
      {[] { F::printDouble(1.0 / 3); }, streamed(1.0 / 3)},
      {[] { F::printDouble(1e300); }, streamed(1e300)},
      {[] { F::printDouble(-0.0); }, streamed(-0.0)},
      {[&] { F::printPointer(&local); }, streamed(static_cast<void*>(&local))},
   };
   for (const Case& c : cases) EXPECT_EQ(printed(c.print), c.text);
   // Pins the reference itself: without it, the two sides of the double cases could drift to
   // another precision together.
   EXPECT_EQ(streamed(1.0 / 3), "0.333333");
}

TEST(DebugPrinting, TheWriterPrintsWhatIsWrittenAndTheTwinsPrintNothing) {
   const std::string value = "a text longer than twelve bytes";
   // The view refers to the bytes of value, so value has to outlive both the view and the
   // printing.
   const RuntimeString text = RuntimeString::view(value.data(), static_cast<uint32_t>(value.size()));
   char cursor[1];
   EXPECT_EQ(printed([&] { EXPECT_EQ(F::debugOutput(nullptr, nullptr, cursor, nullptr, 99), cursor); }), "");
   // The char(40) type makes the writer receive padding as well: 31 bytes of text and 9 blanks.
   EXPECT_EQ(printed([&] { StringRuntime::outputString(nullptr, &F::debugOutput, nullptr, Type(TypeTag::Char, false, 40), reinterpret_cast<uint64_t>(&text)); }),
             value + std::string(40 - value.size(), ' '));
   EXPECT_EQ(printed([] {
                F::ignoreSpace();
                F::ignoreNl();
                F::ignoreNull();
                F::ignoreChar('x');
                F::ignoreString("abc", 3);
                F::ignoreInteger(-1);
                F::ignoreNumeric(12345, 10, 2);
                F::ignoreDouble(NAN);
                F::ignoreBool(true);
             }),
             "");
}

}
}
