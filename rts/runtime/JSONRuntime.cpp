// The check that a text is one JSON value, by the grammar of RFC 8259.
#include "rts/runtime/JSONRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>
#include <vector>

namespace norda {

namespace {

// Checks JSON text in one forward pass and builds no value. The main loop alternates between
// reading a value, which descends through opening brackets to a scalar or an empty container, and
// consuming the commas and closing brackets that follow it. Both halves share the position and the
// stack of open containers. A mismatch in a required part ends the whole check, so no step has to
// restore the position.
class Validator {
   public:
   explicit Validator(std::string_view text) : position(text.data()), end(text.data() + text.size()) {}

   // For [1,{"a":2}] the first readValue() opens '[' and reads 1, the comma leads to a second one
   // that opens '{' and reads the name and 2, and the two closing brackets then empty the stack.
   bool run() {
      for (;;) {
         if (!readValue()) return false;
         // After a value: close containers, or go on with the next element or member.
         for (;;) {
            skipWhiteSpace();
            // Once no container is open the text must be over, so "1 2" fails here.
            if (open.empty()) return position == end;
            if (position == end) return false;
            char c = *position++;
            if (c == ',') {
               // In an object the next name is read here because readValue() expects only the
               // value; this also refuses {"a":1,}.
               if (open.back() == '{' && !readMemberName()) return false;
               break;
            }
            if (c != (open.back() == '{' ? '}' : ']')) return false;
            open.pop_back();
         }
      }
   }

   private:
   void skipWhiteSpace() {
      while (position != end && (*position == ' ' || *position == '\t' || *position == '\n' || *position == '\r')) ++position;
   }
   // Leaves the position alone on a mismatch, which lets callers use it for optional characters
   // too.
   bool take(char c) {
      if (position == end || *position != c) return false;
      ++position;
      return true;
   }
   bool takeWord(std::string_view word) {
      // The length is compared first so that the view cannot reach past the end of the text.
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
         ++position;
         skipWhiteSpace();
         // An empty container is a complete value and is never pushed, so the caller's loop does
         // not wait for its closing bracket.
         if (take(c == '{' ? '}' : ']')) return true;
         open.push_back(c);
         if (c == '{' && !readMemberName()) return false;
      }
   }

   bool readScalar() {
      // Reads a character without a check: readValue() has already made sure that one is left.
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
         // Unsigned, since bytes from 0x80 up would be negative in a signed char and fail the
         // control character test below.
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
      // A leading zero stands alone: of "01" only the 0 is taken, and the caller then refuses the
      // 1 that is left over.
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
   // The containers open around the position: '{' or '['.
   std::vector<char> open;
};

}

void JSONRuntime::validateJSON(std::string_view text) {
   if (Validator(text).run()) return;
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString("norda/rts/runtime/JSONRuntime", "invalid input syntax for type json"));
}

}
