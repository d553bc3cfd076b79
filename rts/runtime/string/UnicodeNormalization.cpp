// The NFC quick check over ICU's per-character properties and NFC normalisation by ICU's normaliser.
#include "rts/runtime/string/UnicodeNormalization.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstring>

namespace norda {

namespace {

// Counts what the normaliser gives and, when there is an output, copies it there.
class OutputSink final : public icu::ByteSink {
   public:
   explicit OutputSink(char* output) : output(output) {}
   void Append(const char* bytes, int32_t n) override {
      if (output) std::memcpy(output + written, bytes, static_cast<size_t>(n));
      written += static_cast<uint64_t>(n);
   }
   uint64_t written = 0;

   private:
   char* output;
};

// Where a sequence cut off by the end of the text begins; end when there is none.
const char* cutOffTail(const char* begin, const char* end) {
   const char* lead = end;
   // A cut-off sequence has at most three bytes.
   for (int back = 0; back < 3 && lead > begin && (static_cast<uint8_t>(lead[-1]) & 0xC0) == 0x80; ++back) --lead;
   if (lead == begin) return end;
   --lead;
   auto byte = static_cast<uint8_t>(*lead);
   if (!U8_IS_LEAD(byte)) return end;
   return end - lead < 1 + U8_COUNT_TRAIL_BYTES(byte) ? lead : end;
}

}

bool isNormalizedNfcQuick(const char* begin, const char* end) {
   const auto* bytes = reinterpret_cast<const uint8_t*>(begin);
   int64_t length = end - begin;
   int64_t index = 0;
   uint8_t previousClass = 0;
   while (index < length) {
      if (length - index >= 8) {
         uint64_t word;
         std::memcpy(&word, bytes + index, 8);
         if ((word & 0x8080808080808080ull) == 0) {
            index += 8;
            previousClass = 0;
            continue;
         }
      }
      if (bytes[index] < 0x80) {
         ++index;
         previousClass = 0;
         continue;
      }
      int32_t position = 0;
      int32_t available = static_cast<int32_t>(std::min<int64_t>(length - index, 4));
      UChar32 codePoint;
      U8_NEXT(bytes + index, position, available, codePoint);
      if (codePoint < 0 && index + position == length) return true;
      index += position;
      // Ill-formed text is not known to be normalised.
      if (codePoint < 0) return false;
      uint8_t combiningClass = 0;
      if (codePoint >= 0x300) {
         if (u_getIntPropertyValue(codePoint, UCHAR_NFC_QUICK_CHECK) != UNORM_YES) return false;
         combiningClass = u_getCombiningClass(codePoint);
      }
      if (combiningClass != 0 && combiningClass < previousClass) return false;
      previousClass = combiningClass;
   }
   return true;
}

uint64_t normalizeNfc(const char* begin, const char* end, char* output) {
   UErrorCode status = U_ZERO_ERROR;
   const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
   if (U_FAILURE(status))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(u_errorName(status)));
   const char* tail = cutOffTail(begin, end);
   // The normaliser counts in 32 bits.
   if (tail - begin > INT32_MAX)
      throw RuntimeException(makeSqlstate("54000"), LocalizedString::fromText("text too long to normalize"));
   OutputSink sink(output);
   nfc->normalizeUTF8(0, icu::StringPiece(begin, static_cast<int32_t>(tail - begin)), sink, nullptr, status);
   if (U_FAILURE(status))
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString::fromText(u_errorName(status)));
   // U+0020 is a starter that composes with nothing, so appending it keeps the rest normalised.
   if (tail != end) sink.Append(" ", 1);
   return sink.written;
}

}
