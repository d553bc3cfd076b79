// Encoding single code points as UTF-8 for the string run-time and the SQL lexer's escapes.
#include "rts/runtime/StringRuntime.hpp"

#include "infra/osdep/Utf8Repair.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/QueryResources.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string_view>
#include <bit>

namespace norda {

unsigned StringRuntime::charToUtf8(char* output, char* outputEnd, uint32_t codePoint) {
   if (codePoint == 0 || codePoint > 0x7FFFFFFF) {
      const char bytes[4] = {static_cast<char>(codePoint >> 24), static_cast<char>(codePoint >> 16),
                             static_cast<char>(codePoint >> 8), static_cast<char>(codePoint)};
      unsigned skip = codePoint ? 0 : 3;
      RuntimeException::throwInvalidUTF8SequenceException(bytes + skip, 4 - skip);
   }
   if (codePoint < 0x80) {
      if (outputEnd - output < 1) return 0;
      *output = static_cast<char>(codePoint);
      return 1;
   }
   unsigned length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : codePoint < 0x200000 ? 4 : codePoint < 0x4000000 ? 5 : 6;
   if (outputEnd - output < static_cast<ptrdiff_t>(length)) return 0;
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

namespace {

// At most the first 1024 bytes of a repair's input and output are shown.
constexpr unsigned shownBytes = 1024;

std::string hexOf(const char* bytes, unsigned length) {
   static constexpr char digits[] = "0123456789ABCDEF";
   std::string hex;
   for (unsigned i = 0; i < std::min(length, shownBytes); ++i) {
      hex += digits[static_cast<unsigned char>(bytes[i]) >> 4];
      hex += digits[static_cast<unsigned char>(bytes[i]) & 0xF];
   }
   return hex;
}

void logRepair(const char* in, unsigned inLength, const char* out, unsigned outLength) {
   logging::Log log(logging::Level::warning, "correct-invalid-utf8");
   if (!log.active) return;
   log.writer().objectEntry("in-length");
   log.writer().uintValue(inLength);
   log.writer().objectEntry("in-hex");
   log.writer().stringValue(hexOf(in, inLength));
   log.writer().objectEntry("out-string");
   log.writer().stringValue(std::string_view(out, std::min(outLength, shownBytes)));
   log.writer().objectEntry("out-length");
   log.writer().uintValue(outLength);
   log.writer().objectEntry("out-hex");
   log.writer().stringValue(hexOf(out, outLength));
}

}

const char* StringRuntime::correctUtf8(StringAllocator& allocator, const char* bytes, unsigned& length, bool* logFlag) {
   bool high = false;
   if (utf8::isValid(bytes, length, high)) return bytes;
   uint64_t repairedLength = repairedUtf8Length(bytes, length);
   if (repairedLength > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString("rts/runtime/StringRuntime", "string too long"));
   char* repaired = allocator.allocate(static_cast<uint32_t>(repairedLength), StringLifetime::Query);
   repairUtf8Into(bytes, length, repaired);
   if (logFlag && std::atomic_ref<bool>(*logFlag).exchange(false)) logRepair(bytes, length, repaired, static_cast<unsigned>(repairedLength));
   length = static_cast<unsigned>(repairedLength);
   return repaired;
}

void StringRuntime::validateUtf8String(std::string_view text) {
   bool high = false;
   if (utf8::isValid(text.data(), text.size(), high)) return;
   // Find the first sequence that fails, so that the error names it.
   for (size_t at = 0; at < text.size();) {
      unsigned leadOnes = std::countl_one(static_cast<unsigned char>(text[at]));
      size_t length = std::min<size_t>(leadOnes == 0 ? 1 : leadOnes, text.size() - at);
      if (leadOnes == 1 || !utf8::isValid(text.data() + at, length, high) || length < leadOnes)
         RuntimeException::throwInvalidUTF8SequenceException(text.data() + at, static_cast<uint32_t>(length));
      at += length;
   }
   RuntimeException::throwInvalidUTF8SequenceException(text.data(), static_cast<uint32_t>(text.size()));
}

}
