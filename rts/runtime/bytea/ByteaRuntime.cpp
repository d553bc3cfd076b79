// Byte-string input and output, order, encodings, bit and byte access, pieces and digests.
#include "rts/runtime/bytea/ByteaRuntime.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Scram.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/runtime/ByteaRuntime";
constexpr char hexDigits[] = "0123456789abcdef";
// A decoder's answer for a text it refuses.
constexpr int64_t refused = -1;

// Selects whether the decoders test each digit. Trusted skips the digit and range tests but keeps
// the length tests, so neither mode reads beyond the end of the text.
enum class Checking : bool { Checked, Trusted };

[[noreturn]] void throwInvalidBytes() {
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid bytes format"));
}

// A short value keeps its bytes inside the RuntimeString itself, so the view is good only while
// that very object lives. Callers keep the value in a parameter or local for as long as they use
// the view.
std::string_view bytesOf(const RuntimeString& value) { return {value.data(), value.length()}; }

// The value 0 to 15 of a digit in either case, or -1 for another character; decodeHex relies on
// the negative sign to refuse a text.
int hexValue(char c) {
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

[[noreturn]] void throwInvalidHex() {
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "invalid bytes format"));
}

// Blanks, tabs and line breaks may stand between the digit pairs of the hex form.
bool isHexSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Hexadecimal digit pairs into bytes, white space between pairs skipped; refused for a digit without its
// partner or a byte that is no digit.
int64_t decodeHex(std::string_view digits, char* out, Checking checking) {
   // The caller provides room for (digits.size() + 1) / 2 bytes. The count returned can be
   // smaller, since white space takes up input without giving output.
   int64_t written = 0;
   for (size_t i = 0; i < digits.size();) {
      // White space is looked for only where a pair would start: "41 42" gives two bytes, while in
      // "4 1" the blank is taken as the low digit and a checked read refuses it.
      if (isHexSpace(digits[i])) {
         ++i;
         continue;
      }
      int high, low;
      if (checking == Checking::Checked) {
         if (i + 1 >= digits.size()) return refused;
         high = hexValue(digits[i]);
         low = hexValue(digits[i + 1]);
         if (high < 0 || low < 0) return refused;
      } else {
         // Needs real hex digits: ASCII places 0-9 before A-F before a-f, so two comparisons pick
         // the range. 'F' gives 70 - 65 + 10 = 15.
         auto byRange = [](char c) { return c <= '9' ? c - '0' : c <= 'F' ? c - 'A' + 10 : c - 'a' + 10; };
         high = byRange(digits[i]);
         // A last digit without a partner becomes the high half with a low half of 0, so "7" gives
         // 0x70. The length test keeps the read inside the text.
         low = i + 1 < digits.size() ? byRange(digits[i + 1]) : 0;
      }
      out[written++] = static_cast<char>(high << 4 | low);
      i += 2;
   }
   return written;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The escape format: a doubled backslash, or a backslash and three octal digits of at most 377.
int64_t decodeEscape(std::string_view text, char* out, Checking checking) {
   // Each escape is longer than the one byte it yields, so an output buffer as long as the text is
   // always enough.
   int64_t written = 0;
   for (size_t i = 0; i < text.size();) {
      if (text[i] != '\\') {
         out[written++] = text[i++];
      } else if (i + 1 < text.size() && text[i + 1] == '\\') {
         out[written++] = '\\';
         i += 2;
      } else if (i + 3 < text.size()) {
         // The branch condition i + 3 < size guarantees that all three characters after the
         // backslash exist, so d[0] to d[2] can be read.
         const char* d = text.data() + i + 1;
         if (checking == Checking::Checked && !(isOctal(d[0]) && isOctal(d[1]) && isOctal(d[2]))) return refused;
         // The digits are octal places: \101 gives 1 * 64 + 0 * 8 + 1 = 65, the letter A.
         int value = (d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0');
         // Three octal digits reach 777, which is 511; a byte ends at 377, which is 255.
         if (checking == Checking::Checked && value > 255) return refused;
         out[written++] = static_cast<char>(value & 0xFF);
         i += 4;
      } else {
         // A backslash with fewer than three characters after it, and no second backslash, is
         // refused in both modes, because reading on would pass the end of the text.
         return refused;
      }
   }
   return written;
}

// A result longer than a string may be is refused before anything is allocated.
void checkResultLength(uint64_t length) {
   // The length is taken as 64 bits so that a doubled or quadrupled size arrives here unwrapped;
   // callers narrow it to 32 bits only after this test.
   if (length > RuntimeString::maxLength) throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
}

// A string of at most capacity bytes that fill writes into query memory and returns the count of,
// or refused (then failed is set and the result is empty). Short results are inline.
template <class Fill>
RuntimeString buildString(StringAllocator& allocator, uint64_t capacity, Fill fill, bool& failed) {
   checkResultLength(capacity);
   // With no capacity nothing is allocated, but fill still runs, since a decoder may refuse a text
   // whose computed length is 0. The local char only gives it a valid address.
   if (!capacity) {
      char none;
      if (fill(&none) == refused) failed = true;
      return RuntimeString();
   }
   char* bytes = allocator.allocate(static_cast<uint32_t>(capacity), StringLifetime::Query);
   int64_t length = fill(bytes);
   // A refused text gives its buffer back at once. The allocator is told the capacity it was asked
   // for, not the number of bytes written.
   if (length == refused) {
      allocator.deallocate(bytes, static_cast<uint32_t>(capacity));
      failed = true;
      return RuntimeString();
   }
   RuntimeString result = RuntimeString::view(bytes, static_cast<uint32_t>(length));
   // An inline result carries its bytes itself, so the buffer is no longer needed. A longer result
   // points into the buffer, which then has to stay, including any unused tail.
   if (result.isInline()) allocator.deallocate(bytes, static_cast<uint32_t>(capacity));
   return result;
}

// For callers with no error of their own to raise: a refusal becomes 22P02. The encoders' fills
// return lengths and never refuse, so for them this path stays unused.
template <class Fill>
RuntimeString buildString(StringAllocator& allocator, uint64_t capacity, Fill fill) {
   bool failed = false;
   RuntimeString result = buildString(allocator, capacity, fill, failed);
   if (failed) throwInvalidBytes();
   return result;
}

bool isHexForm(std::string_view text) { return text.size() >= 2 && text[0] == '\\' && text[1] == 'x'; }

// A digit pair gives a byte: half the digits bound the length (white space only shortens it).
RuntimeString readHex(StringAllocator& allocator, std::string_view digits, Checking checking, bool& failed) {
   // Rounding up leaves room for the byte that an unpaired last digit yields in a trusted read:
   // five digits may give three bytes.
   return buildString(allocator, (digits.size() + 1) / 2, [&](char* out) { return decodeHex(digits, out, checking); }, failed);
}

RuntimeString readText(StringAllocator& allocator, std::string_view text, Checking checking, bool& failed) {
   // The prefix alone decides the form, and only with a small x. No valid escape text is lost by
   // this, as x is not an octal digit; "\X41" goes to the escape reader, which refuses it.
   if (isHexForm(text)) return readHex(allocator, text.substr(2), checking, failed);
   return buildString(allocator, text.size(), [&](char* out) { return decodeEscape(text, out, checking); }, failed);
}

// A bad hex form is 22023, a bad escape form 22P02, as PostgreSQL reports them.
RuntimeString readCheckedText(StringAllocator& allocator, std::string_view text) {
   bool failed = false;
   RuntimeString result = readText(allocator, text, Checking::Checked, failed);
   // failed does not say which reader refused, so the prefix is tested again to choose the error
   // code.
   if (failed && isHexForm(text)) throwInvalidHex();
   if (failed) throwInvalidBytes();
   return result;
}

// Bytes of an argument as a result: inline up to 12 bytes, else pointing at them with the flag given.
RuntimeString shareBytes(const char* bytes, uint32_t length, uint64_t temporaryFlag) {
   if (length <= RuntimeString::maxInlineLength) return length ? RuntimeString(bytes, length) : RuntimeString();
   RuntimeString result = RuntimeString::view(bytes, length);
   // A piece lives no longer than the bytes it points at, so it must carry the argument's
   // temporary mark. Without it, a piece of a reused buffer would pass for lasting. Inline pieces
   // hold their own bytes and need no mark.
   result.words[1] |= temporaryFlag;
   return result;
}

// The value is a copy, so the data of an inline value lies in this parameter. That is sound
// because a piece of an inline value is itself at most 12 bytes and is copied before the return.
RuntimeString pieceOf(RuntimeString value, uint32_t start, uint32_t length) {
   return shareBytes(value.data() + start, length, value.words[1] & RuntimeString::temporaryBit);
}

void writeBytes(StringAllocator& allocator, OutputCallback sink, void* state, RuntimeString value) {
   writeOutput(allocator, sink, state, value.data(), value.length());
}

// Which bytes the escape text writes as a backslash and three octal digits: encode's escape format takes
// 0x00 and 0x80 to 0xFF so, the escape output of values every byte that is no printable ASCII character
// (below 0x20 and from 0x7F), as PostgreSQL's output does. The backslash is always doubled.
enum class Escaping : bool { Encoded, Output };

bool escapedAsOctal(unsigned char b, Escaping escaping) {
   return escaping == Escaping::Encoded ? b == 0 || b >= 0x80 : b < 0x20 || b >= 0x7F;
}

// Must agree byte for byte with writeEscaped, whose buffer is sized by it. The bytes 41 5C 7F take
// 1 + 2 + 4 = 7 characters for Output but 1 + 2 + 1 = 4 for Encoded, where 7F stands as itself.
uint64_t escapedLength(std::string_view bytes, Escaping escaping) {
   uint64_t length = 0;
   for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      length += escapedAsOctal(b, escaping) ? 4 : b == '\\' ? 2 : 1;
   }
   return length;
}

int64_t writeEscaped(std::string_view bytes, char* out, Escaping escaping) {
   char* start = out;
   for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      // The top two bits and then two groups of three bits become the digits, so 0xFF is written
      // as \377. The unsigned copy matters here: a negative char would shift in sign bits and give
      // wrong digits.
      if (escapedAsOctal(b, escaping)) {
         *out++ = '\\';
         *out++ = static_cast<char>('0' + (b >> 6));
         *out++ = static_cast<char>('0' + ((b >> 3) & 7));
         *out++ = static_cast<char>('0' + (b & 7));
      } else if (b == '\\') {
         *out++ = '\\';
         *out++ = '\\';
      } else {
         *out++ = c;
      }
   }
   return out - start;
}

// Writes two characters for each byte without checking room: 0xAB becomes "ab". The caller
// provides 2 * bytes.size() characters.
int64_t writeHex(std::string_view bytes, char* out) {
   for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      *out++ = hexDigits[b >> 4];
      *out++ = hexDigits[b & 15];
   }
   return static_cast<int64_t>(2 * bytes.size());
}

enum class Encoding { Hex, Base64, Escape };

Encoding findEncoding(RuntimeString format) {
   std::string_view name = bytesOf(format);
   // Only the given name is folded to lower case, so each candidate must be written in lower case.
   // Folding by ASCII range keeps the locale out of the comparison.
   auto is = [&](std::string_view candidate) {
      return name.size() == candidate.size() &&
         std::equal(name.begin(), name.end(), candidate.begin(), [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
   };
   if (is("hex")) return Encoding::Hex;
   if (is("base64")) return Encoding::Base64;
   if (is("escape")) return Encoding::Escape;
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "unrecognized encoding '{0}'", std::string(name)));
}

// A position outside the value is an array subscript error (2202E), as PostgreSQL reports it.
void checkPosition(RuntimeString value, int position, bool bits) {
   // Bit positions 0 to 15 belong to a two-byte value; 16 / 8 = 2 is already outside. The 64-bit
   // type keeps the comparison with the unsigned length signed.
   int64_t byte = bits ? position / 8 : position;
   // The sign is tested on the position, not on the byte: -3 / 8 truncates to 0 and would
   // otherwise pass as a position in the first byte.
   if (position >= 0 && byte < value.length()) return;
   throw RuntimeException(makeSqlstate("2202E"),
      bits ? LocalizedString(modulePath, "invalid bit position '{0}'", position)
           : LocalizedString(modulePath, "invalid byte position '{0}'", position));
}

// A bit is set to 0 or 1 only: another number is refused rather than read as a truth value.
[[noreturn]] void throwInvalidNewBit() {
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "new bit must be 0 or 1"));
}

// Arguments may share their bytes with other values, so the setters change a full copy and never
// the original. The caller must have checked that at lies in the value.
RuntimeString withByte(StringAllocator& allocator, RuntimeString value, uint32_t at, char byte) {
   std::string_view bytes = bytesOf(value);
   return buildString(allocator, bytes.size(), [&](char* out) {
      std::memcpy(out, bytes.data(), bytes.size());
      out[at] = byte;
      return static_cast<int64_t>(bytes.size());
   });
}

}

RuntimeString ByteaRuntime::inputBytea(StringAllocator& allocator, const Type&, RuntimeString text) {
   return readCheckedText(allocator, bytesOf(text));
}

RuntimeString ByteaRuntime::inputByteaMask(StringAllocator& allocator, const Type&, RuntimeString text, bool& invalid) {
   bool failed = false;
   RuntimeString result = readText(allocator, bytesOf(text), Checking::Checked, failed);
   // invalid is only ever set, never cleared, so a caller can run many texts against one flag but
   // must initialise it first.
   if (failed) invalid = true;
   return result;
}

RuntimeString ByteaRuntime::inputByteaKnownSafe(StringAllocator& allocator, const Type&, RuntimeString text) {
   bool failed = false;
   return readText(allocator, bytesOf(text), Checking::Trusted, failed);
}

RuntimeString ByteaRuntime::inputByteaRaw(StringAllocator& allocator, const Type&, const char* bytes, unsigned length) {
   return readCheckedText(allocator, {bytes, length});
}

void ByteaRuntime::outputBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, RuntimeString value) {
   std::string_view bytes = bytesOf(value);
   Session* session = Session::tryGetCurrent();
   // Without a current session the hex form is written.
   if (session && !session->getHexByteaOutput()) {
      // The length is counted first because the escape text is built whole in a string of exactly
      // that size before it is written out.
      uint64_t length = escapedLength(bytes, Escaping::Output);
      if (length > 0xFFFFFFFFu) throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "bytes data too large"));
      std::string text(length, '\0');
      writeEscaped(bytes, text.data(), Escaping::Output);
      writeOutput(allocator, sink, state, text.data(), text.size());
      return;
   }
   // The first call, with neither token nor bytes, announces the full length: 2 for the prefix and
   // 2 for each byte. The token it returns goes into the next call, and each further call passes
   // on the token of the one before.
   void* token = sink(allocator, state, nullptr, nullptr, 2 + 2 * uint64_t{bytes.size()});
   std::array<char, 128> buffer;
   buffer[0] = '\\';
   buffer[1] = 'x';
   size_t used = 2;
   for (size_t i = 0;;) {
      // The prefix leaves room for 63 pairs in the first chunk; later chunks hold 64. An empty
      // value has no pairs, but the loop still sends the two prefix characters before it ends.
      size_t pairs = std::min((buffer.size() - used) / 2, bytes.size() - i);
      used += static_cast<size_t>(writeHex(bytes.substr(i, pairs), buffer.data() + used));
      i += pairs;
      token = sink(allocator, state, token, buffer.data(), used);
      used = 0;
      if (i == bytes.size()) break;
   }
}

// The argument is handed back as it is, so a long result still points at the input's bytes and
// keeps whatever temporary mark they have.
RuntimeString ByteaRuntime::inputPGBinaryBytea(StringAllocator&, const Type&, RuntimeString input) { return input; }
RuntimeString ByteaRuntime::inputPGBinaryByteaRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return StringRuntime::borrowBytes(bytes, length);
}
void ByteaRuntime::outputPGBinaryBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, RuntimeString value) {
   writeBytes(allocator, sink, state, value);
}
RuntimeString ByteaRuntime::inputBinaryBytea(StringAllocator&, const Type&, RuntimeString input) { return input; }
RuntimeString ByteaRuntime::inputBinaryByteaRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return StringRuntime::borrowBytes(bytes, length);
}
void ByteaRuntime::outputBinaryBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, RuntimeString value) {
   writeBytes(allocator, sink, state, value);
}
RuntimeString ByteaRuntime::inputHiveBinaryBytea(StringAllocator&, const Type&, RuntimeString input) { return input; }
RuntimeString ByteaRuntime::inputHiveBinaryByteaRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return StringRuntime::borrowBytes(bytes, length);
}
void ByteaRuntime::outputHiveBinaryBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, RuntimeString value) {
   writeBytes(allocator, sink, state, value);
}

int ByteaRuntime::compareByteBlocks(RuntimeString left, RuntimeString right) {
   uint32_t common = std::min(left.length(), right.length());
   int order = common ? std::memcmp(left.data(), right.data(), common) : 0;
   // When the common part is equal the length decides: "ab" comes before "abc". Otherwise memcmp's
   // result, of which only the sign is defined, is reduced to 1 or -1.
   if (order == 0) return left.length() < right.length() ? -1 : left.length() > right.length() ? 1 : 0;
   return order > 0 ? 1 : -1;
}

// Only the sign of the answer has a meaning; callers must not compare it with 1 or -1.
int ByteaRuntime::compareMemory(const void* left, const void* right, uint64_t length) { return std::memcmp(left, right, length); }

unsigned ByteaRuntime::foldStringLike(unsigned char* out, RuntimeString value) {
   uint32_t length = value.length();
   // Puts the highest byte first: a length of 258 is written as 00 00 01 02. The leading length
   // also shows where the key ends, so several keys written in a row cannot run into each other.
   for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i) out[i] = static_cast<unsigned char>(length >> shift);
   if (length) std::memcpy(out + 4, value.data(), length);
   return 4 + length;
}

RuntimeString ByteaRuntime::encode(StringAllocator& allocator, RuntimeString data, RuntimeString format) {
   // The format is settled before the data are looked at, so an unknown name is reported even for
   // empty data.
   Encoding encoding = findEncoding(format);
   std::string_view bytes = bytesOf(data);
   switch (encoding) {
      case Encoding::Hex: return buildString(allocator, 2 * uint64_t{bytes.size()}, [&](char* out) { return writeHex(bytes, out); });
      case Encoding::Escape:
         return buildString(allocator, escapedLength(bytes, Escaping::Encoded), [&](char* out) { return writeEscaped(bytes, out, Escaping::Encoded); });
      case Encoding::Base64: {
         // Checked ahead of the encoding because base64Encode builds the whole text in a string of
         // its own first.
         checkResultLength(base64EncodedLength(bytes.size(), true));
         std::string text = base64Encode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, true);
         return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
      }
   }
   // Each encoding has returned above; this only closes the function.
   return RuntimeString();
}

RuntimeString ByteaRuntime::decode(StringAllocator& allocator, RuntimeString text, RuntimeString format) {
   Encoding encoding = findEncoding(format);
   std::string_view input = bytesOf(text);
   switch (encoding) {
      case Encoding::Hex: {
         bool failed = false;
         RuntimeString result = readHex(allocator, input, Checking::Checked, failed);
         if (failed) throwInvalidHex();
         return result;
      }
      case Encoding::Escape: {
         // Counted first, so that exactly the result's length is taken.
         uint64_t count = 0;
         // Steps over the text by the same branches as decodeEscape, so the count matches what
         // that writes: a\\b\101 counts 4. Incomplete escapes are thrown here, before any
         // allocation; the octal digits are tested in the second pass.
         for (size_t i = 0; i < input.size(); ++count) {
            if (input[i] != '\\') ++i;
            else if (i + 1 < input.size() && input[i + 1] == '\\') i += 2;
            else if (i + 3 < input.size()) i += 4;
            else throwInvalidBytes();
         }
         return buildString(allocator, count, [&](char* out) { return decodeEscape(input, out, Checking::Checked); });
      }
      case Encoding::Base64: {
         uint64_t capacity = base64DecodedLength(input, false);
         bool failed = false;
         // Kept outside the lambda so that the position of the error is still known after
         // buildString has given the buffer back.
         Base64DecodeResult outcome{};
         RuntimeString result = buildString(allocator, capacity, [&](char* out) {
            outcome = base64Decode(input, reinterpret_cast<uint8_t*>(out), false);
            return outcome.error == Base64Error::None ? static_cast<int64_t>(capacity) : refused;
         }, failed);
         if (!failed) return result;
         // A position at or past the end means that the input ran out, so there is no character to
         // name; otherwise the offending one is quoted as a terminated string.
         if (outcome.position >= input.size())
            throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "invalid padding"));
         const char character[2] = {input[outcome.position], '\0'};
         throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "unexpected '{0}'", character));
      }
   }
   return RuntimeString();
}

int ByteaRuntime::getBit(RuntimeString value, int position) {
   checkPosition(value, position, true);
   // Bit 11 is bit 3 of byte 1: in the bytes 00 08 it reads 1. The unsigned cast comes before the
   // shift so that no sign bits take part.
   return (static_cast<unsigned char>(value.data()[position / 8]) >> (position % 8)) & 1;
}

int ByteaRuntime::getByte(RuntimeString value, int position) {
   checkPosition(value, position, false);
   // Cast to unsigned so that the byte 0xFF reads as 255 and not as -1.
   return static_cast<unsigned char>(value.data()[position]);
}

RuntimeString ByteaRuntime::setBit(StringAllocator& allocator, RuntimeString value, int position, int bit) {
   // Reading the old bit also checks the position, so a bad position is reported ahead of a bad
   // bit.
   int current = getBit(value, position);
   if (bit != 0 && bit != 1) throwInvalidNewBit();
   if (current == bit) return value;
   auto byte = static_cast<unsigned char>(value.data()[position / 8]);
   // The bit is known to differ here, so flipping it sets it: 0x05 with bit 1 becomes 0x05 ^ 0x02
   // = 0x07.
   return withByte(allocator, value, static_cast<uint32_t>(position / 8), static_cast<char>(byte ^ (1u << (position % 8))));
}

RuntimeString ByteaRuntime::setByte(StringAllocator& allocator, RuntimeString value, int position, int byte) {
   // getByte checks the position first. Only the low eight bits of the number count: 321 stores
   // 65, and -1 stores 255.
   if (getByte(value, position) == (byte & 0xFF)) return value;
   return withByte(allocator, value, static_cast<uint32_t>(position), static_cast<char>(byte & 0xFF));
}

// The bytes from start to start + count - 1 that lie in the value (positions counted from 1), so a start
// below 1 shortens the result; a negative count is refused (22011), as in PostgreSQL.
RuntimeString ByteaRuntime::substring(RuntimeString value, int start, int count) {
   if (count < 0) throw RuntimeException(makeSqlstate("22011"), LocalizedString(modulePath, "negative substring length not allowed"));
   int64_t first = std::max<int64_t>(start, 1) - 1;
   // Computed in 64 bits, since start - 1 + count can leave the int range at either end. For five
   // bytes, start -1 and count 4 give first 0 and end 2, the first two bytes; start 3 with the
   // largest count ends at 5.
   int64_t end = std::min<int64_t>(int64_t{start} - 1 + count, value.length());
   if (first >= end) return RuntimeString();
   return pieceOf(value, static_cast<uint32_t>(first), static_cast<uint32_t>(end - first));
}

RuntimeString ByteaRuntime::trimBoth(RuntimeString value, RuntimeString set) {
   // One flag for each byte value, so the cost does not grow with the size of the set times the
   // value. An empty set flags nothing, and the value comes back unchanged.
   std::array<bool, 256> inSet{};
   for (char c : bytesOf(set)) inSet[static_cast<unsigned char>(c)] = true;
   std::string_view bytes = bytesOf(value);
   size_t begin = 0, end = bytes.size();
   while (begin < end && inSet[static_cast<unsigned char>(bytes[begin])]) ++begin;
   while (end > begin && inSet[static_cast<unsigned char>(bytes[end - 1])]) --end;
   if (begin == 0 && end == bytes.size()) return value;
   // If all bytes are in the set, begin meets end and the piece is the empty value.
   return pieceOf(value, static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin));
}

RuntimeString ByteaRuntime::md5(StringAllocator& allocator, RuntimeString value) {
   // The digest is a local string that ends with this call, so the result is made anew in query
   // memory; its 32 digits are too long for the inline form.
   std::string digest = md5Hex({reinterpret_cast<const unsigned char*>(value.data()), value.length()});
   return allocator.createString(digest.data(), static_cast<uint32_t>(digest.size()), StringLifetime::Query);
}

// The same digest without an allocator: the caller owns the returned string.
std::string ByteaRuntime::md5String(const std::string& bytes) {
   return md5Hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}
