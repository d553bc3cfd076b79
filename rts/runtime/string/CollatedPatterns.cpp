// LIKE, prefix, suffix and containment tests under a collator, over collation element streams: two texts
// match where their elements do, and a match begins and ends only where a character does (the first element of
// a character with a primary weight, or the end), so that a combining mark stays with its base character and
// the elements of one character (the two s of a sharp s) are matched together.
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <string>

namespace norda {

namespace {

// Takes the elements up to the next character start.
void finishCharacter(CollationIterator& stream) {
   while (!stream.atCharacterBoundary()) stream.next();
}

// Takes one character: its elements and the marks after it. Fails inside a character or at the end.
bool takeCharacter(CollationIterator& stream) {
   if (!stream.atCharacterBoundary() || !stream.next()) return false;
   finishCharacter(stream);
   return true;
}

// Moves to the next character start; false at the end.
bool skipCharacter(CollationIterator& stream) {
   finishCharacter(stream);
   return takeCharacter(stream);
}

CollationIterator streamOf(RuntimeString& text, const Collator* collator) {
   return CollationIterator(text.data(), text.data() + text.length(), collator, collator->mask);
}

// Whether the stream continues with every element of the bytes (taking them); the bytes form their elements
// as a whole, contractions included.
bool matchLiteral(CollationIterator& stream, const char* begin, const char* end, const Collator* collator) {
   CollationIterator literal(begin, end, collator, collator->mask);
   for (uint32_t element; (element = literal.next());)
      if (stream.next() != element) return false;
   return true;
}

// One piece of a LIKE pattern between "%" signs: literal runs and "_".
struct Piece {
   const char* begin;
   const char* end;
   int escape;
};

// Whether the stream continues with the piece (taking it) and stands at a character start after it.
bool matchPiece(CollationIterator& stream, Piece piece, const Collator* collator) {
   const char* p = piece.begin;
   while (p < piece.end) {
      if (*p == '_' && static_cast<unsigned char>(*p) != piece.escape) {
         if (!takeCharacter(stream)) return false;
         ++p;
         continue;
      }
      // A run reaches to the next unescaped "_" or escape byte; the byte after an escape is literal.
      const char* runBegin = p;
      if (piece.escape >= 0 && static_cast<unsigned char>(*p) == piece.escape) {
         runBegin = ++p;
         if (p == piece.end) break;
         ++p;
      }
      while (p < piece.end && *p != '_' && !(piece.escape >= 0 && static_cast<unsigned char>(*p) == piece.escape)) ++p;
      if (!matchLiteral(stream, runBegin, p, collator)) return false;
   }
   return stream.atCharacterBoundary();
}

// The end of the piece starting at p: the next "%" that no escape byte precedes.
const char* pieceEnd(const char* p, const char* end, int escape) {
   while (p < end && (*p != '%' || static_cast<unsigned char>(*p) == escape))
      p += (escape >= 0 && static_cast<unsigned char>(*p) == escape && p + 1 < end) ? 2 : 1;
   return p;
}

}

bool StringRuntime::likeWithCollation(RuntimeString value, RuntimeString pattern, RuntimeString escapeString, const Collator* collator) {
   // An escape that ends the pattern is dropped here.
   std::string rewritten;
   toByteEscape(pattern, escapeString, rewritten, false);
   const int escape = likeEscapeByte(escapeString);
   if (comparesBytes(collator)) return likeWithEscape(value, pattern, escapeString);
   const char* p = pattern.data();
   const char* end = p + pattern.length();
   CollationIterator stream = streamOf(value, collator);
   // The piece before the first "%" is anchored at the start, and without any "%" at the end too.
   const char* first = pieceEnd(p, end, escape);
   if (!matchPiece(stream, {p, first, escape}, collator)) return false;
   if (first == end) return !stream.peek();
   p = first;
   for (;;) {
      while (p < end && *p == '%' && static_cast<unsigned char>(*p) != escape) ++p;
      if (p == end) return true;
      const char* next = pieceEnd(p, end, escape);
      const Piece piece{p, next, escape};
      if (next == end) {
         // The last piece ends with the value: tried at every character start.
         for (;;) {
            CollationIterator attempt = stream;
            if (matchPiece(attempt, piece, collator) && !attempt.peek()) return true;
            if (!skipCharacter(stream)) return false;
         }
      }
      // A middle piece at its leftmost place: what follows has the most room there.
      for (;;) {
         CollationIterator attempt = stream;
         if (matchPiece(attempt, piece, collator)) {
            stream = attempt;
            break;
         }
         if (!skipCharacter(stream)) return false;
      }
      p = next;
   }
}

bool StringRuntime::beginsWithWithCollation(RuntimeString value, RuntimeString prefix, const Collator* collator) {
   if (!collator) return beginsWith(value, prefix);
   CollationIterator stream = streamOf(value, collator);
   return matchLiteral(stream, prefix.data(), prefix.data() + prefix.length(), collator) && stream.atCharacterBoundary();
}

bool StringRuntime::endsWithWithCollation(RuntimeString value, RuntimeString suffix, const Collator* collator) {
   if (comparesBytes(collator)) return endsWith(value, suffix);
   CollationIterator counting = streamOf(suffix, collator);
   uint32_t wanted = 0;
   while (counting.next()) ++wanted;
   CollationIterator stream = streamOf(value, collator);
   counting = stream;
   uint32_t have = 0;
   while (counting.next()) ++have;
   if (have < wanted) return false;
   for (uint32_t i = wanted; i < have; ++i) stream.next();
   // The tail begins with a character of its own, not with the rest of one (the second s of a sharp s).
   if (stream.nextContinuesCharacter()) return false;
   return matchLiteral(stream, suffix.data(), suffix.data() + suffix.length(), collator);
}

bool StringRuntime::containsSubstringWithCollation(RuntimeString haystack, RuntimeString needle, const Collator* collator) {
   if (comparesBytes(collator)) return findSubstring(haystack.data(), haystack.length(), needle.data(), needle.length()) != nullptr;
   if (needle.length() == 0) return true;
   CollationIterator stream = streamOf(haystack, collator);
   CollationIterator needleStream = streamOf(needle, collator);
   return findWithCollation(stream, needleStream, 1) != nullptr;
}

}
