// String values over bytes that stay where they are, and the flat forms of strings in buffers of generated code.
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>

namespace norda {

// Makes string values over bytes held elsewhere and writes strings flat into buffers the caller
// supplies. The binary form puts a four-byte length before the bytes, which readBinary undoes in
// place; the zero-terminated form has no length and marks empty and NULL by a second byte. No
// writer checks for room, so the caller sizes the buffer first.
RuntimeString StringRuntime::build(const char* bytes, uint32_t length, StringLifetime lifetime) {
   RuntimeString value = RuntimeString::view(bytes, length);
   // An inline value keeps its text in these same words, so setting the bit there would alter the
   // text.
   if (!value.isInline() && lifetime == StringLifetime::Temporary) value.words[1] |= RuntimeString::temporaryBit;
   return value;
}

RuntimeString StringRuntime::buildGlobal(const char* bytes, uint32_t length) { return RuntimeString::view(bytes, length); }

unsigned char* StringRuntime::writeBinary(unsigned char* out, RuntimeString text) {
   const uint32_t length = text.length();
   // Least significant byte first whatever the host's order: length 300 becomes 2C 01 00 00.
   const unsigned char word[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length >> 16),
                                  static_cast<unsigned char>(length >> 24)};
   std::memcpy(out, word, 4);
   return writeStringBody(out + 4, text);
}

RuntimeString StringRuntime::readBinary(unsigned char* in) {
   const uint32_t length = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
   return borrowBytes(reinterpret_cast<const char*>(in + 4), length);
}

unsigned char* StringRuntime::writeStringBody(unsigned char* out, RuntimeString text) {
   std::memcpy(out, text.data(), text.length());
   return out + text.length();
}

// The result counts the terminator, so "abc" gives 4. Empty text takes two bytes, 0 and 1, to stay
// distinct from NULL's 0 and 0.
uint32_t StringRuntime::writeString0(unsigned char* out, RuntimeString text) {
   const uint32_t length = text.length();
   if (length == 0) {
      out[0] = 0;
      out[1] = 1;
      return 2;
   }
   std::memcpy(out, text.data(), length);
   out[length] = 0;
   return length + 1;
}

uint32_t StringRuntime::writeString0Null(unsigned char* out, RuntimeString text, bool isNull) {
   if (!isNull) return writeString0(out, text);
   out[0] = 0;
   out[1] = 0;
   return 2;
}

}
