// The proxies of the run-time string functions (norda::StringRuntime, norda::RuntimeString) that
// generated code calls.
#pragma once

#include "cts/codegen/builder/CollatorProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/RuntimeRegExProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/datetime/ValueText.hpp"

namespace norda::codegen::proxy {

struct StringRuntime {
   using T = norda::StringRuntime;
   // The hash of a string's bytes, or of its collation key under a collator, with a seed.
   NORDA_RUNTIME_FUNCTION_PROXY(ChashStringWithCollation, &T::hashStringWithCollation, ir::FunctionFlags::ReadOnly);
   // The same under a collator of strength 0 or 1, and of strength 2 or 3.
   NORDA_RUNTIME_FUNCTION_PROXY(ChashStringWithCaseInsensitiveCollation, &T::hashStringWithCaseInsensitiveCollation, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(ChashStringWithCaseSensitiveCollation, &T::hashStringWithCaseSensitiveCollation, ir::FunctionFlags::ReadOnly);
   // The order of two strings, negative when the first sorts first, under a collator (null: their bytes).
   NORDA_RUNTIME_FUNCTION_PROXY(CcmpStringWithCollation, &T::cmpStringWithCollation, ir::FunctionFlags::ReadOnly);
   // The byte order and equality of two strings, and the byte order of a string and a character(1) value.
   NORDA_RUNTIME_FUNCTION_PROXY(CcmpString, &T::cmpString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CeqString, &T::eqString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcmpStringChar1, &T::cmpStringChar1, ir::FunctionFlags::ReadOnly);
   // The same of two strings as compact storage keeps them (string, string, the block of their tuples and collator).
   NORDA_RUNTIME_FUNCTION_PROXY(CcmpStoredStrings, &T::cmpStoredStrings, ir::FunctionFlags::ReadOnly);
   // The string copied out of temporary memory into the query's (allocator, string, null flag).
   NORDA_RUNTIME_FUNCTION_PROXY(CpreserveTempString, &T::preserveTempString, 0);
   // Any string that is not inline copied into the query's memory (allocator, string, null flag).
   NORDA_RUNTIME_FUNCTION_PROXY(CpreserveString, &T::preserveString, 0);
   // A copy of bytes in the query's memory (allocator, bytes, length).
   NORDA_RUNTIME_FUNCTION_PROXY(CpreserveStringRaw, &T::preserveStringRaw, 0);
   // The pointer to the count of bytes the calling worker's bump allocator handed out (allocator).
   NORDA_RUNTIME_FUNCTION_PROXY(CtemporaryMemoryUse, &T::temporaryMemoryUse, 0);
   // The string over bytes inside a base string (base, pointer, length).
   NORDA_RUNTIME_FUNCTION_PROXY(Csubstr, &T::substr, ir::FunctionFlags::ReadOnly);
   // Copies the string's bytes to memory with room for its length (target, string).
   NORDA_RUNTIME_FUNCTION_PROXY(CcopyBytes, &T::copyBytes, 0);
   // The bytes to use for possibly invalid UTF-8 (allocator, data, length slot, log flag address).
   NORDA_RUNTIME_FUNCTION_PROXY(CcorrectUtf8, &T::correctUtf8, 0);
   // Raises 22021 naming the file and line unless the bytes are valid UTF-8 (bytes, length, file, line).
   NORDA_RUNTIME_FUNCTION_PROXY(CvalidateUtf8RawInFileLine, &T::validateUtf8RawInFileLine, 0);
   // The same without the file (a string; bytes and length), and the repair of a string's bytes (allocator,
   // string, log flag address).
   NORDA_RUNTIME_FUNCTION_PROXY(CvalidateUtf8, &T::validateUtf8, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CvalidateUtf8Raw, &T::validateUtf8Raw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcorrectUtf8RuntimeString, &T::correctUtf8RuntimeString, 0);
   // The byte length of the first characters of the bytes, without trailing blanks for CHAR(n)
   // (bytes, length, characters, trim blanks).
   NORDA_RUNTIME_FUNCTION_PROXY(ClimitRawString, &T::limitRawString, ir::FunctionFlags::ReadOnly);
   // The view of the first characters of a string, without trailing blanks for CHAR(n) (string, characters, trim blanks).
   NORDA_RUNTIME_FUNCTION_PROXY(ClimitString, &T::limitString, ir::FunctionFlags::ReadOnly);
   // The view of a string without its trailing blanks (string).
   NORDA_RUNTIME_FUNCTION_PROXY(CtrimString, &T::trimString, ir::FunctionFlags::ReadOnly);
   // (text, characters, blanks) -> the stored text; raises 22001 for characters beyond the limit.
   NORDA_RUNTIME_FUNCTION_PROXY(CassignString, &T::assignString, 0);
   // The order of a string and a character(1) value under a collator (string, code point, collator).
   NORDA_RUNTIME_FUNCTION_PROXY(CcmpStringChar1WithCollation, &T::cmpStringChar1WithCollation, ir::FunctionFlags::ReadOnly);
   // The order of two character(1) values, and the equality of two strings, under a collator (null: their bytes);
   // the slow path compares the element streams of a collator below the byte-wise strength.
   NORDA_RUNTIME_FUNCTION_PROXY(CcmpChar1WithCollation, &T::cmpChar1WithCollation, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CeqStringWithCollation, &T::eqStringWithCollation, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CeqStringWithCollationSlowPath, &T::eqStringWithCollationSlowPath, ir::FunctionFlags::ReadOnly);
   // The byte length of text cut at any byte without its incomplete last character (and its trailing blanks).
   NORDA_RUNTIME_FUNCTION_PROXY(CfixTruncatedString, &T::fixTruncatedString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtrimTruncatedString, &T::trimTruncatedString, ir::FunctionFlags::ReadOnly);
   // The code point of a string's first character as character(1) (allocator, type, string).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputChar1, &T::inputChar1, 0);
   // The string of a character(1) value (code point).
   NORDA_RUNTIME_FUNCTION_PROXY(CcastCharString, &T::castCharString, ir::FunctionFlags::ReadOnly);
   // A string subscript's code point (string, position, padded length).
   NORDA_RUNTIME_FUNCTION_PROXY(CaccessStringUtf8, &T::accessStringUtf8, ir::FunctionFlags::ReadOnly);
   // Strings over bytes that stay (bytes, length, lifetime), and the flat forms of strings in buffers of
   // generated code (position, string): they write memory, so they carry no flags.
   NORDA_RUNTIME_FUNCTION_PROXY(Cbuild, &T::build, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbuildGlobal, &T::buildGlobal, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteBinary, &T::writeBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreadBinary, &T::readBinary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteStringBody, &T::writeStringBody, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteString0, &T::writeString0, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteString0Null, &T::writeString0Null, 0);

   // The string functions of SQL. Those that may raise or allocate carry no flags, so that they are neither
   // hoisted above the test that guards them nor merged.
   NORDA_RUNTIME_FUNCTION_PROXY(ClikeWithEscape, &T::likeWithEscape, 0);
   // LIKE under a collator (value, pattern, escape, collator).
   NORDA_RUNTIME_FUNCTION_PROXY(ClikeWithCollation, &T::likeWithCollation, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClikeInsensitive, &T::likeInsensitive, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Clike, &T::like, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginsWith, &T::beginsWith, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CendsWith, &T::endsWith, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcontainsSubstring, &T::containsSubstring, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcontainsSubstrings, &T::containsSubstrings, ir::FunctionFlags::ReadOnly);
   // The containment tests under a collator (value, needle, collator).
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginsWithWithCollation, &T::beginsWithWithCollation, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CendsWithWithCollation, &T::endsWithWithCollation, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcontainsSubstringWithCollation, &T::containsSubstringWithCollation, ir::FunctionFlags::ReadOnly);
   // Many contains tests of one value through the automaton of their terms (allocator, value, automaton, collator).
   NORDA_RUNTIME_FUNCTION_PROXY(CcontainsAny, &T::containsAny, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcaseContainsAny, &T::caseContainsAny, 0);
   // The same marking every term that holds in a bit set (..., the bit set, whether term 0 alone suffices).
   NORDA_RUNTIME_FUNCTION_PROXY(CcontainsAnyMatchAll, &T::containsAnyMatchAll, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcharacterLength, &T::characterLength, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cposition, &T::position, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CpositionBytes, &T::positionBytes, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CpositionChar, &T::positionChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CpositionWithCollation, &T::positionWithCollation, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubstringUtf8, &T::substringUtf8, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Coverlay, &T::overlay, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cleft, &T::left, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cright, &T::right, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtrimBoth, &T::trimBoth, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtrimLeading, &T::trimLeading, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtrimTrailing, &T::trimTrailing, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CsplitPart, &T::splitPart, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvSplitPart, &T::kvSplitPart, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtoUpper, &T::toUpper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtoLower, &T::toLower, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtoUpperChar, &T::toUpperChar, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtoLowerChar, &T::toLowerChar, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinitCap, &T::initCap, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinitCapFull, &T::initCapFull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtoUpperFull, &T::toUpperFull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtoLowerFull, &T::toLowerFull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creverse, &T::reverse, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cascii, &T::ascii, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Crepeat, &T::repeat, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cconcat, &T::concat, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CconcatWS, &T::concatWS, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClPad, &T::lPad, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CrPad, &T::rPad, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CquoteLiteral, &T::quoteLiteral, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CquoteIdent, &T::quoteIdent, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creplace, &T::replace, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cchr, &T::chr, 0);
   // chr with a NULL flag in place of its error; a code point's UTF-8 byte count and its bytes written out.
   NORDA_RUNTIME_FUNCTION_PROXY(CchrMask, &T::chrMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoctetLengthChar, &T::octetLengthChar, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcharToUtf8, &T::charToUtf8, 0);
   // The inputs of characters and a length (allocator, type, bytes, length): strings, and character(1) in text
   // and in the engine's binary form, whose four bytes isValidUTF32Char checks.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStringRaw, &T::inputStringRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputChar1Raw, &T::inputChar1Raw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryChar1Raw, &T::inputBinaryChar1Raw, 0);
   // The same of a string (allocator, type, string), and the engine's binary forms of strings.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputString, &T::inputString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryString, &T::inputBinaryString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryStringRaw, &T::inputBinaryStringRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryChar1, &T::inputBinaryChar1, 0);
   // The binary form of a character(1) value written out (allocator, writer, its context, type, code point).
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryChar1, &T::outputBinaryChar1, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CisValidUTF32Char, &T::isValidUTF32Char, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cspace, &T::space, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Chex, &T::hex, 0);
   // current_setting, set_config and its reset, and the user names (allocator, arguments, lifetime flag).
   NORDA_RUNTIME_FUNCTION_PROXY(CcurrentSetting, &T::currentSetting, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetSetting, &T::setSetting, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CresetSetting, &T::resetSetting, 0);
   // PostgreSQL's regular expressions: they raise for an invalid pattern, so none carries flags.
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpLike, &T::regexpLike, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvRegexpMatch, &T::kvRegexpMatch, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvRegexpExtractNth, &T::kvRegexpExtractNth, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvRegexpReplace, &T::kvRegexpReplace, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsimilarToRegexp, &T::similarToRegexp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubstringRegexp, &T::substringRegexp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpReplace, &T::regexpReplace, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpCount, &T::regexpCount, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpInstr, &T::regexpInstr, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpMatches, &T::regexpMatches, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpSubstr, &T::regexpSubstr, 0);
   // Over an expression object of generated code, kept compiled in it or compiled before the rows (subject, pattern
   // or object, ..., lifetime flag).
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpExtractNth, &T::regexpExtractNth, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpExtractNthCompiled, &T::regexpExtractNthCompiled, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CregexpReplaceCompiled, &T::regexpReplaceCompiled, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsimilarTo, &T::similarTo, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsimilarToCompiled, &T::similarToCompiled, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CregExFind, &T::regExFind, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CregExFindCompiled, &T::regExFindCompiled, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubstringRegexpCompiled, &T::substringRegexpCompiled, 0);
};

struct ValueText {
   // The text of a number, boolean, date or time value as a cast into a string type gives it
   // (allocator, the value's type, its data word, temporary).
   NORDA_RUNTIME_FUNCTION_PROXY(CcastToText, &norda::ValueText::castToText, 0);
   // The same for an interval (allocator, its 16 bytes, temporary).
   NORDA_RUNTIME_FUNCTION_PROXY(CcastIntervalToText, &norda::ValueText::castIntervalToText, 0);
};

struct RuntimeStringView {
   // The run-time string of bytes in memory: inline when short, else pointing at them.
   NORDA_RUNTIME_FUNCTION_PROXY(Cview, &norda::RuntimeString::view, ir::FunctionFlags::ReadOnly);
};

}
