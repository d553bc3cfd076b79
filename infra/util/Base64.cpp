// Base64 encoding and strict or lenient decoding.
#include "infra/util/Base64.hpp"

#include <array>

namespace norda {

namespace {

// Turns bytes into padded text and back through one alphabet string; the decode table is built
// from it at compile time, so both directions agree. Each direction has a length function that
// follows the same grouping: the encoder reserves its string with one, and callers size the
// decoder's output with the other, because base64Decode writes through a bare pointer and checks
// no bound.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeDecodeTable() {
   std::array<int8_t, 256> table{};
   for (auto& entry : table) entry = -1;
   for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
   return table;
}

constexpr std::array<int8_t, 256> decodeTable = makeDecodeTable();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}

uint64_t base64EncodedLength(uint64_t count, bool lineBreaks) {
   // 57 bytes give 76 characters plus 57 / 3 * 4 / 76 = 1 newline, so 77; 56 bytes also give 76
   // characters, but hold only 18 full groups (72 characters) and so add no newline.
   uint64_t characters = (count + 2) / 3 * 4;
   // Only full groups end lines; the padded last group never does.
   return characters + (lineBreaks ? count / 3 * 4 / 76 : 0);
}

std::string base64Encode(std::span<const uint8_t> bytes, bool lineBreaks) {
   std::string text;
   text.reserve(base64EncodedLength(bytes.size(), lineBreaks));
   unsigned lineLength = 0;
   auto emit = [&](char c) {
      text.push_back(c);
      if (lineBreaks && ++lineLength == 76) {
         text.push_back('\n');
         lineLength = 0;
      }
   };
   size_t i = 0;
   for (; i + 3 <= bytes.size(); i += 3) {
      uint32_t triple = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
      emit(alphabet[triple >> 18]);
      emit(alphabet[(triple >> 12) & 63]);
      emit(alphabet[(triple >> 6) & 63]);
      emit(alphabet[triple & 63]);
   }
   size_t rest = bytes.size() - i;
   if (rest > 0) {
      uint32_t triple = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
      // The padded group ends the text: no line feed follows it, even where it completes a line.
      text.push_back(alphabet[triple >> 18]);
      text.push_back(alphabet[(triple >> 12) & 63]);
      text.push_back(rest == 2 ? alphabet[(triple >> 6) & 63] : '=');
      text.push_back('=');
   }
   return text;
}

uint64_t base64DecodedLength(std::string_view text, bool strict) {
   uint64_t count = 0;
   for (char c : text)
      if (strict || !isBlank(c)) ++count;
   // Only the = signs at the end come off the count: QUI= counts 4, drops to 3 and gives 2 bytes.
   for (size_t i = text.size(); i > 0; --i) {
      char c = text[i - 1];
      if (c == '=')
         --count;
      else if (strict || !isBlank(c))
         break;
   }
   uint64_t rest = count % 4;
   return count / 4 * 3 + (rest == 3 ? 2 : rest == 2 ? 1 : 0);
}

Base64DecodeResult base64Decode(std::string_view text, uint8_t* out, bool strict) {
   uint32_t group[4];
   unsigned filled = 0;
   unsigned padding = 0;
   bool finished = false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // Skipping blanks before the finished test lets lenient text end in newlines after its
      // padding.
      if (!strict && isBlank(c)) continue;
      if (finished) return {Base64Error::DataAfterPadding, i};
      if (c == '=') {
         if (filled < 2) return {Base64Error::MisplacedPadding, i};
         ++padding;
         if (++filled < 4) continue;
         // The padded last group: two or three characters of data.
         finished = true;
         filled = 0;
         *out++ = static_cast<uint8_t>(group[0] << 2 | group[1] >> 4);
         if (padding == 1) *out++ = static_cast<uint8_t>(group[1] << 4 | group[2] >> 2);
         // The encoder leaves these unused bits zero. In QR== the second character is 17, so the
         // byte 65 is written and then 17 & 15 = 1 reports LeftoverBits.
         uint32_t leftover = padding == 1 ? group[2] & 3 : group[1] & 15;
         if (leftover) return {Base64Error::LeftoverBits, i};
         continue;
      }
      int8_t value = decodeTable[static_cast<unsigned char>(c)];
      if (value < 0) return {Base64Error::InvalidCharacter, i};
      // The table is asked first, so after a padding sign a foreign character reports
      // InvalidCharacter and an alphabet character MisplacedPadding.
      if (padding) return {Base64Error::MisplacedPadding, i};
      group[filled++] = static_cast<uint32_t>(value);
      if (filled == 4) {
         uint32_t triple = group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3];
         *out++ = static_cast<uint8_t>(triple >> 16);
         *out++ = static_cast<uint8_t>(triple >> 8);
         *out++ = static_cast<uint8_t>(triple);
         filled = 0;
      }
   }
   if (filled != 0) return {Base64Error::Truncated, text.size()};
   return {Base64Error::None, text.size()};
}

}
