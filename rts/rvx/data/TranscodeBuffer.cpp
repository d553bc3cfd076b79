// Conversions between the three string widths of the extract engine and the concatenation buffer built on them.
#include "rts/rvx/data/TranscodeBuffer.hpp"

#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Unicode.hpp"

#include <unicode/utf16.h>

#include <climits>
#include <cstring>

namespace norda::rvx {

namespace {

// Zero-filled, so that an empty result is an empty string and not the null value.
alignas(8) const uint8_t emptyText[8] = {};

[[noreturn]] void fail(const char* message, UErrorCode code) {
   throw RVX_RuntimeError(message + std::to_string(static_cast<int>(code)), static_cast<int>(code));
}

// The conversion functions count in 32 bits.
int32_t checkedLength(uint64_t length, const char* message) {
   if (length > INT32_MAX) fail(message, U_INDEX_OUTOFBOUNDS_ERROR);
   return static_cast<int32_t>(length);
}

}

void to_utf16_converter::fromUtf8(const uint8_t* bytes, uint64_t length) {
   constexpr const char* message = "error converting utf8 to utf16: ";
   int32_t sourceLength = checkedLength(length, message);
   // A UTF-8 text never has more UTF-16 units than bytes.
   if (text.size() < length) text.resize(length);
   UErrorCode status = U_ZERO_ERROR;
   int32_t written = 0;
   unicode::fromUTF8(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &written,
                     reinterpret_cast<const char*>(bytes), sourceLength, &status);
   if (U_FAILURE(status)) fail(message, status);
   units = static_cast<uint64_t>(written);
}

void to_utf16_converter::fromUtf32(const void* source, uint64_t count) {
   constexpr const char* message = "error converting utf32 to utf16: ";
   checkedLength(count, message);
   if (text.size() < count * 2) text.resize(count * 2);
   auto* bytes = static_cast<const uint8_t*>(source);
   uint64_t written = 0;
   for (uint64_t i = 0; i < count; ++i) {
      // Loaded bytewise: the values' bytes carry no alignment.
      uint32_t codePoint;
      std::memcpy(&codePoint, bytes + i * 4, 4);
      if (codePoint > 0x10FFFF || U_IS_SURROGATE(codePoint)) fail(message, U_INVALID_CHAR_FOUND);
      if (codePoint <= 0xFFFF) {
         text[written++] = static_cast<char16_t>(codePoint);
      } else {
         text[written++] = static_cast<char16_t>(U16_LEAD(codePoint));
         text[written++] = static_cast<char16_t>(U16_TRAIL(codePoint));
      }
   }
   units = written;
}

void to_utf16_converter::copyUnits(const void* source, uint64_t count) {
   if (text.size() < count) text.resize(count);
   if (count) std::memcpy(text.data(), source, count * 2);
   units = count;
}

void to_utf32_converter::fromUtf16(const char16_t* units, uint64_t count) {
   constexpr const char* message = "error converting utf16 to utf32: ";
   int32_t sourceLength = checkedLength(count, message);
   // Never more code points than units.
   text.resize(count);
   UErrorCode status = U_ZERO_ERROR;
   int32_t written = 0;
   unicode::toUTF32(reinterpret_cast<UChar32*>(text.data()), static_cast<int32_t>(text.size()), &written,
                    reinterpret_cast<const UChar*>(units), sourceLength, &status);
   if (U_FAILURE(status)) fail(message, status);
   text.resize(static_cast<size_t>(written));
}

void to_utf8_converter::fromUtf16(const char16_t* units, uint64_t count) {
   if (count > INT32_MAX) throw RVX_RuntimeError("error measuring utf16 to utf8", U_INDEX_OUTOFBOUNDS_ERROR);
   auto* source = reinterpret_cast<const UChar*>(units);
   UErrorCode status = U_ZERO_ERROR;
   int32_t needed = 0;
   unicode::toUTF8(nullptr, 0, &needed, source, static_cast<int32_t>(count), &status);
   if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) throw RVX_RuntimeError("error measuring utf16 to utf8", status);
   text.resize(static_cast<size_t>(needed));
   status = U_ZERO_ERROR;
   int32_t written = 0;
   unicode::toUTF8(text.data(), needed, &written, source, static_cast<int32_t>(count), &status);
   if (U_FAILURE(status)) throw RVX_RuntimeError("error converting utf16 to utf8", status);
}

void transcode_buffer::appendBytes(const void* source, uint64_t length) {
   auto* first = static_cast<const uint8_t*>(source);
   bytes.insert(bytes.end(), first, first + length);
}

void transcode_buffer::append(const usrtype& target, const typed_value& value) {
   int32_t sourceWidth = value.type->width;
   if (target.width == sourceWidth) {
      appendBytes(value.data, value.length);
      return;
   }
   // Through UTF-16. Sources of an undefined width are taken as UTF-16 units.
   if (sourceWidth == 1 || sourceWidth == -1)
      utf16.fromUtf8(value.data, value.length);
   else if (sourceWidth == 4)
      utf16.fromUtf32(value.data, value.length / 4);
   else
      // Copied: the value's bytes carry no alignment.
      utf16.copyUnits(value.data, value.length / 2);
   switch (target.width) {
      case 1:
      case -1:
         utf8.fromUtf16(utf16.data(), utf16.count());
         appendBytes(utf8.begin(), static_cast<uint64_t>(utf8.end() - utf8.begin()));
         break;
      case 2: appendBytes(utf16.data(), utf16.count() * 2); break;
      case 4:
         utf32.fromUtf16(utf16.data(), utf16.count());
         appendBytes(utf32.begin(), static_cast<uint64_t>(utf32.end() - utf32.begin()) * 4);
         break;
      // A target of an undefined width receives nothing.
      default: break;
   }
}

typed_value& transcode_buffer::concat(typed_value& result, const typed_value& left, const typed_value& right) {
   if (left.isNull() || right.isNull()) {
      typed_value null;
      result.type->null_value(null);
      result = std::move(null);
      return result;
   }
   // An operand that is an earlier result of this buffer would be overwritten while it is
   // read; its bytes then stay in the old storage until both operands are appended.
   auto inBuffer = [this](const typed_value& value) {
      auto address = reinterpret_cast<uintptr_t>(value.data), first = reinterpret_cast<uintptr_t>(bytes.data());
      return address >= first && address < first + bytes.capacity();
   };
   std::vector<uint8_t> previous;
   if (!bytes.empty() && (inBuffer(left) || inBuffer(right))) previous.swap(bytes);
   bytes.clear();
   append(*result.type, left);
   append(*result.type, right);
   if (bytes.empty())
      result.assign(result.type, emptyText, 0, true);
   else
      result.assign(result.type, bytes.data(), bytes.size(), true);
   return result;
}

}
