// The check that a text is one JSON value, by the grammar of RFC 8259, and the access functions over checked
// texts: they skip values by their first byte and bracket depth instead of building a tree.
#include "rts/runtime/json/JSONRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

namespace norda {

namespace {

// Containers nest at most this deep; the validator's stack is fixed, so that no document makes it allocate.
constexpr unsigned maxDepth = 1024;

class Validator {
   public:
   Validator(const char* bytes, unsigned length) : position(bytes), end(bytes + length) {}

   bool run() {
      // The empty text is a value: the document that holds nothing.
      if (position == end) return true;
      for (;;) {
         if (!readValue()) return false;
         // After a value: close containers, or go on with the next element or member.
         for (;;) {
            skipWhiteSpace();
            if (!depth) return position == end;
            if (position == end) return false;
            char c = *position++;
            if (c == ',') {
               if (open[depth - 1] == '{' && !readMemberName()) return false;
               break;
            }
            if (c != (open[depth - 1] == '{' ? '}' : ']')) return false;
            --depth;
         }
      }
   }

   private:
   void skipWhiteSpace() {
      while (position != end && (*position == ' ' || *position == '\t' || *position == '\n' || *position == '\r')) ++position;
   }
   bool take(char c) {
      if (position == end || *position != c) return false;
      ++position;
      return true;
   }
   bool takeWord(std::string_view word) {
      if (static_cast<size_t>(end - position) < word.size() || std::string_view(position, word.size()) != word) return false;
      position += word.size();
      return true;
   }
   static bool isDigit(char c) { return c >= '0' && c <= '9'; }
   static bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
   bool takeDigits() {
      const char* start = position;
      while (position != end && isDigit(*position)) ++position;
      return position != start;
   }

   // A member name and its colon, white space around both.
   bool readMemberName() {
      skipWhiteSpace();
      if (!readString()) return false;
      skipWhiteSpace();
      return take(':');
   }

   // One value: containers are opened until a scalar or an empty container completes it; the
   // open ones are closed by the caller.
   bool readValue() {
      for (;;) {
         skipWhiteSpace();
         if (position == end) return false;
         char c = *position;
         if (c != '{' && c != '[') return readScalar();
         // Opening one more container than the bound allows fails, even an empty one.
         if (depth == maxDepth) return false;
         ++position;
         skipWhiteSpace();
         if (take(c == '{' ? '}' : ']')) return true;
         open[depth++] = c;
         if (c == '{' && !readMemberName()) return false;
      }
   }

   bool readScalar() {
      switch (*position) {
         case '"': return readString();
         case 't': return takeWord("true");
         case 'f': return takeWord("false");
         case 'n': return takeWord("null");
         default: return readNumber();
      }
   }

   bool readString() {
      if (!take('"')) return false;
      while (position != end) {
         auto c = static_cast<unsigned char>(*position++);
         if (c == '"') return true;
         if (c < 0x20) return false;
         if (c != '\\') continue;
         if (position == end) return false;
         char escaped = *position++;
         if (escaped == 'u') {
            for (int i = 0; i < 4; ++i)
               if (position == end || !isHexDigit(*position++)) return false;
         } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
            return false;
         }
      }
      return false;
   }

   bool readNumber() {
      take('-');
      if (!take('0') && !(position != end && *position >= '1' && *position <= '9' && takeDigits())) return false;
      if (take('.') && !takeDigits()) return false;
      if (position != end && (*position == 'e' || *position == 'E')) {
         ++position;
         if (!take('+')) take('-');
         if (!takeDigits()) return false;
      }
      return true;
   }

   const char* position;
   const char* end;
   // The containers open around the position, outermost first: '{' or '['.
   std::array<char, maxDepth> open;
   unsigned depth = 0;
};

}

namespace {

constexpr const char* module = "rts/runtime/JSONRuntime";

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipWhiteSpace(const char* p, const char* end) {
   while (p != end && isWhiteSpace(*p)) ++p;
   return p;
}

// Past the closing quote of the string whose opening quote is at p.
const char* skipString(const char* p, const char* end) {
   for (++p; p < end; ++p) {
      // The next quote or backslash, whichever comes first.
      const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
      if (!quote) return end;
      const void* stop = std::memchr(p, '\\', static_cast<size_t>(quote - p));
      if (!stop) return quote + 1;
      p = static_cast<const char*>(stop);
      p += p + 1 < end && p[1] == 'u' ? 5 : 1;
   }
   return end;
}

// Past the value that starts at p in a checked text.
const char* skipValue(const char* p, const char* end) {
   if (p == end) return p;
   switch (*p) {
      case '"': return skipString(p, end);
      case 't':
      case 'n': return p + 4 <= end ? p + 4 : end;
      case 'f': return p + 5 <= end ? p + 5 : end;
      case '[':
      case '{': {
         uint64_t depth = 0;
         while (p < end) {
            char c = *p;
            if (c == '"') {
               p = skipString(p, end);
               continue;
            }
            ++p;
            if (c == '[' || c == '{') ++depth;
            if ((c == ']' || c == '}') && --depth == 0) return p;
         }
         return end;
      }
      default:
         while (p != end && !isWhiteSpace(*p) && *p != ',' && *p != '}' && *p != ']') ++p;
         return p;
   }
}

// The bytes of the document from begin to end as a value sharing them.
RuntimeString pieceOf(const RuntimeString& document, const char* begin, const char* end) {
   uint32_t length = static_cast<uint32_t>(end - begin);
   if (length <= RuntimeString::maxInlineLength) return length ? RuntimeString(begin, length) : RuntimeString();
   return StringRuntime::substr(document, begin, length);
}

unsigned hexValue(char c) {
   if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
   if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
   return static_cast<unsigned>(c - 'A' + 10);
}

unsigned readHex4(const char* p) { return hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]); }

bool isSurrogate(uint32_t code) { return code >= 0xD800 && code <= 0xDFFF; }

// The code point of the \u escape at p, moving p past it: a high surrogate directly followed by the escape of a
// low one forms one character with it; a surrogate without its pair is returned as it is, for the caller to judge.
uint32_t readUnicodeEscape(const char*& p, const char* end) {
   uint32_t code = p + 6 <= end ? readHex4(p + 2) : 0;
   p += 6;
   if (code < 0xD800 || code > 0xDBFF || p + 6 > end || p[0] != '\\' || p[1] != 'u') return code;
   uint32_t low = readHex4(p + 2);
   if (low < 0xDC00 || low > 0xDFFF) return code;
   p += 6;
   return (code - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
}

// The character a one-letter escape stands for.
char escapedCharacter(char letter) {
   switch (letter) {
      case 'b': return '\b';
      case 'f': return '\f';
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      default: return letter;
   }
}

// The code point of the UTF-8 character at key[k], advancing k past it; a byte that begins no sequence is its
// own value.
uint32_t nextCodePoint(std::string_view key, size_t& k) {
   auto byte = [&](size_t i) { return static_cast<unsigned char>(key[i]); };
   uint32_t first = byte(k);
   size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
   if (k + length > key.size()) length = 1;
   uint32_t code = length == 1 ? first : first & (0x7Fu >> length);
   for (size_t i = 1; i < length; ++i) code = code << 6 | (byte(k + i) & 0x3F);
   k += length;
   return code;
}

// Compares the member name whose opening quote is at p with the key and moves p past its closing quote.
bool nameMatches(const char*& p, const char* end, std::string_view key) {
   size_t k = 0;
   for (++p; p < end;) {
      char c = *p;
      if (c == '"') {
         ++p;
         return k == key.size();
      }
      bool equal;
      if (c != '\\') {
         equal = k < key.size() && key[k] == c;
         ++k;
         ++p;
      } else if (p + 1 < end && p[1] == 'u') {
         uint32_t code = readUnicodeEscape(p, end);
         if (code < 0x80) {
            equal = k < key.size() && static_cast<unsigned char>(key[k]) == code;
            ++k;
         } else {
            // A surrogate without its pair is no character, so no key holds it.
            equal = k < key.size() && !isSurrogate(code) && nextCodePoint(key, k) == code;
         }
      } else {
         equal = p + 1 < end && k < key.size() && key[k] == escapedCharacter(p[1]);
         ++k;
         p += 2;
      }
      if (!equal) {
         // The rest of the name, from the byte that differed.
         for (; p < end; ++p) {
            if (*p == '\\') {
               p += p + 1 < end && p[1] == 'u' ? 5 : 1;
            } else if (*p == '"') {
               ++p;
               return false;
            }
         }
         return false;
      }
   }
   return false;
}

// How many elements from the end an array access finds in one pass.
constexpr int64_t recentElements = 32;

// Where the elements or members of the container that the document holds begin, or null when it holds no such
// container (open is '[' or '{').
const char* containerStart(const RuntimeString& document, char open) {
   const char* begin = document.data();
   const char* end = begin + document.length();
   const char* p = skipWhiteSpace(begin, end);
   return p != end && *p == open ? p + 1 : nullptr;
}

// The bytes as the value, sharing them: inline up to 12 bytes, else pointing to them with the temporary flag.
RuntimeString shareBytes(const char* bytes, unsigned length) {
   if (length <= RuntimeString::maxInlineLength) return length ? RuntimeString(bytes, length) : RuntimeString();
   RuntimeString value = RuntimeString::view(bytes, length);
   value.words[1] |= RuntimeString::temporaryBit;
   return value;
}

RuntimeString inputText(RuntimeString text, bool check) {
   if (check) JSONRuntime::validateJSON(text.data(), text.length());
   return shareBytes(text.data(), text.length());
}

[[noreturn]] void throwLoneSurrogate() {
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(module, "invalid JSON document: a surrogate escape without its pair"));
}

}

void JSONRuntime::validateJSON(const char* bytes, unsigned length) {
   if (Validator(bytes, length).run()) return;
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(module, "invalid JSON document"));
}

RuntimeString JSONRuntime::inputJSON(StringAllocator&, const Type&, RuntimeString text) { return inputText(text, true); }

RuntimeString JSONRuntime::inputJSONRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   validateJSON(bytes, length);
   return shareBytes(bytes, length);
}

data128_t JSONRuntime::inputBinaryJSON(StringAllocator&, const Type&, RuntimeString input) {
   StringRuntime::validateUtf8String({input.data(), input.length()});
   RuntimeString value = inputText(input, true);
   return data128_t{value.words[0], value.words[1]};
}

RuntimeString JSONRuntime::inputBinaryJSONRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   StringRuntime::validateUtf8String({bytes, length});
   validateJSON(bytes, length);
   return shareBytes(bytes, length);
}

void JSONRuntime::outputJSON(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   const auto* text = reinterpret_cast<const RuntimeString*>(value);
   writeValueOutput(allocator, writer, context, text->data(), text->length());
}

RuntimeString JSONRuntime::inputJSONMask(StringAllocator&, const Type&, RuntimeString text, bool& invalid) {
   if (Validator(text.data(), text.length()).run()) return inputText(text, false);
   invalid = true;
   return RuntimeString();
}

RuntimeString JSONRuntime::inputJSONKnownSafe(StringAllocator&, const Type&, RuntimeString text) { return inputText(text, false); }

RuntimeString JSONRuntime::traverseObject(RuntimeString document, RuntimeString key) {
   const char* p = containerStart(document, '{');
   if (!p) return RuntimeString::nullMarker();
   const char* end = document.data() + document.length();
   std::string_view name(key.data(), key.length());
   const char *found = nullptr, *foundEnd = nullptr;
   for (;;) {
      while (p != end && (isWhiteSpace(*p) || *p == ',')) ++p;
      if (p == end || *p != '"') break;
      bool matches = nameMatches(p, end, name);
      p = skipWhiteSpace(p, end);
      if (p != end && *p == ':') ++p;
      p = skipWhiteSpace(p, end);
      const char* valueEnd = skipValue(p, end);
      // The last of several members of the name wins.
      if (matches) found = p, foundEnd = valueEnd;
      p = valueEnd;
   }
   return found ? pieceOf(document, found, foundEnd) : RuntimeString::nullMarker();
}

RuntimeString JSONRuntime::traverseArray(StringAllocator&, RuntimeString document, int index) {
   const char* first = containerStart(document, '[');
   if (!first) return RuntimeString::nullMarker();
   const char* end = document.data() + document.length();
   // Calls visit with each element's number and bytes until it answers true or the array ends; the count.
   auto walk = [&](auto visit) {
      int64_t number = 0;
      for (const char* p = first;; ++number) {
         while (p != end && (isWhiteSpace(*p) || *p == ',')) ++p;
         if (p == end || *p == ']') break;
         const char* valueEnd = skipValue(p, end);
         if (visit(number, p, valueEnd)) break;
         p = valueEnd;
      }
      return number;
   };
   const char *begin = nullptr, *stop = nullptr;
   auto take = [&](int64_t wanted) {
      return [&, wanted](int64_t number, const char* p, const char* valueEnd) {
         if (number != wanted) return false;
         begin = p, stop = valueEnd;
         return true;
      };
   };
   if (index >= 0) {
      walk(take(index));
   } else if (const int64_t back = -int64_t{index}; back <= recentElements) {
      // The last elements seen, in a ring: the one wanted is among them at the end.
      std::pair<const char*, const char*> recent[recentElements];
      int64_t count = walk([&](int64_t number, const char* p, const char* valueEnd) {
         recent[number % recentElements] = {p, valueEnd};
         return false;
      });
      if (count >= back) std::tie(begin, stop) = recent[(count - back) % recentElements];
   } else {
      // Further from the end: count first, then walk to it; nothing is allocated.
      int64_t count = walk([](int64_t, const char*, const char*) { return false; });
      if (count >= back) walk(take(count - back));
   }
   return begin ? pieceOf(document, begin, stop) : RuntimeString::nullMarker();
}

RuntimeString JSONRuntime::beginTraverseArray(RuntimeString document, unsigned& position) {
   position = 0;
   if (!document.length()) return RuntimeString::nullMarker();
   const char* p = containerStart(document, '[');
   if (!p) throw RuntimeException(makeSqlstate("22023"), LocalizedString(module, "cannot call json_array_elements on a non-array"));
   position = static_cast<unsigned>(p - document.data());
   return continueTraverseArray(document, position);
}

RuntimeString JSONRuntime::continueTraverseArray(RuntimeString document, unsigned& position) {
   if (!document.length() || position >= document.length()) return RuntimeString::nullMarker();
   const char* begin = document.data();
   const char* end = begin + document.length();
   const char* p = begin + position;
   while (p != end && (isWhiteSpace(*p) || *p == ',')) ++p;
   if (p == end || *p == ']') {
      position = document.length();
      return RuntimeString::nullMarker();
   }
   const char* valueEnd = skipValue(p, end);
   position = static_cast<unsigned>(valueEnd - begin);
   return pieceOf(document, p, valueEnd);
}

RuntimeString JSONRuntime::beginTraverseObject(StringAllocator& allocator, RuntimeString document, RuntimeString& key, unsigned& position) {
   position = 0;
   if (!document.length()) return RuntimeString::nullMarker();
   const char* p = containerStart(document, '{');
   if (!p) throw RuntimeException(makeSqlstate("22023"), LocalizedString(module, "cannot call json_each on a non-object"));
   position = static_cast<unsigned>(p - document.data());
   return continueTraverseObject(allocator, document, key, position);
}

RuntimeString JSONRuntime::continueTraverseObject(StringAllocator& allocator, RuntimeString document, RuntimeString& key, unsigned& position) {
   if (!document.length() || position >= document.length()) return RuntimeString::nullMarker();
   const char* begin = document.data();
   const char* end = begin + document.length();
   const char* p = begin + position;
   while (p != end && (isWhiteSpace(*p) || *p == ',')) ++p;
   if (p == end || *p != '"') {
      position = document.length();
      return RuntimeString::nullMarker();
   }
   const char* nameEnd = skipString(p, end);
   key = getText(allocator, pieceOf(document, p, nameEnd));
   p = skipWhiteSpace(nameEnd, end);
   if (p != end && *p == ':') ++p;
   p = skipWhiteSpace(p, end);
   const char* valueEnd = skipValue(p, end);
   position = static_cast<unsigned>(valueEnd - begin);
   return pieceOf(document, p, valueEnd);
}

RuntimeString JSONRuntime::getText(StringAllocator& allocator, RuntimeString value) {
   const uint32_t length = value.length();
   if (!length || value.data()[0] != '"') return value;
   const char* content = value.data() + 1;
   const uint32_t contentLength = length >= 2 ? length - 2 : 0;
   if (!std::memchr(content, '\\', contentLength)) return pieceOf(value, content, content + contentLength);
   // Unescaping never lengthens: every escape is at least as long as the bytes it stands for.
   char* out = allocator.allocate(contentLength, StringLifetime::Query);
   char* written = out;
   char* outEnd = out + contentLength;
   const char* end = content + contentLength;
   for (const char* p = content; p < end;) {
      if (*p != '\\' || p + 1 >= end) {
         *written++ = *p++;
         continue;
      }
      if (p[1] != 'u') {
         *written++ = escapedCharacter(p[1]);
         p += 2;
         continue;
      }
      uint32_t code = readUnicodeEscape(p, end);
      if (isSurrogate(code)) throwLoneSurrogate();
      if (code) written += StringRuntime::charToUtf8(written, outEnd, code);
   }
   return RuntimeString::view(out, static_cast<uint32_t>(written - out));
}

RuntimeString JSONRuntime::getValueText(StringAllocator& allocator, RuntimeString value) {
   if (value.length() == 4 && std::memcmp(value.data(), "null", 4) == 0) return RuntimeString::nullMarker();
   return getText(allocator, value);
}

namespace {

// Set by a static initialiser, before any statement runs.
JSONRuntime::SQLAstDumper installedDumper = nullptr;

}

void JSONRuntime::installSQLAstDumper(SQLAstDumper dumper) noexcept { installedDumper = dumper; }

RuntimeString JSONRuntime::dumpSQLAst(StringAllocator& allocator, RuntimeString text) {
   if (!installedDumper)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(module, "this program cannot dump syntax trees"));
   return installedDumper(allocator, text);
}

}
