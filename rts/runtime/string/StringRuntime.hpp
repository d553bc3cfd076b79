// The run-time string functions that generated code and constant folding call: input, output,
// comparison and hashing of strings, pattern matching, case mapping, slicing and building.
#pragma once

#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueInput.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <string>
#include <string_view>

namespace norda {

struct Collator;
class CollationIterator;
class RuntimeRegEx;
enum class StringLifetime : uint32_t;

// The arguments of regexp_replace, regexp_count, regexp_instr and regexp_substr after the value, in one block that
// generated code fills in its frame; each function reads the members it takes.
struct RegexArguments {
   RuntimeString pattern;
   RuntimeString flags;
   RuntimeString replacement;
   int32_t start;
   int32_t n;
   int32_t endOption;
   int32_t subexpression;
   // regexp_replace: whether n was given; without it the flag "g" chooses between the first and every match.
   int32_t countGiven;
};
static_assert(sizeof(RegexArguments) == 72);

// An order of two strings as compact storage keeps them, whose long strings hold the offset of their bytes in their
// tuple instead of their address: the tuples and the collator (null: the bytes), in one block that generated code
// fills in its frame.
struct StoredStringOrder {
   const char* leftTuple;
   const char* rightTuple;
   const Collator* collator;
};
static_assert(sizeof(StoredStringOrder) == 24);

class StringRuntime {
   public:
   // A parsed collation name (rts/runtime/string/CollationDescription.hpp).
   struct CollationDescription;
   // Fills the description from a collation name; never fails: what it does not recognise stays in the base.
   static void analyzeCollateName(std::string_view name, CollationDescription& description);
   // Resolves a collation name: null for the byte order ("", "C", "POSIX", "binary"), else the cached collator
   // of the locale at the strength the suffixes and the session's canonical equivalence choose. False for an
   // unknown name, collator unchanged.
   static bool checkCollation(std::string_view name, const Collator*& collator);
   // The same; an unknown name raises 42704.
   static const Collator* getCollationInfo(std::string_view name);
   // Whether the name resolves to a collator under which byte-different strings can be equal.
   static bool doesCollationAffectEq(std::string_view name);
   // The collator of the same locale and accent sensitivity that ignores case, for ILIKE under a collation;
   // null without collator or at the byte-wise strength, where ILIKE folds case character by character.
   static const Collator* caseInsensitiveCollation(const Collator* collator);

   // The string's bytes; the value is a pointer to its RuntimeString view. Serves text and the
   // PostgreSQL binary form alike. A character(n) value is padded with blanks to n characters.
   static void outputString(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Text input of the string types, a view over the input (temporary when long): character(n)
   // drops its trailing blanks; more than n characters for character(n) or character varying(n)
   // raise 22P02 "string too large for target string type". UTF-8 was checked by the caller.
   static RuntimeString inputString(StringAllocator* allocator, const Type& type, RuntimeString text);
   static RuntimeString inputStringRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // The engine's binary form of a string, its bytes: as the text input once they are valid UTF-8 (22021).
   static RuntimeString inputBinaryString(StringAllocator* allocator, const Type& type, RuntimeString input);
   static RuntimeString inputBinaryStringRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // character(1): the first character's code point of valid UTF-8 (else 22021); a blank and the
   // empty input give 0.
   static uint32_t inputChar1(StringAllocator* allocator, const Type& type, RuntimeString text);
   static uint32_t inputChar1Raw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // The PostgreSQL binary form of character(1) is its text.
   static data128_t inputPGBinaryChar1(StringAllocator& allocator, const Type& type, RuntimeString input);
   // The engine's binary form: 4 bytes, the little-endian code point (22P03 otherwise).
   static uint32_t inputBinaryChar1Raw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   static uint32_t inputBinaryChar1(StringAllocator* allocator, const Type& type, RuntimeString input);
   static bool isValidUTF32Char(const char* bytes, uint32_t length);
   // The character's UTF-8 bytes, one blank for 0; the value is the code point.
   static void outputChar1(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Its binary form: the code point's four little-endian bytes, 0 for the empty value.
   static void outputBinaryChar1(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // Pattern matching. LIKE cuts the pattern at its "%" bytes and searches each middle piece at its
   // leftmost occurrence, anchoring the last at the end: linear, never backtracking. "_" matches
   // one UTF-8 character. With an escape string (empty or one character; else 22025) the character after
   // the escape is literal; a rewritten segment of more than 1024 bytes (code points for the
   // case-insensitive form) raises 54001.
   static bool like(RuntimeString value, RuntimeString pattern);
   static bool likeWithEscape(RuntimeString value, RuntimeString pattern, RuntimeString escape);
   // Characters compare by their simple lower-case mappings.
   static bool likeInsensitive(RuntimeString value, RuntimeString pattern, RuntimeString escape);
   // The escape byte in force, or -1 for none; two bytes or more are refused (22025) before any matching.
   // An escape of "%" or "_" is no wildcard: it makes the byte after it literal, as any escape does.
   static int likeEscapeByte(RuntimeString escape);
   // An escape of one character of several bytes, for the matchers that take an escape byte: the pattern is
   // rewritten into storage with the backslash as its escape (its own backslashes doubled), so that it matches
   // what it matched with that character; an escape of two characters or more is refused (22025). Escapes of
   // at most one byte stay as they are. endingEscapeIsLiteral: whether the matcher takes an escape byte that ends
   // the pattern after a "%" as itself (else it drops it).
   static void toByteEscape(RuntimeString& pattern, RuntimeString& escape, std::string& storage, bool endingEscapeIsLiteral);
   // LIKE under a collator: literal runs of the pattern match the value's collation elements, "_" takes one
   // character with its combining marks, and "%" and the matched pieces end only where a character does. The
   // byte-wise LIKE without collator or at the byte-wise strength.
   static bool likeWithCollation(RuntimeString value, RuntimeString pattern, RuntimeString escape, const Collator* collator);
   static bool beginsWith(RuntimeString value, RuntimeString prefix);
   static bool endsWith(RuntimeString value, RuntimeString suffix);
   static bool containsSubstring(RuntimeString value, RuntimeString needle);
   // Whether the needles occur in the value in list order without overlapping. list[0] holds the
   // count in bits 0-30, then per needle its byte offset into needles and its byte length.
   static bool containsSubstrings(RuntimeString value, RuntimeString needles, const uint32_t* list);
   // Many contains tests of one value in one scan, through the automaton the code generator built of
   // their terms (cts/codegen/typelogic/ContainsAutomaton.hpp). containsAny: whether some term holds (the
   // automaton of the any-match form); caseContainsAny: the smallest number of a term that holds,
   // 0xFFFFFFFF for none (the automaton that counts every term). Under a collator below the byte-wise
   // strength the value is scanned as collation elements, as the automaton was built; the counters above
   // 1024 words come from the allocator and go back to it.
   static bool containsAny(StringAllocator& allocator, RuntimeString value, const uint32_t* automaton, const Collator* collator);
   static uint32_t caseContainsAny(StringAllocator& allocator, RuntimeString value, const uint32_t* automaton, const Collator* collator);
   // Sets bit t of matched (word t / 32) for every term t that holds, leaving the other bits as they are; with
   // stopAtFirst it returns once term 0 holds.
   static void containsAnyMatchAll(StringAllocator& allocator, RuntimeString value, const uint32_t* automaton, const Collator* collator,
                                   uint32_t* matched, bool stopAtFirst);
   // The first occurrence of the needle in the bytes, or null; data itself for an empty needle.
   static const char* findSubstring(const char* data, uint32_t length, const char* needle, uint32_t needleLength);
   // The position just after the leftmost occurrence in [position, end) of a LIKE piece in which
   // "_" matches one character; firstWildcard is the piece's first "_" or null.
   static const char* findLikeSegment(const char* position, const char* end, const char* segment, const char* segmentEnd,
                                      const char* firstWildcard);

   // PostgreSQL's advanced regular expressions (2201B for a pattern it rejects; 22023 for an unknown flag letter,
   // for "g" where it does not apply and for positions and counts out of range). regexpLike: whether the pattern
   // matches anywhere in the value (the ~ operators and regexp_like).
   static bool regexpLike(RuntimeString value, RuntimeString pattern, RuntimeString flags);
   // A SIMILAR TO pattern as a regular expression that matches whole values; for SUBSTRING its only group is the
   // part between the separators (the whole value without them). An empty escape means none, a longer one 22025.
   static RuntimeString similarToRegexp(StringAllocator& allocator, RuntimeString pattern, RuntimeString escape, bool forSubstring,
                                        bool temporary);
   // SUBSTRING by a pattern: the part of the first match that the first parenthesised part matched (the whole match
   // without one), the null marker without a match or when that part took no part in it.
   static RuntimeString substringRegexp(RuntimeString value, RuntimeString pattern);
   // regexp_replace from the start character: the n-th match (0: every one; without a count every one with the flag
   // "g", else the first) replaced; \1 to \9 in the replacement stand for groups, \& for the match. The value itself without a
   // match; a new string for the query otherwise.
   static RuntimeString regexpReplace(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments);
   static int32_t regexpCount(RuntimeString value, const RegexArguments* arguments);
   // The character position of the n-th match (or of its group subexpression), of its end with endOption 1; 0 for none.
   static int32_t regexpInstr(RuntimeString value, const RegexArguments* arguments);
   static RuntimeString regexpSubstr(RuntimeString value, const RegexArguments* arguments);
   // regexp_matches by the pattern and flags of the block: the first match, or every match with the flag "g", each
   // as the text array of its groups (the whole match without groups), handed back through matches as an array of
   // count values in the query's memory; the count is 0 and matches null without a match.
   static uint32_t regexpMatches(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments, const RuntimeString** matches);
   // The korvane functions in the RE2 dialect. kvRegexpMatch: whether the pattern matches anywhere (never for an
   // empty one). kvRegexpExtractNth: group n (0 the whole match) of the first match, the null marker for none, a
   // negative n, an empty pattern or value. kvRegexpReplace: the first or, with the flag g, every match replaced
   // (flag i: case-insensitive; 22023 for another letter); the value itself when nothing matches.
   static bool kvRegexpMatch(RuntimeString value, RuntimeString pattern, StringAllocator& allocator);
   static RuntimeString kvRegexpExtractNth(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments);
   static RuntimeString kvRegexpReplace(StringAllocator& allocator, RuntimeString value, const RegexArguments* arguments);
   // Over an expression object of generated code: the group of the first match (0 the whole match), NULL for a
   // negative group, an empty subject, an empty pattern or expression, no match or no such group. The first form
   // keeps the pattern compiled in the object and compiles it again when it changes.
   static RuntimeString regexpExtractNth(RuntimeString subject, RuntimeString pattern, RuntimeRegEx& regex, int32_t group, bool temporary);
   static RuntimeString regexpExtractNthCompiled(RuntimeString subject, const RuntimeRegEx& regex, int32_t group, bool temporary);
   // SIMILAR TO: the pattern translated into a regular expression kept compiled in the object (22025 for an escape
   // of more than one byte), matching the whole value; the Compiled form over an object compiled beforehand.
   static bool similarTo(RuntimeString value, RuntimeString pattern, RuntimeString escape, RuntimeRegEx& regex);
   static bool similarToCompiled(RuntimeString value, const RuntimeRegEx& regex);
   // Whether the expression matches somewhere in the value; with ICU allowed an empty pattern matches nothing.
   static bool regExFind(RuntimeString value, RuntimeString pattern, RuntimeRegEx& regex, bool caseInsensitive, bool icuAllowed);
   static bool regExFindCompiled(RuntimeString value, const RuntimeRegEx& regex);
   // The view of the first match's first group (or of the whole match without groups); empty for no match.
   static RuntimeString substringRegexpCompiled(RuntimeString value, const RuntimeRegEx& regex);
   // The subject with the first or every match replaced, in the syntax of the engine that compiled the expression;
   // the subject itself when nothing matches (or, where ICU may have compiled it, when it is empty).
   static RuntimeString regexpReplaceCompiled(RuntimeString subject, const RuntimeRegEx& regex, RuntimeString replacement, bool global,
                                              bool icuAllowed, bool temporary);

   // Characters. Counts treat a stray continuation byte as one character and a sequence cut off by
   // the end as one; 22003 for 2^31 characters or more.
   static int32_t characterLength(RuntimeString value);
   // The byte offset after count characters, or length when the bytes end first.
   static uint32_t skipCharacters(const char* data, uint32_t length, uint32_t count);
   // The 1-based character position of the occurrence-th non-overlapping occurrence of the needle
   // at or after the start character (negative occurrences count from the end), 0 for none;
   // occurrence 0 gives 1; a start below 1 raises 22023.
   static uint32_t position(RuntimeString value, RuntimeString needle, int32_t start, int32_t occurrence);
   // As position, the occurrence's offset counted in bytes.
   static uint32_t positionBytes(RuntimeString value, RuntimeString needle, int32_t start, int32_t occurrence);
   // As position for a character(1) needle (0 is the empty needle).
   static uint32_t positionChar(RuntimeString value, uint32_t codePoint, int32_t start, int32_t occurrence);
   // As position, the needle's collation elements found at whole characters of the value's; position itself
   // without collator or at the byte-wise strength. A needle of only ignorable characters gives the start.
   static uint32_t positionWithCollation(RuntimeString value, RuntimeString needle, int32_t start, int32_t occurrence,
                                         const Collator* collator);
   // Searches of the needle's element stream in the haystack's, from where each stands, without overlaps, an
   // occurrence ending where a character does. findWithCollation: where the n-th occurrence (n >= 1) starts,
   // the haystack left right after it; for a needle without elements the haystack's position when n is 1;
   // null when there is none. countWithCollation: how many occurrences follow (1 for a needle without
   // elements). Both advance the streams.
   static const char* findWithCollation(CollationIterator& haystack, CollationIterator& needle, uint32_t n);
   static uint32_t countWithCollation(CollationIterator& haystack, CollationIterator& needle);
   // SQL SUBSTRING by characters, as a view; characters before position 1 use up the length; a
   // negative length raises 22011.
   static RuntimeString substringUtf8(RuntimeString value, int32_t start, int32_t length);
   // OVERLAY: length characters from start (below 1: 1) replaced by the replacement.
   static RuntimeString overlay(StringAllocator& allocator, RuntimeString value, RuntimeString replacement, int32_t start, int32_t length,
                                bool temporary);
   // The UTF-8 byte count of the code point; 22021 for 0.
   static uint32_t octetLengthChar(uint32_t codePoint);
   // The first (last) count characters; a negative count drops that many from the end (start).
   static RuntimeString left(RuntimeString value, int32_t count);
   static RuntimeString right(RuntimeString value, int32_t count);
   // The value without the characters of the set at both ends, the start or the end.
   static RuntimeString trimBoth(RuntimeString value, RuntimeString characters);
   static RuntimeString trimLeading(RuntimeString value, RuntimeString characters);
   static RuntimeString trimTrailing(RuntimeString value, RuntimeString characters);
   // The byte length without an incomplete final sequence (and, for trimTruncatedString, without
   // the trailing blanks before it): for text cut at an arbitrary byte.
   static uint32_t fixTruncatedString(RuntimeString value);
   static uint32_t trimTruncatedString(RuntimeString value);
   // The n-th field (from 1) of the value split at the delimiter; n below 1 raises 22023.
   static RuntimeString splitPart(RuntimeString value, RuntimeString delimiter, int32_t n, const Collator* collation);
   // As splitPart, negative n counting from the end and the NULL marker instead of an error.
   static RuntimeString kvSplitPart(RuntimeString value, RuntimeString delimiter, int32_t n, const Collator* collation);

   // Case mapping: simple (one code point for one) and full (special casing, language of the
   // collation). Every allocating function measures first and allocates once; the final flag
   // selects the lifetime (true Temporary, false Query); 2^31 bytes or more raise 54S01.
   static RuntimeString toUpper(StringAllocator& allocator, RuntimeString value, bool temporary);
   static RuntimeString toLower(StringAllocator& allocator, RuntimeString value, bool temporary);
   static RuntimeString toUpperFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation);
   static RuntimeString toLowerFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation);
   // initcap with the full case mappings: a word's first character in title form may become several.
   static RuntimeString initCapFull(StringAllocator& allocator, RuntimeString value, bool temporary, const Collator* collation);
   static uint32_t toUpperChar(uint32_t codePoint);
   static uint32_t toLowerChar(uint32_t codePoint);
   // The first letter of every word upper case, the others lower; a word starts after any
   // character that is neither an ASCII digit nor Alphabetic.
   static RuntimeString initCap(StringAllocator& allocator, RuntimeString value, bool temporary);
   static RuntimeString reverse(StringAllocator& allocator, RuntimeString value, bool temporary);
   // The first character's code point; 0 for the empty string.
   static uint32_t ascii(RuntimeString value);
   // The one-character string of the code point; 22021 for 0, surrogates and beyond U+10FFFF.
   static RuntimeString chr(int32_t codePoint);
   // As chr, with isNull set instead of an error.
   static RuntimeString chrMask(int32_t codePoint, bool& isNull);
   // The UTF-8 string of a character(1) value; 0 gives the empty string.
   static RuntimeString castCharString(uint32_t codePoint);
   // Lower-case hexadecimal digits without leading zeros.
   static RuntimeString hex(StringAllocator& allocator, uint64_t value, bool temporary);
   // The code point at a 0-based character position, for subscripts of strings: a blank past the last
   // character while the position is below the padded length (a character(n) value's n), else 0; 0 for a
   // negative position, and a blank for a sequence cut off by the end.
   static uint32_t accessStringUtf8(RuntimeString value, int32_t position, uint32_t paddedLength);

   // Building. repeat refuses results above 16 MiB (54S01).
   static RuntimeString repeat(StringAllocator& allocator, RuntimeString value, int32_t count, bool temporary);
   static RuntimeString concat(StringAllocator& allocator, uint32_t count, const RuntimeString* values, bool temporary);
   static RuntimeString concatWS(StringAllocator& allocator, RuntimeString separator, uint32_t count, const RuntimeString* values, bool temporary);
   // Padded with the fill on the left (right) to length characters, or cut to them.
   static RuntimeString lPad(StringAllocator& allocator, RuntimeString value, int32_t length, RuntimeString fill, bool temporary);
   static RuntimeString rPad(StringAllocator& allocator, RuntimeString value, int32_t length, RuntimeString fill, bool temporary);
   // count spaces; the NULL marker for a negative count.
   static RuntimeString space(StringAllocator& allocator, int32_t count, bool temporary);
   static RuntimeString quoteLiteral(StringAllocator& allocator, RuntimeString value, bool temporary);
   // current_setting(name [, missing_ok]): a session parameter as SHOW shows it, or with the prefix "global." a
   // global setting's display text (42501 for one that holds a secret); for a name that is neither, 42602, or
   // the null marker when missingOk.
   static RuntimeString currentSetting(StringAllocator& allocator, RuntimeString name, bool missingOk, bool temporary);
   // set_config(name, value, false): SET of the session parameter, giving its new text; 0A000 for is-local.
   // resetSetting is the same with RESET, for a NULL value.
   static RuntimeString setSetting(StringAllocator& allocator, RuntimeString name, RuntimeString value, bool isLocal, bool temporary);
   static RuntimeString resetSetting(StringAllocator& allocator, RuntimeString name, bool isLocal, bool temporary);
   static RuntimeString quoteIdent(StringAllocator& allocator, RuntimeString value, bool temporary);
   // Every non-overlapping occurrence of from replaced by to.
   static RuntimeString replace(StringAllocator& allocator, RuntimeString value, RuntimeString from, RuntimeString to, bool temporary,
                                const Collator* collation);

   // A seeded hash consistent with equality under the collation: byte-wise without collator or
   // at the byte-wise strength, else over the collation elements equality compares.
   static uint64_t hashStringWithCollation(RuntimeString text, uint64_t seed, const Collator* collator);
   // The hash of hashStringWithCollation for a collator of strength 0 or 1, and of strength 2 or 3.
   static uint64_t hashStringWithCaseInsensitiveCollation(RuntimeString text, uint64_t seed, const Collator* collator);
   static uint64_t hashStringWithCaseSensitiveCollation(RuntimeString text, uint64_t seed, const Collator* collator);
   // The byte length of the prefix of at most maxCharacters UTF-8 characters (all bytes when
   // maxCharacters is 0 or not smaller than the length), less trailing blanks when trimBlanks is set.
   static unsigned limitRawString(const char* bytes, unsigned length, unsigned maxCharacters, bool trimBlanks);
   // The same rule on a run-time string, as a view of the kept prefix.
   static RuntimeString limitString(RuntimeString text, unsigned maxCharacters, bool trimBlanks);
   // The string without trailing blanks.
   static RuntimeString trimString(RuntimeString text);
   // The text as a column of maxCharacters characters stores it: limitString's view, where the characters
   // beyond the limit may only be blanks; others raise 22001, naming character(n) with trimBlanks set and
   // character varying(n) without.
   static RuntimeString assignString(RuntimeString text, unsigned maxCharacters, bool trimBlanks);
   // Whether the needle occurs in the haystack (an empty needle always does): byte-wise without collator or at
   // the byte-wise strength, else the needle's elements at whole characters of the haystack's. Equality:
   // byte-wise alike, else the element streams under the collator's mask.
   static bool containsSubstringWithCollation(RuntimeString haystack, RuntimeString needle, const Collator* collator);
   static bool eqStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator);
   // Equality of the element streams under a collator below the byte-wise strength.
   static bool eqStringWithCollationSlowPath(RuntimeString left, RuntimeString right, const Collator* collator);
   // -1, 0 or 1: the bytes' order without collator; else level by level, the bytes last at the byte-wise strength.
   static int cmpStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator);
   // The byte order and byte equality of two strings, without a collator.
   static int cmpString(RuntimeString left, RuntimeString right);
   static bool eqString(RuntimeString left, RuntimeString right);
   // The byte order of a string and a character(1) value: the empty string equals 0 and sorts first; otherwise its
   // first character decides (a sequence cut off by the end reads as a blank), then whether more follows.
   static int cmpStringChar1(RuntimeString left, uint32_t right);
   // The same of two strings as compact storage keeps them, resolved against the tuples of the block.
   static int cmpStoredStrings(RuntimeString left, RuntimeString right, const StoredStringOrder* order);
   // The JIS order of two texts equal at every level of the collator: at the first pair of primary elements
   // whose characters differ in being hiragana, the text with hiragana sorts first; 0 when none does.
   static int compareJisTail(const Collator& collator, const char* leftBegin, const char* leftEnd, const char* rightBegin, const char* rightEnd);
   // Whether the value begins or ends with the pattern under the collation: the element streams, the value's
   // match ending where a character does for the prefix; byte-wise without collator (and for the suffix at the
   // byte-wise strength).
   static bool beginsWithWithCollation(RuntimeString value, RuntimeString pattern, const Collator* collator);
   static bool endsWithWithCollation(RuntimeString value, RuntimeString pattern, const Collator* collator);
   // A string against a character(1) value (its 32-bit code), the string without its trailing blanks, and two
   // character(1) values.
   static int cmpStringChar1WithCollation(RuntimeString left, uint32_t right, const Collator* collator);
   static int cmpChar1WithCollation(uint32_t left, uint32_t right, const Collator* collator);
   // Writes the UTF-8 form of the code point (1 to 4 bytes up to U+10FFFF, the long forms of 5 and 6
   // bytes above) and returns its length, or 0 when the output has no room for it. Code point 0 and
   // values beyond 31 bits have no form and raise 22021.
   static unsigned charToUtf8(char* output, char* outputEnd, uint32_t codePoint);
   // Returns when the bytes are well-formed UTF-8 without NUL bytes; otherwise raises 22021 naming
   // the first sequence that is not.
   static void validateUtf8String(std::string_view text);
   // The same for a field of a scanned file: 22021 names the file, the line and the field's bytes.
   static void validateUtf8RawInFileLine(const char* bytes, unsigned length, const char* fileName, unsigned long long line);
   // The same checks of a string's bytes and of bytes and their length, for generated code.
   static void validateUtf8(RuntimeString text);
   static void validateUtf8Raw(const char* bytes, uint32_t length);
   // The length bytes at data when they are valid UTF-8 without NUL bytes; otherwise a copy in the
   // allocator's query memory in which every byte that begins no valid sequence became U+FFFD, its
   // length written back. A set flag is cleared atomically by the first repair, which is logged
   // ("correct-invalid-utf8", a warning), so that a flag yields one record at most.
   [[gnu::visibility("default")]] static const char* correctUtf8(StringAllocator& allocator, const char* data, uint32_t& length, bool* logFlag);
   // correctUtf8 of a string's bytes: the string itself when they are valid, else the string of the repaired
   // bytes (in query memory, so not temporary).
   static RuntimeString correctUtf8RuntimeString(StringAllocator& allocator, RuntimeString text, bool* logFlag);
   // The string in Unicode Normalization Form C after validateUtf8's checks, so that equal text is kept in equal
   // bytes: the string itself when it holds no code point from U+0300 on or passes the NFC quick check, else
   // its NFC form, reserved with the lifetime temporary selects (54S01 from 2^31 bytes on).
   static RuntimeString validateAndNormalizeUtf8(StringAllocator& allocator, RuntimeString text, bool temporary);
   // The same of bytes and their length: the input pointer when nothing changes (a copy of the same length when
   // copy is set), else the NFC form in the allocator's memory with its length written back.
   static const char* validateAndNormalizeUtf8Raw(StringAllocator& allocator, const char* bytes, uint32_t& length, bool copy,
      bool temporary);
   // The same of a standard string, given back itself when nothing changes.
   static std::string validateAndNormalizeUtf8(std::string text);
   // Replaces, in place, every surrogate of the UTF-16 units (machine order) that is not half of a pair by
   // U+FFFD; a leading byte-order mark stays, a reversed one (0xFFFE) raises 22P02 before anything changes.
   static void correctUtf16(char16_t* units, uint32_t count);
   // The bytes as the string, which must be valid UTF-8 (22021).
   static data128_t inputPGBinaryString(StringAllocator& allocator, const Type& type, RuntimeString input);
   // A string whose bytes live in a bump allocator, copied into the allocator's query memory so that
   // it outlives the allocator's reset; any other string, and a NULL one, as it is.
   static RuntimeString preserveTempString(StringAllocator* allocator, RuntimeString text, bool isNull);
   // Every string that is not inline copied into the allocator's query memory, whoever holds its bytes; an
   // inline string, and a NULL one, as it is.
   static RuntimeString preserveString(StringAllocator* allocator, RuntimeString text, bool isNull);
   // A copy of the bytes in the allocator's query memory.
   static const char* preserveStringRaw(StringAllocator* allocator, const char* bytes, uint32_t length);
   // The count of bytes handed out by the calling worker's bump allocator of the allocator's query: generated
   // code reads it before a tuple's values and stores it back after them, giving back what they took.
   static uint32_t* temporaryMemoryUse(StringAllocator* allocator);
   // The string of the length bytes at pointer inside base's bytes, living as long as base's bytes do
   // (temporary when base's are).
   static RuntimeString substr(RuntimeString base, const char* pointer, uint32_t length);
   // The bytes of a caller's buffer as a string without copying them, marked temporary when not
   // inline, since they live only as long as that buffer: the engine binary inputs' results.
   static RuntimeString borrowBytes(const char* bytes, uint32_t length);
   // Copies the string's bytes to the target, which has room for its length; a row written for storage
   // keeps them after its fixed part.
   static void copyBytes(char* target, RuntimeString text);

   // The string of bytes that stay where they are, not copied when long: temporary when the lifetime is, and
   // never for bytes in static memory (buildGlobal).
   static RuntimeString build(const char* bytes, uint32_t length, StringLifetime lifetime);
   static RuntimeString buildGlobal(const char* bytes, uint32_t length);
   // The flat forms of strings in buffers of generated code, which has made room for them. writeBinary: the
   // length as a little-endian 32-bit word, then the bytes; it returns the position after them. readBinary
   // reads that form, a long string pointing into the buffer (temporary, as the buffer is the caller's).
   static unsigned char* writeBinary(unsigned char* out, RuntimeString text);
   static RuntimeString readBinary(unsigned char* in);
   // The bytes alone; the position after them.
   static unsigned char* writeStringBody(unsigned char* out, RuntimeString text);
   // The bytes and a zero byte, the empty string as 0x00 0x01 and NULL as 0x00 0x00, so that the forms of
   // strings without zero bytes order as NULL, the empty string, then the strings; the count written.
   static uint32_t writeString0(unsigned char* out, RuntimeString text);
   static uint32_t writeString0Null(unsigned char* out, RuntimeString text, bool isNull);
};

}
