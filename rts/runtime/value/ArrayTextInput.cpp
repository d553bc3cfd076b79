// Reading array values from the brace form: an optional bounds prefix, nested braces whose first
// path fixes the shape, quoted elements with escapes, and NULL for the unquoted word null.
#include "rts/types/CompactLayout.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/value/ValueTextInput.hpp"

#include <cstring>
#include <limits>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

namespace {

// Turns the brace form of an array into the engine's array value. The outer text is trimmed and an
// optional bounds prefix is read, then BodyParser walks the braces once and collects element texts
// and shape, which must agree with the prefix. The element texts are next adjusted or converted by
// element type, fixed-size ones into a scratch buffer. Only then is the value allocated and
// filled. The element views point into the input, into the parser's own strings or into converted
// values, so all of these must outlive the final copy. The public functions differ mainly in how
// they treat overlong strings and errors.
constexpr const char* modulePath = "rts/runtime/ArrayRuntime";
// Also the size of the per-dimension arrays below, which are indexed without further checks once a
// depth or count has passed this limit.
constexpr uint32_t maxDimensions = 10;

[[noreturn]] void invalidFormat() { throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid array format")); }

// The range from tab to carriage return takes in newline, vertical tab and form feed.
bool isWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Used for trimming the outer text only, which is narrower than isWhite: a newline after the
// closing brace survives the trimming and is accepted only when a bounds prefix was given.
bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The value of a hex digit in either case, or -1 for any other character, which is how readHex
// finds the end of the digits.
int hexValue(char c) {
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

// One element as read. The text is a view and owns nothing; for a NULL element it still holds the
// word itself, so isNull has to be tested before the text is used.
struct Element {
   bool isNull;
   std::string_view text;
};

// One reading of the body: the elements in storage order and the shape their braces give.
class BodyParser {
   public:
   BodyParser(const char* at, const char* end) : at(at), end(end) {}

   // at is on the "{" of a group at the depth.
   void group(uint32_t depth) {
      // Bounds the recursion as well as the index into lengths and lengthKnown.
      if (depth >= maxDimensions) invalidFormat();
      ++at;
      uint32_t items = 0;
      for (;;) {
         skipWhite();
         if (at == end) invalidFormat();
         if (*at == '{') {
            // Elements lie one level above the innermost braces, so a group there meets an element.
            if (dimensionCount && depth + 1 >= dimensionCount) invalidFormat();
            // The nested group consumes its own closing brace, so the loop goes on at the comma or
            // brace behind it.
            group(depth + 1);
         } else {
            // The first element met fixes the number of dimensions, and every later element must
            // lie at the same depth. {{1,2},3} fails here, as 3 is found at depth 0 where 1 set
            // two dimensions.
            if (!dimensionCount) dimensionCount = depth + 1;
            if (depth + 1 != dimensionCount) invalidFormat();
            element();
         }
         ++items;
         skipWhite();
         if (at == end) invalidFormat();
         // After an item only a comma or the closing brace may follow, so text directly behind a
         // closing quote is refused.
         if (*at == ',') {
            ++at;
            continue;
         }
         if (*at != '}') invalidFormat();
         ++at;
         break;
      }
      // The first group closed at a depth sets the length for that depth and its siblings must
      // match it: {{1,2},{3}} fails because the second inner group has 1 item instead of 2.
      if (!lengthKnown[depth]) {
         lengths[depth] = items;
         lengthKnown[depth] = true;
      } else if (lengths[depth] != items) {
         invalidFormat();
      }
   }

   void skipWhite() {
      while (at < end && isWhite(*at)) ++at;
   }

   const char* at;
   const char* end;
   // Filled in reading order, which is the row-major storage order because the groups are walked
   // depth first.
   std::vector<Element> elements;
   // Stays 0 until the first element is met.
   uint32_t dimensionCount = 0;
   uint32_t lengths[maxDimensions] = {};

   private:
   // An unquoted element runs to the next comma or closing brace. Backslashes and quotes within it
   // are kept as ordinary characters; only whitespace at its end is dropped, since the caller has
   // skipped that in front.
   void element() {
      if (*at == '"') return quoted();
      const char* start = at;
      while (at < end && *at != ',' && *at != '}') ++at;
      if (at == end) invalidFormat();
      const char* last = at;
      while (last > start && isWhite(last[-1])) --last;
      const std::string_view text(start, last - start);
      // The word null counts in any case, but only here: the quoted form pushes its text with
      // isNull false, so "null" in quotes remains a string.
      elements.push_back({text.size() == 4 && strncasecmp(text.data(), "null", 4) == 0, text});
   }

   // An element without escapes stays a view of the input. The first backslash switches to a copy,
   // which starts with the characters already passed.
   void quoted() {
      const char* start = ++at;
      while (at < end && *at != '"' && *at != '\\') ++at;
      if (at == end) invalidFormat();
      if (*at == '"') {
         elements.push_back({false, std::string_view(start, at - start)});
         ++at;
         return;
      }
      std::string& text = unescaped.emplace_back(start, at - start);
      while (at < end && *at != '"') {
         if (*at != '\\') {
            text.push_back(*at++);
            continue;
         }
         // A backslash needs a character after it; this keeps the read that follows inside the
         // input.
         if (++at == end) invalidFormat();
         const char c = *at++;
         switch (c) {
            case 'b': text.push_back('\b'); break;
            case 'f': text.push_back('\f'); break;
            case 'n': text.push_back('\n'); break;
            case 'r': text.push_back('\r'); break;
            case 't': text.push_back('\t'); break;
            case 'u':
            // The short form needs exactly 4 hex digits and the long one exactly 8; the code point
            // is appended as UTF-8.
            case 'U': appendCodePoint(text, readHex(c == 'u' ? 4 : 8, c == 'u' ? 4 : 8)); break;
            // One or two hex digits give a single raw byte, not a code point.
            case 'x': text.push_back(static_cast<char>(readHex(1, 2))); break;
            default:
               if (c >= '0' && c <= '7') {
                  uint32_t value = c - '0';
                  // Up to two more octal digits follow the first: \101 gives (1 * 8 + 0) * 8 + 1 =
                  // 65, the letter A. Three digits can reach 511, so values above 255 are refused.
                  for (int i = 0; i < 2 && at < end && *at >= '0' && *at <= '7'; ++i) value = value * 8 + (*at++ - '0');
                  if (value > 255) invalidFormat();
                  text.push_back(static_cast<char>(value));
               } else {
                  // Any other character stands for itself, which is how a quote or a backslash
                  // gets into a quoted element.
                  text.push_back(c);
               }
         }
      }
      if (at == end) invalidFormat();
      ++at;
      // The view is taken only after the last append, as growing the string could move its bytes.
      elements.push_back({false, text});
   }

   // Reads up to most hex digits and fails below least. No caller asks for more than 8, so the
   // value fits 32 bits.
   uint32_t readHex(int least, int most) {
      uint32_t value = 0;
      int digits = 0;
      for (; digits < most && at < end && hexValue(*at) >= 0; ++digits) value = value * 16 + hexValue(*at++);
      if (digits < least) invalidFormat();
      return value;
   }

   static void appendCodePoint(std::string& text, uint32_t codePoint) {
      char bytes[8];
      const unsigned length = StringRuntime::charToUtf8(bytes, bytes + sizeof bytes, codePoint);
      text.append(bytes, length);
   }

   bool lengthKnown[maxDimensions] = {};
   // Stable storage of the elements whose escapes were replaced.
   std::list<std::string> unescaped;
};

// One bound of the prefix: an optional minus sign and decimal digits; no digits read as 0.
int32_t readBound(const char*& at, const char* end) {
   const bool negative = at < end && *at == '-';
   if (negative) ++at;
   // Unsigned arithmetic lets -2147483648 be read: the digits give 2^31, which a signed value
   // could not hold before the negation.
   uint32_t value = 0;
   while (at < end && *at >= '0' && *at <= '9') value = value * 10 + static_cast<uint32_t>(*at++ - '0');
   return static_cast<int32_t>(negative ? 0 - value : value);
}

// Steps over one required character; the position moves only on a match.
void expect(const char*& at, const char* end, char c) {
   if (at == end || *at != c) invalidFormat();
   ++at;
}

template <typename T>
void store(char* at, T value) {
   std::memcpy(at, &value, sizeof(T));
}

// Writes one fixed-size element's value into its slot by the element type's text input.
void readElement(StringAllocator& allocator, const Type& elementType, std::string_view text, char* slot) {
   const data128_t value = valuetextinput::read(&allocator, elementType, text.data(), static_cast<uint32_t>(text.size()), false);
   // The reader returns a 128-bit container, of which only the element's compact width belongs in
   // the slot.
   std::memcpy(slot, &value, getCompactWidth(elementType));
}

// Strings of every character type, numbers, truth values, dates, times, uuids, enum labels, record literals,
// byte strings, json documents and object identifiers, each by its own text input.
bool hasTextInput(const Type& elementType) {
   switch (elementType.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Bool:
      case TypeTag::Numeric:
      case TypeTag::Double:
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval:
      case TypeTag::UUID:
      case TypeTag::AclItem:
      case TypeTag::Enum:
      case TypeTag::Struct:
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Varchar:
      case TypeTag::Char:
      case TypeTag::Char1: return true;
      default: return OidRuntime::isObjectIdTag(elementType.getTag());
   }
}

// How string elements longer than their type's length are taken: a cast cuts them, a value stored in a column
// refuses them unless only blanks lie beyond.
enum class LongStrings : bool { Cut, Refuse };

RuntimeString readArray(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length, LongStrings longStrings) {
   // An empty text is no array: the empty array is written {}.
   if (!length) throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "malformed array literal"));
   // The element type selects the readers and the slot width for everything that follows, so types
   // without a reader are refused before any parsing.
   const Type elementType = elementTypeOf(arrayType);
   if (!hasTextInput(elementType))
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "arrays of type tag {0} have no text input", unsigned{elementType.getTagCode()}));
   const char* at = bytes;
   const char* end = bytes + length;
   while (at < end && isSpaceOrTab(*at)) ++at;
   while (end > at && isSpaceOrTab(end[-1])) --end;
   if (at == end) invalidFormat();

   uint32_t dimensionCount = 0;
   int32_t lowerBounds[maxDimensions];
   uint32_t lengths[maxDimensions];
   const bool withBounds = *at == '[';
   if (withBounds) {
      while (at < end && *at == '[') {
         if (dimensionCount == maxDimensions) invalidFormat();
         ++at;
         const int32_t lower = readBound(at, end);
         expect(at, end, ':');
         const int32_t upper = readBound(at, end);
         expect(at, end, ']');
         // Widened to 64 bits, as the distance of two 32-bit bounds can overflow. [0:2] has length
         // 3, [3:2] has length 0 and is allowed, [3:1] would have -1 and is refused.
         const int64_t dimensionLength = int64_t{upper} - lower + 1;
         if (dimensionLength < 0 || dimensionLength > std::numeric_limits<int32_t>::max()) invalidFormat();
         lowerBounds[dimensionCount] = lower;
         lengths[dimensionCount++] = static_cast<uint32_t>(dimensionLength);
      }
      while (at < end && isWhite(*at)) ++at;
      expect(at, end, '=');
      while (at < end && isWhite(*at)) ++at;
   } else {
      while (at < end && isWhite(*at)) ++at;
   }
   if (at == end || *at != '{') invalidFormat();

   BodyParser body(at, end);
   // This form is taken before the parser runs, so group is not entered for it.
   const bool noElements = end - at >= 2 && at[1] == '}';
   if (noElements) {
      // {} holds no element; only a bounds prefix gives it a shape other than the empty array's.
      body.at += 2;
      if (!withBounds) {
         dimensionCount = 1;
         lowerBounds[0] = 1;
         lengths[0] = 0;
      }
   } else {
      body.group(0);
   }
   if (withBounds) body.skipWhite();
   // Nothing may follow the closing brace that matches the first one.
   if (body.at != end) invalidFormat();

   uint64_t count = 1;
   if (withBounds) {
      for (uint32_t d = 0; d < dimensionCount; ++d) count *= lengths[d];
      // With {} the prefix must contain a dimension of length 0, as [3:2]={} does. Otherwise the
      // number of dimensions and the number of elements have to match the braces.
      if (noElements ? count != 0 : body.dimensionCount != dimensionCount || count != body.elements.size()) invalidFormat();
      // The product alone is not enough: [1:2][1:3] and a body of 3 groups of 2 both hold 6
      // elements. Comparing each length tells them apart.
      for (uint32_t d = 0; !noElements && d < dimensionCount; ++d)
         if (lengths[d] != body.lengths[d]) invalidFormat();
   } else if (!noElements) {
      dimensionCount = body.dimensionCount;
      for (uint32_t d = 0; d < dimensionCount; ++d) {
         lowerBounds[d] = 1;
         lengths[d] = body.lengths[d];
      }
   }
   // From here on the count is that of the elements read, which is 0 for {}.
   count = body.elements.size();

   // A record or byte-string element is kept as its value, read from its literal; the values (inline ones too)
   // live as long as the elements' views of them. A json element is its text, once checked to be one document.
   std::vector<RuntimeString> values;
   const TypeTag elementTag = elementType.getTag();
   if (elementTag == TypeTag::Struct || elementTag == TypeTag::Bytea) {
      // Needed for correctness, not just speed: an inline value holds its bytes within the vector,
      // so a reallocation would leave the earlier elements' views dangling.
      values.reserve(count);
      for (Element& element : body.elements) {
         if (element.isNull) continue;
         const auto size = static_cast<unsigned>(element.text.size());
         values.push_back(elementTag == TypeTag::Struct ? StructRuntime::inputStructRaw(allocator, elementType, element.text.data(), size)
                                                        : ByteaRuntime::inputByteaRaw(allocator, elementType, element.text.data(), size));
         element.text = std::string_view(values.back().data(), values.back().length());
      }
   }
   if (elementTag == TypeTag::JSON)
      for (const Element& element : body.elements)
         if (!element.isNull) JSONRuntime::validateJSON(element.text.data(), static_cast<unsigned>(element.text.size()));
   // A string element longer than its type's length is cut or refused as asked; a character(n) element keeps no
   // trailing blanks.
   if (elementTag == TypeTag::Char || elementTag == TypeTag::Varchar) {
      for (Element& element : body.elements) {
         if (element.isNull) continue;
         const auto size = static_cast<uint32_t>(element.text.size());
         // Cut shortens the text to the type's length, while Refuse raises an error when more than
         // blanks would be lost.
         uint32_t kept = longStrings == LongStrings::Cut
                            ? StringRuntime::limitRawString(element.text.data(), size, elementType.getFirstModifier(), false)
                            : valuetextinput::boundedTextLength(elementType, element.text.data(), size);
         if (elementTag == TypeTag::Char) kept = StringRuntime::limitRawString(element.text.data(), kept, 0, true);
         element.text = element.text.substr(0, kept);
      }
   }
   // With Refuse the text is left at full length here and goes on to the later steps unchanged.
   if (elementTag == TypeTag::Char1 && longStrings == LongStrings::Cut)
      for (Element& element : body.elements) {
         if (element.isNull) continue;
         const auto size = static_cast<uint32_t>(element.text.size());
         element.text = element.text.substr(0, StringRuntime::limitRawString(element.text.data(), size, 1, false));
      }
   // Variable-size elements hold an end offset in their slot. The offsets are stored at 4 * e
   // below, so the compact width of these types has to be 4.
   const bool isText = elementType.getBasicType() == BasicType::Varlen;
   const uint32_t slot = getCompactWidth(elementType);
   const uint64_t header = 4 + 8 * uint64_t{dimensionCount};
   const uint64_t bitmap = header + count * slot;
   uint64_t total = bitmap + (count + 7) / 8;
   // Fixed-size elements are read first, so an element's input error leaves nothing allocated.
   std::vector<char> slots(count * slot);
   for (uint64_t e = 0; e < count; ++e) {
      const Element& element = body.elements[e];
      if (element.isNull) continue;
      // Only element bytes are added, as the slots are already counted in the header part; a NULL
      // element adds none.
      if (isText) total += element.text.size();
      else readElement(allocator, elementType, element.text, slots.data() + e * slot);
   }
   // Must come before the size and the offsets are narrowed to 32 bits.
   if (total > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString(modulePath, "array size exceeds the maximum allowed (4 GiB)"));

   char* value = allocator.allocate(static_cast<uint32_t>(total), StringLifetime::Query);
   // Clears the bitmap, in which the loop below only sets bits.
   std::memset(value, 0, total);
   store(value, dimensionCount);
   for (uint32_t d = 0; d < dimensionCount; ++d) {
      store(value + 4 + 8 * d, lowerBounds[d]);
      store(value + 8 + 8 * d, lengths[d]);
   }
   if (count) std::memcpy(value + header, slots.data(), slots.size());
   uint64_t offset = bitmap + (count + 7) / 8;
   for (uint64_t e = 0; e < count; ++e) {
      const Element& element = body.elements[e];
      // Element e owns bit e % 8 of byte e / 8, so element 9 sets bit 1 of the second bitmap byte.
      if (element.isNull) value[bitmap + e / 8] |= static_cast<char>(1u << (e % 8));
      if (!isText) continue;
      if (!element.isNull) {
         std::memcpy(value + offset, element.text.data(), element.text.size());
         offset += element.text.size();
      }
      // The offset is stored for NULL elements too, since the next element begins where this one
      // ends. For {ab,NULL,c} the bytes start at 12 + 12 + 1 = 25 and the end offsets are 27, 27
      // and 28.
      store(value + header + 4 * e, static_cast<uint32_t>(offset));
   }
   RuntimeString result = RuntimeString::view(value, static_cast<uint32_t>(total));
   // An inline result no longer needs the buffer, which is given back; a longer one refers to it
   // for the query's lifetime.
   if (result.isInline()) allocator.deallocate(value, static_cast<uint32_t>(total));
   return result;
}

}

RuntimeString ArrayRuntime::inputArray(StringAllocator& allocator, const Type& arrayType, RuntimeString text) {
   return readArray(allocator, arrayType, text.data(), text.length(), LongStrings::Cut);
}

RuntimeString ArrayRuntime::castTextToArray(StringAllocator& allocator, const Type& arrayType, RuntimeString text) {
   // Tested here so that the message of a cast shows the empty literal; readArray raises the same
   // SQLSTATE with a shorter text.
   if (text.length() == 0) throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "malformed array literal: \"\""));
   return readArray(allocator, arrayType, text.data(), text.length(), LongStrings::Cut);
}

RuntimeString ArrayRuntime::inputArrayRaw(StringAllocator& allocator, const Type& arrayType, const char* bytes, uint32_t length) {
   return readArray(allocator, arrayType, bytes, length, LongStrings::Cut);
}

RuntimeString ArrayRuntime::inputArrayMask(StringAllocator& allocator, const Type& arrayType, RuntimeString text, bool& invalid) {
   // Every RuntimeException counts as invalid input, including the size limit and an element's own
   // error; other exceptions pass through. The flag is only ever set, never cleared, so the caller
   // has to initialise it.
   try {
      return readArray(allocator, arrayType, text.data(), text.length(), LongStrings::Cut);
   } catch (const RuntimeException&) {
      invalid = true;
      return RuntimeString();
   }
}

RuntimeString ArrayRuntime::arrayIn(StringAllocator& allocator, RuntimeString text, uint32_t typeOid, uint32_t typeModifier) {
   // The OID of an element type and that of its array give the same array type.
   const Type type = Type::interpretPGType(typeOid, static_cast<int32_t>(typeModifier));
   // An array type's tag is its element type's tag with the lowest bit set, so the OR turns an
   // element type into its array type and leaves an array type as it is. The modifiers are carried
   // over and apply to the elements.
   const Type arrayType(static_cast<TypeTag>(type.getTagCode() | 1), true, type.getFirstModifier(), type.getSecondModifier());
   return readArray(allocator, arrayType, text.data(), text.length(), LongStrings::Cut);
}

RuntimeString ArrayRuntime::inputStoredArray(StringAllocator& allocator, const Type& arrayType, RuntimeString text) {
   // The one entry point that refuses overlong strings, so that storing a value does not silently
   // drop characters.
   return readArray(allocator, arrayType, text.data(), text.length(), LongStrings::Refuse);
}

RuntimeString ArrayRuntime::inputArrayKnownSafe(StringAllocator& allocator, const Type& arrayType, RuntimeString text) {
   // Runs the full parser with all its checks, so malformed text still raises an error here.
   return readArray(allocator, arrayType, text.data(), text.length(), LongStrings::Cut);
}

}
