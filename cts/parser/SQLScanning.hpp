// Scanning rules that the SQL lexer and its token-text decoder share: character classes, comments,
// the separator between the segments of a continued string, and the closing of quoted texts.
#pragma once


namespace norda::sqlscan {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline unsigned hexValue(char c) {
   return isDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// After "--": the end of the comment, past its first line break or at the text end.
inline const char* skipLineComment(const char* p, const char* end) {
   while (p < end) {
      char c = *p++;
      if (c == '\n' || c == '\r') break;
   }
   return p;
}

// After "/*": the position after the first "*/", or null when the comment does not end. Comments do
// not nest.
inline const char* findBlockCommentEnd(const char* p, const char* end) {
   for (; end - p >= 2; ++p)
      if (p[0] == '*' && p[1] == '/') return p + 2;
   return nullptr;
}

// After the closing quote of a string segment: the opening quote of the next segment when only blanks
// and comments lie between with at least one line break or comment among them; else null.
inline const char* findContinuationQuote(const char* p, const char* end) {
   bool separated = false;
   while (p < end) {
      char c = *p;
      if (c == ' ' || c == '\t' || c == '\f') {
         ++p;
      } else if (c == '\n' || c == '\r') {
         separated = true;
         ++p;
      } else if (c == '-' && end - p >= 2 && p[1] == '-') {
         separated = true;
         p = skipLineComment(p + 2, end);
      } else if (c == '/' && end - p >= 2 && p[1] == '*') {
         p = findBlockCommentEnd(p + 2, end);
         if (!p) return nullptr;
         separated = true;
      } else {
         break;
      }
   }
   return separated && p < end && *p == '\'' ? p : nullptr;
}

// After the opening quote of a single-quoted string: the position after its last closing quote, taking
// doubled quotes and continuation segments in, or null when the text ends inside it. With
// backslashEscapes a backslash keeps the byte after it inside the string.
inline const char* findStringEnd(const char* p, const char* end, bool backslashEscapes) {
   while (p < end) {
      char c = *p++;
      if (backslashEscapes && c == '\\') {
         if (p == end) return nullptr;
         ++p;
      } else if (c == '\'') {
         if (p < end && *p == '\'') {
            ++p;
         } else if (const char* next = findContinuationQuote(p, end)) {
            p = next + 1;
         } else {
            return p;
         }
      }
   }
   return nullptr;
}

// After the opening quote of a quoted identifier: the position after its closing quote (doubled
// quotes stay inside), or null when the text ends inside it.
inline const char* findIdentifierEnd(const char* p, const char* end) {
   while (p < end) {
      if (*p++ != '"') continue;
      if (p < end && *p == '"')
         ++p;
      else
         return p;
   }
   return nullptr;
}

inline bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// After a Unicode string or identifier: the end of a following UESCAPE 'c' clause (any case, blanks
// around the word optional, c any byte but a quote), or null when none follows.
inline const char* findUescapeClauseEnd(const char* p, const char* end) {
   while (p < end && isAsciiSpace(*p)) ++p;
   static constexpr char word[] = "uescape";
   if (end - p < 7) return nullptr;
   for (int i = 0; i < 7; ++i)
      if ((p[i] | 0x20) != word[i]) return nullptr;
   p += 7;
   while (p < end && isAsciiSpace(*p)) ++p;
   if (end - p < 3 || p[0] != '\'' || p[1] == '\'' || p[2] != '\'') return nullptr;
   return p + 3;
}

}
