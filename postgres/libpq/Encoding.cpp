// The server's character encodings: names, character lengths and display widths, UTF-8 and Base64.
#include "postgres/libpq/Internal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace norda::pq {

namespace {

// The values are positions in the encodings table. Ids without a constant here, such as 8 for
// LATIN1, are handled by the default branches as single-byte encodings.
enum : int {
   SQL_ASCII = 0, EUC_JP = 1, EUC_CN = 2, EUC_KR = 3, EUC_TW = 4, EUC_JIS_2004 = 5, UTF8 = 6, MULE_INTERNAL = 7,
   WIN1258 = 19, SJIS = 35, BIG5 = 36, GBK = 37, UHC = 38, GB18030 = 39, JOHAB = 40, SHIFT_JIS_2004 = 41
};

// The row's position is the encoding id, so a row may not be moved or inserted without changing
// the constants and the alias ids. maxLength is in bytes.
struct EncodingRow {
   const char* name;
   int maxLength;
};

constexpr EncodingRow encodings[] = {{"SQL_ASCII", 1}, {"EUC_JP", 3}, {"EUC_CN", 2}, {"EUC_KR", 3},
   {"EUC_TW", 4}, {"EUC_JIS_2004", 3}, {"UTF8", 4}, {"MULE_INTERNAL", 4}, {"LATIN1", 1}, {"LATIN2", 1},
   {"LATIN3", 1}, {"LATIN4", 1}, {"LATIN5", 1}, {"LATIN6", 1}, {"LATIN7", 1}, {"LATIN8", 1}, {"LATIN9", 1},
   {"LATIN10", 1}, {"WIN1256", 1}, {"WIN1258", 1}, {"WIN866", 1}, {"WIN874", 1}, {"KOI8R", 1}, {"WIN1251", 1},
   {"WIN1252", 1}, {"ISO_8859_5", 1}, {"ISO_8859_6", 1}, {"ISO_8859_7", 1}, {"ISO_8859_8", 1}, {"WIN1250", 1},
   {"WIN1253", 1}, {"WIN1254", 1}, {"WIN1255", 1}, {"WIN1257", 1}, {"KOI8U", 1}, {"SJIS", 2}, {"BIG5", 2},
   {"GBK", 2}, {"UHC", 2}, {"GB18030", 4}, {"JOHAB", 3}, {"SHIFT_JIS_2004", 2}};
// Ids run from 0 to encodingCount - 1, which is 41 with the present rows.
constexpr int encodingCount = static_cast<int>(std::size(encodings));

// Keys hold only lower-case letters and digits, because pg_char_to_encoding reduces a name to that
// form before the search. Several keys may share an id: mskanji, shiftjis and sjis all give 35. In
// byte order latin10 comes between latin1 and latin2.
struct Alias {
   const char* key;
   int id;
};

// Sorted by key in byte order: the lookup is a binary search.
constexpr Alias aliases[] = {{"abc", 19}, {"alt", 20}, {"big5", 36}, {"euccn", 2}, {"eucjis2004", 5},
   {"eucjp", 1}, {"euckr", 3}, {"euctw", 4}, {"gb18030", 39}, {"gbk", 37}, {"iso88591", 8}, {"iso885910", 13},
   {"iso885913", 14}, {"iso885914", 15}, {"iso885915", 16}, {"iso885916", 17}, {"iso88592", 9},
   {"iso88593", 10}, {"iso88594", 11}, {"iso88595", 25}, {"iso88596", 26}, {"iso88597", 27}, {"iso88598", 28},
   {"iso88599", 12}, {"johab", 40}, {"koi8", 22}, {"koi8r", 22}, {"koi8u", 34}, {"latin1", 8}, {"latin10", 17},
   {"latin2", 9}, {"latin3", 10}, {"latin4", 11}, {"latin5", 12}, {"latin6", 13}, {"latin7", 14},
   {"latin8", 15}, {"latin9", 16}, {"mskanji", 35}, {"muleinternal", 7}, {"shiftjis", 35},
   {"shiftjis2004", 41}, {"sjis", 35}, {"sqlascii", 0}, {"tcvn", 19}, {"tcvn5712", 19}, {"uhc", 38},
   {"unicode", 6}, {"utf8", 6}, {"vscii", 19}, {"win", 23}, {"win1250", 29}, {"win1251", 23}, {"win1252", 24},
   {"win1253", 30}, {"win1254", 31}, {"win1255", 32}, {"win1256", 18}, {"win1257", 33}, {"win1258", 19},
   {"win866", 20}, {"win874", 21}, {"win932", 35}, {"win936", 37}, {"win949", 38}, {"win950", 36},
   {"windows1250", 29}, {"windows1251", 23}, {"windows1252", 24}, {"windows1253", 30}, {"windows1254", 31},
   {"windows1255", 32}, {"windows1256", 18}, {"windows1257", 33}, {"windows1258", 19}, {"windows866", 20},
   {"windows874", 21}, {"windows932", 35}, {"windows936", 37}, {"windows949", 38}, {"windows950", 36}};

// Both ends belong to the interval, so a single code has first equal to last.
struct Interval {
   uint32_t first, last;
};

// Code points that take no column of their own. The intervals must stay in ascending order without
// overlap, since pg_unicode_display_width searches them by their last value. That function also
// skips the search outside 0x0300 to 0xFFFB, so an interval beyond these limits needs a change
// there too.
constexpr Interval nonSpacing[] = {{0x0300, 0x034E}, {0x0360, 0x0362}, {0x0483, 0x0486}, {0x0488, 0x0489},
   {0x0591, 0x05A1}, {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
   {0x064B, 0x0655}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x070F, 0x070F},
   {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948},
   {0x094D, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963}, {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4},
   {0x09CD, 0x09CD}, {0x09E2, 0x09E3}, {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48},
   {0x0A4B, 0x0A4D}, {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
   {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43}, {0x0B4D, 0x0B4D},
   {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD}, {0x0C3E, 0x0C40}, {0x0C46, 0x0C48},
   {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF}, {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0D41, 0x0D43},
   {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA}, {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
   {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
   {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84}, {0x0F86, 0x0F87},
   {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030}, {0x1032, 0x1032}, {0x1036, 0x1037},
   {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF}, {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3},
   {0x180B, 0x180E}, {0x18A9, 0x18A9}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x206A, 0x206F}, {0x20D0, 0x20E3},
   {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFB1E, 0xFB1E}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}};

// Returns 0 for the zero byte, -1 for control characters and 1 for the rest. Bytes from 0x80 up
// also give 1, which makes it usable for the single-byte encodings.
int asciiWidth(unsigned char b) {
   if (b == 0) return 0;
   if (b < 0x20 || b == 0x7F) return -1;
   return 1;
}

bool inEucRange(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

// Length of a character including its lead byte, from the lead byte alone. Any byte outside the
// listed ranges counts as a character of one byte, so a scan still moves forward.
int muleLength(unsigned char b) {
   if (b >= 0x81 && b <= 0x8D) return 2;
   if (b >= 0x90 && b <= 0x9B) return 3;
   if (b == 0x9C || b == 0x9D) return 4;
   return 1;
}

}

// Drops everything but letters and digits, lowers the case and searches the aliases, so "UTF-8",
// "utf8" and "Utf_8" all become utf8 and give 6. Returns -1 for a null, empty, overlong or unknown
// name.
int pg_char_to_encoding(const char* name) {
   if (!name || !*name) return -1;
   size_t length = std::strlen(name);
   // A name of at most 63 characters fits into key together with its terminator, even when no
   // character is dropped.
   if (length >= 64) {
      std::fputs("encoding name too long\n", stderr);
      return -1;
   }
   char key[64];
   size_t n = 0;
   for (const char* p = name; *p; ++p) {
      // isalnum and tolower are undefined for negative values, so a char with the high bit set
      // must be made unsigned first.
      auto c = static_cast<unsigned char>(*p);
      if (std::isalnum(c)) key[n++] = static_cast<char>(std::tolower(c));
   }
   key[n] = 0;
   // strcmp compares in the same byte order in which the table is sorted; the search depends on
   // that.
   auto found = std::lower_bound(std::begin(aliases), std::end(aliases), key,
      [](const Alias& alias, const char* wanted) { return std::strcmp(alias.key, wanted) < 0; });
   // lower_bound returns the first key that is not smaller, which need not be equal. A name like
   // "--" becomes an empty key, lands on the first alias and is turned down here.
   if (found != std::end(aliases) && std::strcmp(found->key, key) == 0) return found->id;
   return -1;
}

// An unknown id gives an empty string, so the result can be used without a null test.
const char* pg_encoding_to_char(int encoding) {
   return encoding >= 0 && encoding < encodingCount ? encodings[encoding].name : "";
}

// The id is used as an index without a check and must be a valid one, for instance from
// pg_char_to_encoding after its -1 has been ruled out.
int pg_encoding_max_char_length(int encoding) { return encodings[encoding].maxLength; }

// Judges by the lead byte alone and does not look at the bytes behind it. A continuation byte or
// an invalid lead byte counts as 1, so a loop over damaged text still advances.
int pg_utf_mblen(const unsigned char* s) {
   if (*s < 0x80) return 1;
   if ((*s & 0xE0) == 0xC0) return 2;
   if ((*s & 0xF0) == 0xE0) return 3;
   if ((*s & 0xF8) == 0xF0) return 4;
   return 1;
}

// Joins the payload bits without checking the continuation bytes, and reads as many bytes as the
// lead byte calls for, so they must be there. E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. An
// invalid lead byte gives 0xFFFFFFFF.
uint32_t pg_utf8_to_unicode(const unsigned char* s) {
   if (*s < 0x80) return *s;
   if ((*s & 0xE0) == 0xC0) return ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
   if ((*s & 0xF0) == 0xE0) return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
   if ((*s & 0xF8) == 0xF0) {
      return ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
   }
   return 0xFFFFFFFF;
}

// Writes one to four bytes without a terminator, so out needs room for four. It returns out
// itself, not the end; the caller gets the length from pg_utf_mblen. 0x20AC becomes E2 82 AC.
// Surrogates and codes above 0x10FFFF are not refused here.
unsigned char* pg_unicode_to_utf8(uint32_t c, unsigned char* out) {
   if (c < 0x80) {
      out[0] = static_cast<unsigned char>(c);
   } else if (c < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
   } else if (c <= 0xFFFF) {
      out[0] = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
      out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
   } else {
      out[0] = static_cast<unsigned char>(0xF0 | ((c >> 18) & 0x07));
      out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
   }
   return out;
}

// Checks one sequence whose length the caller has taken from the lead byte. The trailing bytes are
// tested from the back, then the second byte against limits that depend on the first, and finally
// the lead byte.
bool pg_utf8_is_legal(const unsigned char* s, int length) {
   if (length < 1 || length > 4) return false;
   auto continuation = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
   if (length == 4 && !continuation(s[3])) return false;
   if (length >= 3 && !continuation(s[2])) return false;
   if (length >= 2) {
      unsigned char b = s[1];
      // After E0 and F0 a low second byte would encode a value that fits a shorter form. After ED
      // a byte above 0x9F would give a surrogate: ED A0 80 is 0xD800. After F4 a byte above 0x8F
      // would pass the end of Unicode: F4 90 80 80 is 0x110000.
      switch (s[0]) {
         case 0xE0: if (b < 0xA0 || b > 0xBF) return false; break;
         case 0xED: if (b < 0x80 || b > 0x9F) return false; break;
         case 0xF0: if (b < 0x90 || b > 0xBF) return false; break;
         case 0xF4: if (b < 0x80 || b > 0x8F) return false; break;
         default: if (!continuation(b)) return false; break;
      }
   }
   // 0x80 to 0xBF are continuation bytes and cannot start a character. C0 and C1 could only encode
   // values below 0x80, which take one byte.
   return !((s[0] >= 0x80 && s[0] <= 0xC1) || s[0] > 0xF4);
}

// Columns on a terminal: 0 for non-spacing marks, 2 for wide characters, 1 for others, and -1 for
// control characters and values outside Unicode. Zero counts as a control character here, so
// callers treat it separately.
int pg_unicode_display_width(uint32_t c) {
   if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c > 0x10FFFF) return -1;
   if (c >= 0x0300 && c <= 0xFFFB) {
      // Finds the first interval that ends at or after c; c lies in it only if it also starts at
      // or before c. For 0x0350 that is the interval starting at 0x0360, so the code is not a
      // non-spacing one. The test comes before the wide ranges because marks such as 0x302A lie
      // inside them and would otherwise count as 2.
      auto found = std::lower_bound(std::begin(nonSpacing), std::end(nonSpacing), c,
         [](const Interval& interval, uint32_t code) { return interval.last < code; });
      if (found != std::end(nonSpacing) && found->first <= c) return 0;
   }
   bool wide = (c >= 0x1100 && c <= 0x115F) ||
      (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F && c != 0x300A && c != 0x300B && c != 0x301A && c != 0x301B) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F) ||
      (c >= 0xFF00 && c <= 0xFF5F) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x2FFFF);
   return wide ? 2 : 1;
}

// Length in bytes as the leading bytes announce it, without checking that the character is
// complete or valid; pg_encoding_verify does that. For GB18030 the second byte must be readable
// when the first has its high bit set.
int pg_encoding_char_length(int encoding, const unsigned char* s) {
   unsigned char b = *s;
   switch (encoding) {
      case EUC_JP: case EUC_JIS_2004: case EUC_KR: case JOHAB:
         return b == 0x8E ? 2 : b == 0x8F ? 3 : b >= 0x80 ? 2 : 1;
      case EUC_CN: case BIG5: case GBK: case UHC: return b >= 0x80 ? 2 : 1;
      case EUC_TW: return b == 0x8E ? 4 : b == 0x8F ? 3 : b >= 0x80 ? 2 : 1;
      case UTF8: return pg_utf_mblen(s);
      case MULE_INTERNAL: return muleLength(b);
      // Bytes 0xA1 to 0xDF are half-width katakana, complete in one byte although the high bit is
      // set.
      case SJIS: case SHIFT_JIS_2004: return (b >= 0xA1 && b <= 0xDF) ? 1 : b >= 0x80 ? 2 : 1;
      // Only the second byte tells the two long forms apart: an ASCII digit there means four
      // bytes, so 81 30 starts a character of four and 81 40 one of two.
      case GB18030: return b < 0x80 ? 1 : (s[1] >= '0' && s[1] <= '9') ? 4 : 2;
      default: return 1;
   }
}

// Columns taken by the character at s, or -1 for a control character. This is not its byte length:
// in EUC_JP a character led by 0x8E has two bytes but one column.
int pg_encoding_display_width(int encoding, const unsigned char* s) {
   unsigned char b = *s;
   switch (encoding) {
      case EUC_JP: case EUC_JIS_2004:
         return b == 0x8E ? 1 : b == 0x8F ? 2 : b >= 0x80 ? 2 : asciiWidth(b);
      case EUC_CN: case EUC_KR: case JOHAB: case EUC_TW: case BIG5: case GBK: case UHC: case GB18030:
         return b >= 0x80 ? 2 : asciiWidth(b);
      case UTF8: {
         // pg_unicode_display_width would return -1 for zero, while the end of a string has to
         // count as 0. The same holds below for a longer sequence that decodes to zero.
         if (b == 0) return 0;
         if (b < 0x80) return pg_unicode_display_width(b);
         uint32_t code = pg_utf8_to_unicode(s);
         if (code == 0xFFFFFFFF) return -1;
         return code == 0 ? 0 : pg_unicode_display_width(code);
      }
      case MULE_INTERNAL:
         if ((b >= 0x81 && b <= 0x8D) || b == 0x9A || b == 0x9B) return 1;
         if ((b >= 0x90 && b <= 0x99) || b == 0x9C || b == 0x9D) return 2;
         return 1;
      case SJIS: case SHIFT_JIS_2004: return (b >= 0xA1 && b <= 0xDF) ? 1 : b >= 0x80 ? 2 : asciiWidth(b);
      default: return asciiWidth(b);
   }
}

// Returns the length of the character at s if it is complete within the available bytes and well
// formed, else -1. s must point to at least one byte. A zero byte passes as a character of length
// 1 in every encoding, so callers that forbid it must look for it themselves.
int pg_encoding_verify(int encoding, const unsigned char* s, int available) {
   unsigned char b = available > 0 ? s[0] : 0;
   // This test stands before each access to a later byte; && stops at the first false part, so
   // nothing beyond the available bytes is read.
   auto needs = [available](int n) { return available >= n; };
   switch (encoding) {
      case EUC_JP: case EUC_JIS_2004:
         if (b == 0x8F) return needs(3) && inEucRange(s[1]) && inEucRange(s[2]) ? 3 : -1;
         if (b == 0x8E) return needs(2) && s[1] >= 0xA1 && s[1] <= 0xDF ? 2 : -1;
         if (b < 0x80) return 1;
         return needs(2) && inEucRange(b) && inEucRange(s[1]) ? 2 : -1;
      case EUC_CN: case EUC_KR:
         if (b < 0x80) return 1;
         return needs(2) && inEucRange(b) && inEucRange(s[1]) ? 2 : -1;
      case EUC_TW:
         // pg_encoding_char_length gives 3 for this lead byte, but it is not accepted as valid
         // EUC_TW text.
         if (b == 0x8F) return -1;
         if (b == 0x8E) {
            return needs(4) && s[1] >= 0xA1 && s[1] <= 0xA7 && inEucRange(s[2]) && inEucRange(s[3]) ? 4 : -1;
         }
         if (b < 0x80) return 1;
         return needs(2) && inEucRange(s[1]) ? 2 : -1;
      case UTF8: {
         // For an invalid lead byte n is 1, and pg_utf8_is_legal then refuses that byte, so the
         // result is -1 and not 1.
         int n = pg_utf_mblen(s);
         return needs(n) && pg_utf8_is_legal(s, n) ? n : -1;
      }
      case MULE_INTERNAL: {
         int n = muleLength(b);
         if (!needs(n)) return -1;
         for (int i = 1; i < n; ++i) {
            if (!(s[i] & 0x80)) return -1;
         }
         return n;
      }
      case SJIS: case SHIFT_JIS_2004:
         if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) return 1;
         // The second byte may lie in the ASCII range, 0x5C for the backslash included. Text in
         // these encodings therefore has to be walked by character length and not searched byte by
         // byte.
         return needs(2) && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) &&
               ((s[1] >= 0x40 && s[1] <= 0x7E) || (s[1] >= 0x80 && s[1] <= 0xFC))
            ? 2
            : -1;
      case BIG5: case GBK: case UHC: {
         int n = pg_encoding_char_length(encoding, s);
         if (!needs(n)) return -1;
         for (int i = 1; i < n; ++i) {
            // These encodings get a loose check: any second byte but zero is accepted.
            if (s[i] == 0) return -1;
         }
         return n;
      }
      case GB18030:
         if (b < 0x80) return 1;
         // With fewer than four bytes left, a digit in second place falls through to the two-byte
         // test. There it fails, since 0x30 to 0x39 lies below 0x40, so a cut four-byte character
         // is refused.
         if (available >= 4 && s[1] >= '0' && s[1] <= '9') {
            return b >= 0x81 && b <= 0xFE && s[2] >= 0x81 && s[2] <= 0xFE && s[3] >= '0' && s[3] <= '9' ? 4 : -1;
         }
         return needs(2) && b >= 0x81 && b <= 0xFE && ((s[1] >= 0x40 && s[1] <= 0x7E) || (s[1] >= 0x80 && s[1] <= 0xFE))
            ? 2
            : -1;
      case JOHAB: {
         int n = pg_encoding_char_length(encoding, s);
         if (!needs(n)) return -1;
         if (b < 0x80) return n;
         for (int i = 1; i < n; ++i) {
            // Trailing bytes must lie in 0xA1 to 0xFE; the lead byte was only tested for its high
            // bit.
            if (!inEucRange(s[i])) return -1;
         }
         return n;
      }
      default: return 1;
   }
}

// Turns each three bytes into four characters, without line breaks or a terminator, and returns
// the number of characters. output needs four for every group of three begun, so 4 bytes of input
// take 8 characters.
int pg_base64_encode(const unsigned char* bytes, int length, char* output) {
   static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
   char* p = output;
   int i = 0;
   for (; i + 2 < length; i += 3) {
      uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
      *p++ = alphabet[(group >> 18) & 63];
      *p++ = alphabet[(group >> 12) & 63];
      *p++ = alphabet[(group >> 6) & 63];
      *p++ = alphabet[group & 63];
   }
   // One byte left over gives two characters and two "=": 4D becomes "TQ==". Two bytes give three
   // characters and one "=": 4D 61 becomes "TWE=".
   if (length - i == 1) {
      uint32_t group = uint32_t(bytes[i]) << 16;
      *p++ = alphabet[(group >> 18) & 63];
      *p++ = alphabet[(group >> 12) & 63];
      *p++ = '=';
      *p++ = '=';
   } else if (length - i == 2) {
      uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8);
      *p++ = alphabet[(group >> 18) & 63];
      *p++ = alphabet[(group >> 12) & 63];
      *p++ = alphabet[(group >> 6) & 63];
      *p++ = '=';
   }
   return static_cast<int>(p - output);
}

// Collects four characters into 24 bits and writes up to three bytes. Returns the number of bytes,
// or -1 for a character outside the alphabet, blanks and line breaks included. Bytes decoded
// before an error are already in output.
int pg_base64_decode(const char* characters, int length, unsigned char* output) {
   unsigned char* p = output;
   uint32_t bits = 0;
   int position = 0;
   int end = 0;
   for (int i = 0; i < length; ++i) {
      auto c = static_cast<unsigned char>(characters[i]);
      int value;
      if (c == '=') {
         // The place of the first "=" fixes how many bytes the last group holds: one when it is
         // the third character, two when it is the fourth. Earlier in a group it is an error.
         if (end == 0) {
            if (position == 2) end = 1;
            else if (position == 3) end = 2;
            else return -1;
         }
         value = 0;
      } else if (c >= 'A' && c <= 'Z') {
         value = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
         value = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
         value = c - '0' + 52;
      } else if (c == '+') {
         value = 62;
      } else if (c == '/') {
         value = 63;
      } else {
         return -1;
      }
      bits = (bits << 6) | uint32_t(value);
      if (++position == 4) {
         *p++ = static_cast<unsigned char>(bits >> 16);
         // Without padding all three bytes are written. For "TWE=" end is 2, so this line writes
         // 61 after 4D and the next one writes nothing; for "TQ==" end is 1 and only 4D comes out.
         if (end == 0 || end > 1) *p++ = static_cast<unsigned char>(bits >> 8);
         if (end == 0 || end > 2) *p++ = static_cast<unsigned char>(bits);
         bits = 0;
         position = 0;
      }
   }
   // The input must be made of whole groups, so "TQ" without its padding is refused. Empty input
   // gives 0.
   if (position != 0) return -1;
   return static_cast<int>(p - output);
}

// Turns each character into one 32-bit code and stops at a zero byte or after count bytes. A
// character uses at least one byte, so count + 1 codes of room are enough, the closing zero
// included. The return value leaves that zero out.
int pg_encoding_to_wide(int encoding, const unsigned char* bytes, uint32_t* output, int count) {
   int written = 0;
   const unsigned char* end = bytes + count;
   while (bytes < end && *bytes) {
      unsigned char b = *bytes;
      long left = end - bytes;
      uint32_t code = b;
      int length = 1;
      switch (encoding) {
         // The bytes of a character are packed with the first one highest, so A4 A2 becomes
         // 0xA4A2. If the input ends inside a character, the branch for its full length is not
         // taken; a lone last byte is stored as its own code.
         case EUC_JP: case EUC_KR: case EUC_JIS_2004:
            if (b == 0x8E && left >= 2) code = 0x8E00u | bytes[1], length = 2;
            else if (b == 0x8F && left >= 3) code = 0x8F0000u | (uint32_t(bytes[1]) << 8) | bytes[2], length = 3;
            else if (b >= 0x80 && left >= 2) code = (uint32_t(b) << 8) | bytes[1], length = 2;
            break;
         case EUC_CN:
            if ((b == 0x8E || b == 0x8F) && left >= 3) code = (uint32_t(b) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2], length = 3;
            else if (b >= 0x80 && left >= 2) code = (uint32_t(b) << 8) | bytes[1], length = 2;
            break;
         case EUC_TW:
            if (b == 0x8E && left >= 4) {
               code = 0x8E000000u | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
               length = 4;
            } else if (b == 0x8F && left >= 3) {
               code = 0x8F0000u | (uint32_t(bytes[1]) << 8) | bytes[2];
               length = 3;
            } else if (b >= 0x80 && left >= 2) {
               code = (uint32_t(b) << 8) | bytes[1];
               length = 2;
            }
            break;
         case UTF8: {
            // An invalid lead byte keeps length 1 and its own value as the code. The trailing
            // bytes are not checked.
            int needed = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
            // A sequence cut by the end of the input ends the conversion.
            if (needed > left) {
               output[written] = 0;
               return written;
            }
            if (needed > 1) code = pg_utf8_to_unicode(bytes);
            length = needed;
            break;
         }
         case MULE_INTERNAL:
            // The byte naming the character set goes into bits 16 to 23. After the prefixes 0x9A
            // to 0x9D that is the second byte and the prefix is dropped: 9A A1 C1 becomes
            // 0xA100C1. pg_encoding_from_wide finds the prefix again from the range of this byte.
            if (b >= 0x81 && b <= 0x8D && left >= 2) code = (uint32_t(b) << 16) | bytes[1], length = 2;
            else if ((b == 0x9A || b == 0x9B) && left >= 3) code = (uint32_t(bytes[1]) << 16) | bytes[2], length = 3;
            else if (b >= 0x90 && b <= 0x99 && left >= 3) code = (uint32_t(b) << 16) | (uint32_t(bytes[1]) << 8) | bytes[2], length = 3;
            else if ((b == 0x9C || b == 0x9D) && left >= 4) {
               code = (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
               length = 4;
            }
            break;
         default: break;
      }
      output[written++] = code;
      bytes += length;
   }
   output[written] = 0;
   return written;
}

// The reverse of pg_encoding_to_wide: stops at a zero code or after count codes and ends the text
// with a zero byte that the return value leaves out. A code may take up to four bytes, so output
// needs 4 * count + 1 to hold any input.
int pg_encoding_from_wide(int encoding, const uint32_t* codes, unsigned char* output, int count) {
   unsigned char* p = output;
   for (int i = 0; i < count && codes[i]; ++i) {
      uint32_t c = codes[i];
      switch (encoding) {
         case EUC_JP: case EUC_CN: case EUC_KR: case EUC_TW: case EUC_JIS_2004:
            // Leading zero bytes of a code are left out, but once a higher byte is written all
            // lower ones follow. 0xA4A2 gives two bytes, 0x8FA2B1 three and 0x41 one.
            if (c >= 0x1000000) *p++ = static_cast<unsigned char>(c >> 24);
            if (c >= 0x1000000 || (c & 0xFF0000)) *p++ = static_cast<unsigned char>(c >> 16);
            if (c >= 0x1000000 || (c & 0xFFFF00)) *p++ = static_cast<unsigned char>(c >> 8);
            *p++ = static_cast<unsigned char>(c);
            break;
         case UTF8:
            pg_unicode_to_utf8(c, p);
            // pg_unicode_to_utf8 returns the start of the character, so the step is taken from the
            // lead byte it has just written.
            p += pg_utf_mblen(p);
            break;
         case MULE_INTERNAL: {
            // This byte names the character set and decides the layout. Values up to 0x99 are
            // themselves the lead byte; from 0xA0 the prefix has to be put back, 0x9A or 0x9B for
            // one following data byte and 0x9C or 0x9D for two. 0xA100C1 gives 9A A1 C1 again. Any
            // other value writes only the low byte.
            uint32_t l = (c >> 16) & 0xFF;
            if (l >= 0x81 && l <= 0x8D) {
               *p++ = static_cast<unsigned char>(l);
               *p++ = static_cast<unsigned char>(c);
            } else if (l >= 0x90 && l <= 0x99) {
               *p++ = static_cast<unsigned char>(l);
               *p++ = static_cast<unsigned char>(c >> 8);
               *p++ = static_cast<unsigned char>(c);
            } else if (l >= 0xA0 && l <= 0xEF) {
               *p++ = l <= 0xDF ? 0x9A : 0x9B;
               *p++ = static_cast<unsigned char>(l);
               *p++ = static_cast<unsigned char>(c);
            } else if (l >= 0xF0 && l <= 0xFE) {
               *p++ = l <= 0xF4 ? 0x9C : 0x9D;
               *p++ = static_cast<unsigned char>(l);
               *p++ = static_cast<unsigned char>(c >> 8);
               *p++ = static_cast<unsigned char>(c);
            } else {
               *p++ = static_cast<unsigned char>(c);
            }
            break;
         }
         // Single-byte encodings keep just the low eight bits, and so do the multi-byte encodings
         // without a case of their own, such as SJIS or GBK. pg_encoding_to_wide likewise splits
         // those into single bytes, so the bytes come back unchanged.
         default: *p++ = static_cast<unsigned char>(c); break;
      }
   }
   *p = 0;
   return static_cast<int>(p - output);
}

}
