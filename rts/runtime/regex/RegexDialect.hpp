// PostgreSQL's advanced regular expressions (with its flag letters, embedded options and directors) rewritten
// into the syntax of the ICU engine that runs them, so that each construct keeps the meaning PostgreSQL gives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norda::regexdialect {

struct Options {
   bool caseInsensitive = false;
   // "." and negated bracket expressions do not match a newline.
   bool newlineStopsDot = false;
   // "^" and "$" match at the newlines inside the text too.
   bool newlineAnchors = false;
   // White space and "#" comments outside bracket expressions are ignored.
   bool expanded = false;
   // The whole pattern is literal text.
   bool literal = false;
   bool global = false;

   // The key of a compiled expression.
   uint32_t bits() const;
};

// The flag letters of the regular-expression functions: 22023 "invalid regular expression option" for an
// unknown letter, and for "g" unless the function takes it.
Options readFlags(std::string_view flags, bool globalAllowed);

// The ICU pattern of a PostgreSQL pattern under the options, which embedded options at its start may change.
// Without case the pattern itself holds the case forms of its characters, to be compiled without ICU's flag.
// Raises 2201B "invalid regular expression: ..." for what PostgreSQL rejects.
std::string translate(std::string_view pattern, Options& options);

// A SIMILAR TO pattern as an advanced regular expression that must match the whole text; with separators
// (the escape character and a double quote, twice), the part between them is the only capturing group.
// The escape is empty (none) or one character, else 22025.
std::string translateSimilar(std::string_view pattern, std::string_view escape, bool forSubstring);

// Raises 2201B with PostgreSQL's text for the problem.
[[noreturn]] void throwInvalid(const char* problem);

}
