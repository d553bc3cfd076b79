// The printing of generated debug code to the process's standard error stream, its do-nothing twins for output
// that is suppressed, and an output writer that prints what an output function writes.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <iostream>
#include <string_view>

namespace norda {

// Values are printed piece by piece to std::cerr, with separators and NULL as calls of their own,
// while the ignore functions accept their arguments and do nothing. The writer here sends its
// bytes straight to the stream and hands the cursor back unchanged, since nothing is stored behind
// it; a call with null data prints nothing.
char* RuntimeFunctions::debugOutput(StringAllocator*, void*, char* cursor, const char* data, uint64_t length) {
   // The reservation prints nothing.
   if (data) std::cerr.write(data, static_cast<std::streamsize>(length));
   return cursor;
}

void RuntimeFunctions::printSpace() { std::cerr << ' '; }
void RuntimeFunctions::printNl() { std::cerr << '\n'; }
void RuntimeFunctions::printNull() { std::cerr << "NULL"; }
void RuntimeFunctions::printChar(char c) { std::cerr << c; }
// The view carries the length, so the data needs no terminator and embedded zero bytes are written
// too.
void RuntimeFunctions::printString(const char* data, uint32_t length) { std::cerr << std::string_view(data, length); }

void RuntimeFunctions::printBytea(const char* data, uint32_t length) {
   static const char digits[] = "0123456789abcdef";
   std::string text = "\\x";
   for (uint32_t i = 0; i < length; ++i) {
      // Where char is signed, a byte such as 0xF0 would be negative and its shifted value a
      // negative index into digits; unsigned, it gives 15 and 0, hence "f0".
      const auto byte = static_cast<unsigned char>(data[i]);
      text += digits[byte >> 4];
      text += digits[byte & 15];
   }
   std::cerr << text;
}

void RuntimeFunctions::printInteger(int64_t value) { std::cerr << value; }
// With the stream's default precision of six significant digits, 0.1234567 prints as 0.123457.
void RuntimeFunctions::printDouble(double value) { std::cerr << value; }
void RuntimeFunctions::printBool(bool value) { std::cerr << (value ? 't' : 'f'); }
void RuntimeFunctions::printPointer(void* pointer) { std::cerr << pointer; }
void RuntimeFunctions::printUnknown() { std::cerr << '?'; }
void RuntimeFunctions::printInt64(int64_t value) { printInteger(value); }

void RuntimeFunctions::ignoreSpace() {}
void RuntimeFunctions::ignoreNl() {}
void RuntimeFunctions::ignoreNull() {}
void RuntimeFunctions::ignoreChar(char) {}
void RuntimeFunctions::ignoreString(const char*, uint32_t) {}
void RuntimeFunctions::ignoreInteger(int32_t) {}
void RuntimeFunctions::ignoreNumeric(int64_t, uint32_t, uint32_t) {}
void RuntimeFunctions::ignoreDouble(double) {}
void RuntimeFunctions::ignoreBool(bool) {}

}
