// Padded formatting, manipulators, time formatting and line reading of the lean string stream.
#include "infra/util/LeanStringStream.hpp"

#include <cstring>
#include <ostream>

namespace norda {

// The width holds for one item and is cleared even if no padding was needed; fill and alignment
// stay. Width 5 with fill 0 and right alignment turns 42 into 00042, and -42 into 00-42, as the
// fill goes before the sign. The text must not point into this stream's own buffer, which may
// reallocate during the inserts.
void LeanStringStreamBase::writePadded(const char* text, uint64_t length) {
   uint64_t padding = width > 0 && static_cast<uint64_t>(width) > length ? static_cast<uint64_t>(width) - length : 0;
   if (alignment == 1) buffer.insert(buffer.end(), padding, fill);
   buffer.insert(buffer.end(), text, text + length);
   if (alignment == 0) buffer.insert(buffer.end(), padding, fill);
   width = 0;
}

LeanStringStreamBase& LeanStringStreamBase::writeSigned(long long value, unsigned bits) {
   boost::container::small_vector<char, 32> text;
   if (base == 1) {
      uint64_t pattern = static_cast<uint64_t>(value);
      // The value arrives sign-extended to 64 bits, so an int of -1 is cut back to ffffffff. The
      // guard avoids a shift by 64, which is undefined.
      if (bits < 64) pattern &= (uint64_t{1} << bits) - 1;
      formatHex(text, pattern, 0);
   } else {
      formatSignedDecimal(text, value);
   }
   writePadded(text.data(), text.size());
   return *this;
}

LeanStringStreamBase& LeanStringStreamBase::writeUnsigned(unsigned long long value) {
   boost::container::small_vector<char, 32> text;
   if (base == 1)
      formatHex(text, value, 0);
   else
      formatUnsignedDecimal(text, value);
   writePadded(text.data(), text.size());
   return *this;
}

LeanStringStreamBase& LeanStringStreamBase::operator<<(double value) {
   boost::container::small_vector<char, 32> text;
   formatShortestDouble(text, value, 6, false);
   writePadded(text.data(), text.size());
   return *this;
}

LeanStringStreamBase& LeanStringStreamBase::operator<<(const void* pointer) {
   // The length is known beforehand (0x plus 16 digits), so the text goes straight into the
   // buffer. Width 20 puts two fill characters after 0x, whatever the alignment.
   constexpr uint64_t textLength = 18;
   buffer.push_back('0');
   buffer.push_back('x');
   if (width > 0 && static_cast<uint64_t>(width) > textLength)
      buffer.insert(buffer.end(), static_cast<uint64_t>(width) - textLength, fill);
   width = 0;
   formatHex(buffer, reinterpret_cast<uintptr_t>(pointer), 16);
   return *this;
}

// The standard library leaves its manipulator objects opaque; libstdc++'s fields are read here.
LeanStringStreamBase& LeanStringStreamBase::operator<<(decltype(std::setw(0)) manipulator) {
   setWidth(manipulator._M_n);
   return *this;
}

LeanStringStreamBase& LeanStringStreamBase::operator<<(decltype(std::setfill('\0')) manipulator) {
   setFill(manipulator._M_c);
   return *this;
}

LeanStringStreamBase& LeanStringStreamBase::operator<<(
   decltype(std::put_time(static_cast<const std::tm*>(nullptr), "")) manipulator) {
   return putTime(*manipulator._M_tmb, manipulator._M_fmt);
}

// Recognises manipulators by function address. Alignment and base stay in force until changed,
// unlike the width.
void LeanStringStreamBase::applyManipulator(std::ios_base& (*manipulator)(std::ios_base&)) {
   if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::left))
      alignment = 0;
   else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::right))
      alignment = 1;
   else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::hex))
      base = 1;
   else if (manipulator == static_cast<std::ios_base& (*)(std::ios_base&)>(std::dec))
      base = 0;
}

LeanStringStreamBase& LeanStringStreamBase::putTime(const std::tm& time, const char* format) {
   auto twoDigits = [this](int value) {
      if (value < 10) put('0');
      *this << value;
   };
   for (const char* f = format; *f; ++f) {
      if (*f != '%') {
         put(*f);
         continue;
      }
      switch (*++f) {
         // Must return here: the loop's own increment would otherwise step past the terminator.
         case '\0': return *this;
         // std::tm counts years from 1900 and, in the next case, months from 0, so 124 and 0 print
         // as 2024 and 01.
         case 'Y': *this << time.tm_year + 1900; break;
         case 'm': twoDigits(time.tm_mon + 1); break;
         case 'd': twoDigits(time.tm_mday); break;
         case 'H': twoDigits(time.tm_hour); break;
         case 'M': twoDigits(time.tm_min); break;
         case 'S': twoDigits(time.tm_sec); break;
         default: break;
      }
   }
   return *this;
}

// A delimiter at the very end starts no further empty line: a;b; split at ; yields a, b and then
// false, while a;;b yields an empty line in the middle. The position is an index, so reading can
// go on after later appends have moved the buffer.
bool LeanStringStreamBase::getline(std::string& line, char delimiter) {
   line.clear();
   if (readPosition >= buffer.size()) return false;
   const char* begin = buffer.data() + readPosition;
   const char* end = buffer.data() + buffer.size();
   auto found = static_cast<const char*>(std::memchr(begin, delimiter, static_cast<size_t>(end - begin)));
   const char* stop = found ? found : end;
   line.assign(begin, stop);
   readPosition = static_cast<uint64_t>(stop - buffer.data()) + (found ? 1 : 0);
   return true;
}

std::ostream& operator<<(std::ostream& out, const LeanStringStreamBase& stream) {
   std::string_view text = stream.view();
   // Without a NUL, find() returns npos and substr() keeps the whole text. write() is unformatted,
   // so the target stream's width is not applied.
   return out.write(text.data(), static_cast<std::streamsize>(text.substr(0, text.find('\0')).size()));
}

}
