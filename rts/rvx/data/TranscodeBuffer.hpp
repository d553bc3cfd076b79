// Concatenation of extract string values into the width of a target type, through reusable conversion buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norda::rvx {

class typed_value;
class usrtype;

// UTF-16 text converted from UTF-8 or UTF-32; keeps its storage between conversions.
class to_utf16_converter {
   public:
   // Invalid input throws RVX_RuntimeError "error converting utf8 to utf16: <code>".
   void fromUtf8(const uint8_t* bytes, uint64_t length);
   // count code units at any alignment; invalid ones throw "error converting utf32 to utf16: <code>".
   void fromUtf32(const void* units, uint64_t count);
   // Copies count UTF-16 units given at any alignment.
   void copyUnits(const void* units, uint64_t count);
   const char16_t* data() const { return text.data(); }
   uint64_t count() const { return units; }

   private:
   std::u16string text;
   uint64_t units = 0;
};

// UTF-32 text converted from UTF-16.
class to_utf32_converter {
   public:
   // Invalid input throws RVX_RuntimeError "error converting utf16 to utf32: <code>".
   void fromUtf16(const char16_t* units, uint64_t count);
   const char32_t* begin() const { return text.data(); }
   const char32_t* end() const { return text.data() + text.size(); }

   private:
   std::u32string text;
};

// UTF-8 text converted from UTF-16.
class to_utf8_converter {
   public:
   // Throws RVX_RuntimeError "error measuring utf16 to utf8" or "error converting utf16 to utf8".
   void fromUtf16(const char16_t* units, uint64_t count);
   const char* begin() const { return text.data(); }
   const char* end() const { return text.data() + text.size(); }

   private:
   std::string text;
};

// Assembles text in one width; a result it gives stays valid until its next use. One user at a time.
class transcode_buffer {
   public:
   // Appends the value's text in the target's width.
   void append(const usrtype& target, const typed_value& value);
   // Sets result (whose type is the target) to left followed by right, borrowing the buffer's
   // bytes; the null value of the result's type when either operand is null.
   typed_value& concat(typed_value& result, const typed_value& left, const typed_value& right);

   private:
   void appendBytes(const void* bytes, uint64_t length);

   std::vector<uint8_t> bytes;
   to_utf8_converter utf8;
   to_utf16_converter utf16;
   to_utf32_converter utf32;
};

}
