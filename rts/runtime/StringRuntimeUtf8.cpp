// Encoding single code points as UTF-8 for the string run-time and the SQL lexer's escapes, and the
// validation and repair of UTF-8 text.
#include "rts/runtime/StringRuntime.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/QueryResources.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

namespace norda {

// Encodes code points, rejects text that is not UTF-8 and repairs text that has to be kept.
// charToUtf8 throws for 0 and for values above 0x7FFFFFFF, and returns 0 with nothing written when
// the buffer is too short. validateUtf8 and validateUtf8Raw end in validateUtf8String, which
// checks the whole text at once and walks it sequence by sequence only after that fails.
// correctUtf8 walks by lead byte in the same way, but writes U+FFFD for a byte it cannot keep.
unsigned StringRuntime::charToUtf8(char* output, char* outputEnd, uint32_t codePoint) {
   if (codePoint == 0 || codePoint > 0x7FFFFFFF) {
      const char bytes[4] = {static_cast<char>(codePoint >> 24), static_cast<char>(codePoint >> 16),
                             static_cast<char>(codePoint >> 8), static_cast<char>(codePoint)};
      // The error shows the value's four bytes, highest first; for 0 the first three are skipped,
      // so that it shows a single 00 byte.
      unsigned skip = codePoint ? 0 : 3;
      RuntimeException::throwInvalidUTF8SequenceException(bytes + skip, 4 - skip);
   }
   if (codePoint < 0x80) {
      if (outputEnd - output < 1) return 0;
      *output = static_cast<char>(codePoint);
      return 1;
   }
   // The lengths carry 11, 16, 21, 26 and 31 payload bits. 0x20AC lies below 0x10000 and takes
   // three bytes: E2 82 AC.
   unsigned length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : codePoint < 0x200000 ? 4 : codePoint < 0x4000000 ? 5 : 6;
   // Checked before the first write, so a short buffer is left untouched.
   if (outputEnd - output < static_cast<ptrdiff_t>(length)) return 0;
   // Filled from the back, six low bits at a time; what is left in codePoint afterwards fits
   // beside the length bits of the lead byte.
   for (unsigned i = length - 1; i > 0; --i) {
      output[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
      codePoint >>= 6;
   }
   // The lead byte: length one bits, a zero bit, then the highest payload bits.
   output[0] = static_cast<char>((0xFF00u >> length) | codePoint);
   return length;
}

void StringRuntime::validateUtf8RawInFileLine(const char* bytes, unsigned length, const char* fileName, unsigned long long line) {
   bool high = false;
   if (!utf8::isValid(bytes, length, high)) RuntimeException::throwInvalidUTF8SequenceInFileLineException(bytes, length, fileName, line);
}

void StringRuntime::validateUtf8String(std::string_view text) {
   bool high = false;
   if (utf8::isValid(text.data(), text.size(), high)) return;
   // Find the first sequence that fails, so that the error names it.
   for (size_t at = 0; at < text.size();) {
      // The count of leading one bits is 0 for ASCII, 1 for a continuation byte, and otherwise the
      // length the lead byte claims.
      unsigned leadOnes = std::countl_one(static_cast<unsigned char>(text[at]));
      // Cut to the bytes that are left, so the check does not read past the end of the text.
      size_t length = std::min<size_t>(leadOnes == 0 ? 1 : leadOnes, text.size() - at);
      // A continuation byte cannot start a sequence, and length < leadOnes means that the text
      // ends early: E2 82 at the end claims three bytes and has two.
      if (leadOnes == 1 || !utf8::isValid(text.data() + at, length, high) || length < leadOnes)
         RuntimeException::throwInvalidUTF8SequenceException(text.data() + at, static_cast<uint32_t>(length));
      at += length;
   }
   // Reached when no single sequence failed although the whole text did; the error then carries
   // all of it.
   RuntimeException::throwInvalidUTF8SequenceException(text.data(), static_cast<uint32_t>(text.size()));
}

void StringRuntime::validateUtf8(RuntimeString text) { validateUtf8String({text.data(), text.length()}); }

void StringRuntime::validateUtf8Raw(const char* bytes, uint32_t length) { validateUtf8String({bytes, length}); }

namespace {

// The bytes in upper-case hexadecimal digits, at most the first 1024 of them.
std::string hexOf(std::string_view bytes) {
   static const char digits[] = "0123456789ABCDEF";
   std::string text;
   for (unsigned char byte : bytes.substr(0, 1024)) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
   }
   return text;
}

void logRepair(std::string_view in, std::string_view out) {
   logging::Log log(logging::Level::warning, "correct-invalid-utf8");
   // Leaves before the hexadecimal texts are built when the log entry is not wanted.
   if (!log.active) return;
   log.writer().objectEntry("in-length");
   log.writer().uintValue(in.size());
   log.writer().objectEntry("in-hex");
   log.writer().stringValue(hexOf(in));
   log.writer().objectEntry("out-string");
   log.writer().stringValue(out.substr(0, 1024));
   log.writer().objectEntry("out-length");
   log.writer().uintValue(out.size());
   log.writer().objectEntry("out-hex");
   log.writer().stringValue(hexOf(out));
}

}

// Valid text comes back as the same pointer with length unchanged, which is how
// correctUtf8RuntimeString tells that nothing was repaired. Otherwise the result is a new block
// with Query lifetime, and length becomes its size.
const char* StringRuntime::correctUtf8(StringAllocator& allocator, const char* data, uint32_t& length, bool* logFlag) {
   bool high = false;
   if (utf8::isValid(data, length, high)) return data;
   std::string repaired;
   for (size_t at = 0; at < length;) {
      unsigned leadOnes = std::countl_one(static_cast<unsigned char>(data[at]));
      size_t claimed = leadOnes == 0 ? 1 : leadOnes;
      // The claimed length is compared with the remaining bytes before isValid reads them. For 41
      // E2 82 42 the E2 claims three bytes but fails, so E2 and 82 each become U+FFFD while 41 and
      // 42 stay: four bytes turn into eight.
      if (leadOnes != 1 && claimed <= length - at && utf8::isValid(data + at, claimed, high)) {
         repaired.append(data + at, claimed);
         at += claimed;
      } else {
         // One byte at a time, so that a broken sequence takes no valid character with it.
         repaired += "\xEF\xBF\xBD";
         ++at;
      }
   }
   char* bytes = allocator.allocate(static_cast<uint32_t>(repaired.size()), StringLifetime::Query);
   std::memcpy(bytes, repaired.data(), repaired.size());
   // The exchange lets one caller see the flag set, even among threads sharing it, so a set flag
   // yields one log entry. This has to come before length is overwritten, as the entry still needs
   // the input's length.
   if (logFlag && std::atomic_ref<bool>(*logFlag).exchange(false)) logRepair(std::string_view(data, length), repaired);
   length = static_cast<uint32_t>(repaired.size());
   return bytes;
}

RuntimeString StringRuntime::correctUtf8RuntimeString(StringAllocator& allocator, RuntimeString text, bool* logFlag) {
   uint32_t length = text.length();
   const char* bytes = correctUtf8(allocator, text.data(), length, logFlag);
   return bytes == text.data() ? text : RuntimeString::view(bytes, length);
}

}
