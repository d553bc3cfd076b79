// The date/time tokenizer and integer reader: one pass over the UTF-8 text, classifying each character as a digit,
// white space, a separator, a letter (the Unicode Alphabetic property) or a break.
#include "rts/runtime/datetime/DateTimeTokens.hpp"

#include "infra/util/Utf8.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/locale/NameMatcherSet.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

namespace norda {

namespace {

// One character: its code point and its length in bytes.
struct Character {
   uint32_t codePoint = 0;
   unsigned length = 1;
};

// A lead byte announcing more than six bytes decodes as a space; a stray or cut sequence is a character of its own
// that no class takes.
Character decode(const char* at, const char* end) {
   const auto lead = static_cast<unsigned char>(*at);
   if (lead < 0x80) return {lead, 1};
   if (lead >= 0xFE) return {' ', 1};
   const unsigned length = lead >= 0xFC ? 6 : lead >= 0xF8 ? 5 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
   if (length == 0 || end - at < static_cast<std::ptrdiff_t>(length)) return {0xFFFFFFFFu, 1};
   for (unsigned i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(at[i]) & 0xC0) != 0x80) return {0xFFFFFFFFu, 1};
   return {utf8::decodeSequence(reinterpret_cast<const unsigned char*>(at), lead, length), length};
}

bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }

bool isWhite(uint32_t c) {
   return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x180E ||
          (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isSeparator(uint32_t c) { return c == '-' || c == '.' || c == '/' || (c >= 0x2010 && c <= 0x2015) || (c >= 0xFE58 && c <= 0xFF0D); }

bool isBreak(uint32_t c) { return c == ',' || c == ';' || c == '\\' || c == '|'; }

// A cut sequence (code point 0xFFFFFFFF) is no letter.
bool isLetter(uint32_t c) { return c < 0x80 ? (c | 0x20) >= 'a' && (c | 0x20) <= 'z' : c != 0xFFFFFFFFu && isAlphabetic(c); }

class Scanner {
   public:
   Scanner(DateTimeTokens& list, const char* begin, const char* end, const Locale& locale)
      : list(list), start(begin), at(begin), end(end), locale(locale) {}

   bool run() {
      list.count = 0;
      skipWhite();
      if (at < end) {
         const uint32_t first = peek().codePoint;
         if (first != '+' && first != '-' && first != '@' && !isDigit(first) && !isLetter(first)) return false;
      }
      while (true) {
         skipWhite();
         if (at >= end) return true;
         if (list.count == DateTimeTokens::capacity) return false;
         if (!scanToken()) return false;
      }
   }

   private:
   Character peek() const { return decode(at, end); }
   uint32_t next() const { return at < end ? peek().codePoint : 0xFFFFFFFFu; }
   void step() { at += peek().length; }
   void skipWhite() {
      while (at < end && isWhite(peek().codePoint)) step();
   }
   void skipWhile(bool (*accept)(uint32_t)) {
      while (at < end && accept(peek().codePoint)) step();
   }
   void emit(const char* begin, uint32_t kind) { list.tokens[list.count++] = {begin, at, kind}; }

   bool scanToken() {
      const char* begin = at;
      const uint32_t c = peek().codePoint;
      if (isDigit(c)) {
         skipWhile(isDigit);
         const uint32_t after = next();
         if (after == ':') {
            skipWhile([](uint32_t x) { return isDigit(x) || x == ':' || x == '.'; });
            emit(begin, DateTimeToken::Time);
         } else if (at < end && isSeparator(after)) {
            emit(begin, scanDate(after));
         } else {
            emit(begin, DateTimeToken::Number);
         }
         return true;
      }
      if (c == '.') {
         step();
         if (isDigit(next())) {
            skipWhile(isDigit);
            emit(begin, DateTimeToken::Number);
         }
         return true;
      }
      // The noise word of intervals ("@ 3 days").
      if (c == '@') {
         step();
         emit(begin, DateTimeToken::Word);
         return true;
      }
      if (isLetter(c)) {
         Locale::DateTimePrefixMatch word = locale.prefixMatchAll(at, end);
         if (word.code == datetimetoken::none || !word.end) {
            skipWhile(isLetter);
            emit(begin, DateTimeToken::Word);
            return true;
         }
         at = word.end;
         const bool month = (word.code & 0xFF) == datetimetoken::Month;
         if (month && at < end && isSeparator(next())) {
            // A month name's date is never a number, whatever follows its separator.
            scanDate(next());
            emit(begin, DateTimeToken::Date);
            return true;
         }
         emit(begin, DateTimeToken::Word);
         return true;
      }
      if (c == '+' || c == '-') return scanSign(begin, c);
      if (isBreak(c) || isSeparator(c)) {
         step();
         return true;
      }
      return false;
   }

   // After the digits (or the month name) of a date, at its first separator s; a number instead when "." follows the
   // digits with a single run of digits (1.5).
   uint32_t scanDate(uint32_t separator) {
      step();
      if (at >= end) return DateTimeToken::Date;
      const uint32_t c = next();
      if (isLetter(c)) {
         skipWhile(isLetter);
      } else if (isDigit(c)) {
         skipWhile(isDigit);
         if (separator == '.' && next() != '.') return DateTimeToken::Number;
      } else {
         return DateTimeToken::Date;
      }
      if (at < end && next() == separator) {
         step();
         if (at >= end) return DateTimeToken::Date;
         const uint32_t third = next();
         if (isLetter(third))
            skipWhile(isLetter);
         else if (isDigit(third))
            skipWhile(isDigit);
         else
            return DateTimeToken::Date;
         if (at < end && next() == separator) step();
      }
      return DateTimeToken::Date;
   }

   // A sign starts a token at the start of the text, after white space, a break or a separator, and after a time of
   // day (12:00+05); elsewhere a "-" separates and a "+" is refused.
   bool scanSign(const char* begin, uint32_t sign) {
      bool starts = begin == start || (list.count > 0 && list.tokens[list.count - 1].kind == DateTimeToken::Time);
      if (!starts) {
         const uint32_t before = previousCharacter(begin);
         starts = isWhite(before) || isBreak(before) || isSeparator(before);
      }
      step();
      if (!starts) return sign == '-';
      skipWhite();
      // A sign that ends the text signs nothing: refused, as a reader that took it would have to drop it.
      if (at >= end) return false;
      const uint32_t c = next();
      if (isDigit(c)) {
         skipWhile([](uint32_t x) { return isDigit(x) || x == ':' || x == '.' || x == '-'; });
         emit(begin, DateTimeToken::Signed);
         return true;
      }
      if (isLetter(c)) {
         skipWhile(isLetter);
         emit(begin, DateTimeToken::Word);
         return true;
      }
      if (isBreak(c) || isSeparator(c)) {
         step();
         return true;
      }
      return false;
   }

   // The code point that ends just before the position: the last lead byte before it starts it.
   uint32_t previousCharacter(const char* position) const {
      const char* lead = position - 1;
      while (lead > start && (static_cast<unsigned char>(*lead) & 0xC0) == 0x80) --lead;
      return decode(lead, position).codePoint;
   }

   DateTimeTokens& list;
   const char* start;
   const char* at;
   const char* end;
   const Locale& locale;
};

}

bool tokenizeDateTime(DateTimeTokens& list, const char* begin, const char* end, const Locale& locale) {
   Scanner scanner(list, begin, end, locale);
   return scanner.run();
}

bool readInt32(const char*& cursor, const char* end, int32_t& value) {
   auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
   while (cursor < end && blank(*cursor)) ++cursor;
   value = 0;
   if (cursor == end) return true;
   const char* last = end;
   while (last > cursor && blank(last[-1])) --last;
   bool negative = false;
   if (*cursor == '-' || *cursor == '+') {
      negative = *cursor == '-';
      ++cursor;
   } else if (*cursor == '(' && last[-1] == ')') {
      negative = true;
      ++cursor;
      --last;
   }
   while (cursor < last && *cursor == '0') ++cursor;
   uint64_t magnitude = 0;
   unsigned digits = 0;
   for (; cursor < last && *cursor >= '0' && *cursor <= '9'; ++cursor) {
      if (++digits > 19) return false;
      magnitude = magnitude * 10 + static_cast<uint64_t>(*cursor - '0');
   }
   if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return false;
   value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
   return true;
}

}
