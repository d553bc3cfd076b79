// The parser of sprintf patterns.
#include "cts/script/SprintfPattern.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/script/SprintfFlags.hpp"

namespace norda::script {

namespace {

// Splits a sprintf pattern into a sequence of directives, in which literal stretches and value
// references stand in output order. The scan collects plain characters in a pending text, and a
// directive flushes that text before it adds itself, which keeps the order. A "%" that starts no
// directive falls back into the pending text, whereas a reference to a value that does not exist
// and an oversized width or precision are refused with 42601.
constexpr const char* modulePath = "norda/cts/script/NordaScriptLanguage";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void refuse(const char* message) { throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message)); }

// The number of the digit run at position i, which moves past it; runs too long to matter saturate.
uint64_t readNumber(std::string_view text, size_t& i) {
   uint64_t number = 0;
   // Growth stops once the number exceeds 32 bits, so it cannot overflow the 64-bit type, yet it
   // stays too large for any value position. The digits are still consumed to the end.
   for (; i < text.size() && isDigit(text[i]); ++i) number = number > 0xFFFFFFFFu ? number : number * 10 + static_cast<uint64_t>(text[i] - '0');
   return number;
}

// Good for one run, which moves the result out. The pattern is only viewed and must stay alive
// until then; the literals are copies.
class Parser {
   public:
   Parser(std::string_view pattern, uint32_t valueCount) : pattern(pattern), valueCount(valueCount) {}

   // For "a%%b%d" with one value, the pending text grows to "a%b", and "%d" then flushes it,
   // giving a literal directive followed by one for value index 0.
   SprintfPattern run() {
      size_t i = 0;
      while (i < pattern.size()) {
         // A "%" as the last character has nothing after it to form a directive and is literal.
         if (pattern[i] != '%' || i + 1 == pattern.size()) {
            pending += pattern[i++];
         } else if (pattern[i + 1] == '%') {
            // A doubled percent sign is one.
            pending += '%';
            i += 2;
         } else {
            i = directive(i);
         }
      }
      // Text after the last directive is still pending here.
      flush();
      return std::move(result);
   }

   private:
   // Parses the directive whose "%" is at start; answers where the scan goes on.
   size_t directive(size_t start) {
      size_t i = start + 1;
      SprintfDirective found;
      uint64_t position;
      const size_t digits = i;
      uint64_t number = readNumber(pattern, i);
      if (i > digits && i < pattern.size() && pattern[i] == '%') {
         // "%n%": the value at n; the sequential counter stays.
         emit(number, found);
         return i + 1;
      }
      if (i > digits && i < pattern.size() && pattern[i] == '$') {
         position = number;
         ++i;
      } else {
         // The digits were no position, so they are read again as flags and width: in "%05d" the 0
         // becomes the zero-pad flag and the 5 the width.
         i = digits;
         position = counter + 1;
      }
      // An explicit position also moves the counter: in "%3$d %d" the second directive reads value
      // 4.
      counter = position;
      for (; i < pattern.size(); ++i) {
         const char c = pattern[i];
         if (c == ' ')
            found.flags = (found.flags | SprintfShowSpace) & ~SprintfShowPlus;
         else if (c == '+')
            found.flags = (found.flags | SprintfShowPlus) & ~SprintfShowSpace;
         else if (c == '-')
            found.flags = (found.flags | SprintfAlignLeft) & ~SprintfAlignCenter;
         else if (c == '=')
            found.flags = (found.flags | SprintfAlignCenter) & ~SprintfAlignLeft;
         else if (c == '_')
            found.flags &= ~(SprintfAlignLeft | SprintfAlignCenter);
         else if (c == '0') {
            // After "-" a 0 has no effect, so "%-05d" stays left-aligned with width 5.
            if (!(found.flags & SprintfAlignLeft) || (found.flags & SprintfAlignCenter))
               found.flags = (found.flags | SprintfZeroPad) & ~(SprintfAlignLeft | SprintfAlignCenter);
         } else
            break;
      }
      if (i < pattern.size() && isDigit(pattern[i])) {
         found.width = limited(readNumber(pattern, i));
         found.flags |= SprintfHasWidth;
      }
      // A dot counts only with a digit after it. In "%5.d" the scan stops at the dot, which is no
      // conversion, and the "%" becomes literal.
      if (i + 1 < pattern.size() && pattern[i] == '.' && isDigit(pattern[i + 1])) {
         ++i;
         found.precision = limited(readNumber(pattern, i));
         found.flags |= SprintfHasPrecision;
      }
      if (i == pattern.size() || !convert(pattern[i], found)) {
         // Not a directive: its "%" is literal text ("%%" at this point gives one).
         pending += '%';
         return i < pattern.size() && pattern[i] == '%' ? i + 1 : start + 1;
      }
      emit(position, found);
      return i + 1;
   }

   // Applies the conversion character; false for none.
   static bool convert(char c, SprintfDirective& found) {
      uint32_t& flags = found.flags;
      switch (c) {
         case 'd':
         case 'i':
         case 'u': flags &= ~(SprintfHex | SprintfOctal); return true;
         case 'o': flags = SprintfOctal; return true;
         case 'x':
         case 'p': flags = SprintfHex; return true;
         case 'X': flags = SprintfHex | SprintfUppercase; return true;
         case 'e': flags = (flags | SprintfScientific) & ~SprintfFixed; return true;
         case 'E': flags = (flags | SprintfScientific | SprintfUppercase) & ~SprintfFixed; return true;
         case 'f': flags = (flags | SprintfFixed) & ~SprintfScientific; return true;
         case 'g': flags &= ~(SprintfScientific | SprintfFixed); return true;
         case 'G': flags = (flags | SprintfUppercase) & ~(SprintfScientific | SprintfFixed); return true;
         case 's':
         case 'S': flags |= SprintfAsText; return true;
         case 'c':
         case 'C':
            // A precision of 1 replaces whatever the pattern gave, so "%.5c" also ends up with 1.
            flags |= SprintfAsText | SprintfHasPrecision;
            found.precision = 1;
            return true;
         default: return false;
      }
   }

   static uint32_t limited(uint64_t number) {
      if (number > sprintfFieldLimit) refuse("sprintf widths and precisions cannot exceed 65535");
      return static_cast<uint32_t>(number);
   }

   void emit(uint64_t position, SprintfDirective found) {
      flush();
      // Positions count from 1, so "%0$d" is refused, as is any position beyond the values; the
      // stored index is therefore below valueCount.
      if (position == 0 || position > valueCount) refuse("referenced argument does not exist in sprintf");
      found.index = static_cast<uint32_t>(position - 1);
      result.directives.push_back(found);
   }

   void flush() {
      if (pending.empty()) return;
      // The index is taken before the push, so it is the place the text gets in the literals.
      result.directives.push_back({static_cast<uint32_t>(result.literals.size()), 0, 0, SprintfLiteral});
      result.literals.push_back(std::move(pending));
      // A moved-from string has unspecified contents, so it is cleared before the next text is
      // collected.
      pending.clear();
   }

   std::string_view pattern;
   uint32_t valueCount;
   SprintfPattern result;
   std::string pending;
   uint64_t counter = 0;
};

}

SprintfPattern parseSprintfPattern(std::string_view pattern, uint32_t valueCount) { return Parser(pattern, valueCount).run(); }

}
