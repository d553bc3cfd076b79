// A light output and line-reading stream over a growable character buffer with inline storage.
#pragma once

#include "infra/util/NumberFormat.hpp"

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <ctime>
#include <iomanip>
#include <iosfwd>
#include <string>
#include <string_view>

namespace norda {

// The subset of an output stream the system uses, appending to a buffer owned by the creator:
// characters, strings, integers, doubles, pointers, booleans, field width, fill, left/right
// alignment, decimal/hexadecimal integers and a time formatter. The text has no terminating NUL
// unless c_str() appended one.
class LeanStringStreamBase {
   public:
   explicit LeanStringStreamBase(CharBuffer& buffer) : buffer(buffer) {}
   LeanStringStreamBase(const LeanStringStreamBase&) = delete;
   LeanStringStreamBase& operator=(const LeanStringStreamBase&) = delete;

   // Unpadded appends; the pending width stays.
   LeanStringStreamBase& put(char c) {
      buffer.push_back(c);
      return *this;
   }
   LeanStringStreamBase& putRepeated(char c, uint64_t count) {
      buffer.insert(buffer.end(), count, c);
      return *this;
   }

   // Padded appends: the pending width is applied and reset.
   LeanStringStreamBase& write(const char* text, uint64_t length) {
      writePadded(text, length);
      return *this;
   }
   LeanStringStreamBase& operator<<(std::string_view text) { return write(text.data(), text.size()); }
   LeanStringStreamBase& operator<<(const char* text) { return *this << std::string_view(text); }
   LeanStringStreamBase& operator<<(char c) { return put(c); }

   // Integers: decimal, or in hexadecimal base the lowercase digits (of the two's-complement
   // bits of the value's own width for signed types), without prefix.
   LeanStringStreamBase& operator<<(long long value) { return writeSigned(value, 64); }
   LeanStringStreamBase& operator<<(long value) { return writeSigned(value, 8 * sizeof(long)); }
   LeanStringStreamBase& operator<<(int value) { return writeSigned(value, 32); }
   LeanStringStreamBase& operator<<(unsigned long long value) { return writeUnsigned(value); }
   LeanStringStreamBase& operator<<(unsigned long value) { return writeUnsigned(value); }
   LeanStringStreamBase& operator<<(unsigned int value) { return writeUnsigned(value); }
   LeanStringStreamBase& operator<<(unsigned short value) { return writeUnsigned(value); }

   // printf's "%g" text with 6 significant digits from the shortest round-trip digits; NaN and
   // the infinities give "nan", "inf" and "-inf".
   LeanStringStreamBase& operator<<(double value);

   // "0x" and exactly 16 lowercase hexadecimal digits; the fill of a pending width goes between.
   LeanStringStreamBase& operator<<(const void* pointer);

   // "1" or "0", unpadded.
   LeanStringStreamBase& operator<<(bool value) { return put(value ? '1' : '0'); }

   // std::left, std::right, std::hex and std::dec; other manipulators are ignored.
   LeanStringStreamBase& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
      applyManipulator(manipulator);
      return *this;
   }
   LeanStringStreamBase& operator<<(decltype(std::setw(0)) manipulator);
   LeanStringStreamBase& operator<<(decltype(std::setfill('\0')) manipulator);
   LeanStringStreamBase& operator<<(decltype(std::put_time(static_cast<const std::tm*>(nullptr), "")) manipulator);

   void setWidth(int32_t n) { width = n; }
   void setFill(char c) { fill = c; }
   void applyManipulator(std::ios_base& (*manipulator)(std::ios_base&));

   // Copies the format; "%Y" writes the year, "%m", "%d", "%H", "%M" and "%S" two-digit month,
   // day, hour, minute and second. Any other "%" pair writes nothing; a final "%" ends the text.
   LeanStringStreamBase& putTime(const std::tm& time, const char* format);

   // Appends a NUL (it counts in the size) and returns the text; call once, at the end.
   const char* c_str() {
      buffer.push_back('\0');
      return buffer.data();
   }

   // Reads from the read position up to the delimiter or the end into line and moves past the
   // delimiter; false (and line cleared) only when the read position already is at the end.
   bool getline(std::string& line, char delimiter);

   // Writes the text up to its first NUL to a standard stream.
   friend std::ostream& operator<<(std::ostream& out, const LeanStringStreamBase& stream);

   CharBuffer& getBuffer() const { return buffer; }
   const char* data() const { return buffer.data(); }
   uint64_t size() const { return buffer.size(); }
   std::string_view view() const { return {buffer.data(), buffer.size()}; }

   private:
   LeanStringStreamBase& writeSigned(long long value, unsigned bits);
   LeanStringStreamBase& writeUnsigned(unsigned long long value);
   void writePadded(const char* text, uint64_t length);

   CharBuffer& buffer;
   uint64_t readPosition = 0;
   char fill = ' ';
   int32_t width = 0;
   // 1 right (fill before the text), 0 left (fill after).
   int32_t alignment = 1;
   // 0 decimal, 1 hexadecimal.
   int32_t base = 0;
};

namespace detail {
// Holds the inline buffer so that it is constructed before the stream that refers to it.
template <std::size_t N>
struct InlineCharBuffer {
   boost::container::small_vector<char, N> inlineBuffer;
};
}

// A lean string stream owning its buffer with N bytes of inline storage.
template <std::size_t N>
class LeanStringStream : private detail::InlineCharBuffer<N>, public LeanStringStreamBase {
   public:
   LeanStringStream() : LeanStringStreamBase(this->inlineBuffer) {}
   std::string str() const { return std::string(view()); }
};

}
