// Tests of the proxies of the string run time: each called from generated code (VM and machine code) with rows of
// arguments that take its main paths, its errors and its edges, against its function called directly.
#include "cts/codegen/builder/StringRuntimeProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "cts/codegen/typelogic/ContainsAutomaton.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/regex/RuntimeRegEx.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::StringRuntime;
using S = norda::StringRuntime;
using test::viewOf;

TEST(StringRuntimeProxyTest, GeneratedCallsOfTheStringFunctionsAnswerAsTheirFunctions) {
   // Texts inline (up to twelve bytes) and over their bytes, with multi-byte characters.
   const std::string empty, shortText = "abc", greeting = "Grüße aus Köln, über alles", blanks = "ab  ", mixedCase = "hEllO wORLD ÄÖ",
                     pattern = "%aus%", underscore = "G_ü%", escaped = "100!%", bang = "!", comma = ",", csv = "a,b,,dd,eee",
                     invalid = std::string("ab\xC3", 3), longText(40, 'x');
   // A real collator for the collated rows; without it they would go the way of the null one,
   // hence the assertion.
   const Collator* german = S::getCollationInfo("de");
   ASSERT_NE(german, nullptr);
   // A typed null collator, which asks for comparison by bytes. Many functions below get one row
   // with it and one with a real collator, so both branches are taken.
   const Collator* byBytes = nullptr;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type char1(TypeTag::Char1, false);
   // The ends of the 32-bit range, for rows in which a sum or a negation would leave it.
   const int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
   const std::string aaa = "a+", replacement = "<\\0>", flags = "g", noFlags;
   // Holds views of the strings above, which therefore have to outlive the calls. The second set
   // differs in its pattern: a group that is opened and not closed, which can't be compiled and
   // takes the functions to their error.
   RegexArguments regex{viewOf(aaa), viewOf(flags), viewOf(replacement), 1, 0, 0, 0, 0};
   RegexArguments badRegex{viewOf("("), viewOf(noFlags), viewOf(replacement), 1, 0, 0, 0, 0};
   // The pattern "a+" occurs three times here, as "aaa", "aa" and "a", so counting and replacing
   // have more than one match to deal with.
   const std::string aaaText = "baaa caa d a";
   // Its address is an argument of regexpMatches, which has more to hand back than its result
   // alone.
   const RuntimeString* matches = nullptr;
   // Target of copyBytes. The greeting takes 30 bytes, so 64 are enough; a longer greeting would
   // need a larger array.
   char bytes[64] = {};
   // Lengths are in bytes: the greeting has 26 characters, four of them with two bytes, which
   // makes 30.
   uint32_t invalidLength = static_cast<uint32_t>(invalid.size()), validLength = static_cast<uint32_t>(greeting.size());
   bool logged = false;
   // A null and an empty text next to each other, so the row that joins all four meets both cases.
   const RuntimeString parts[] = {viewOf(shortText), viewOf(greeting), RuntimeString::nullMarker(), viewOf(empty)};

   // The automata of contains-any searches: any of the terms, and every part of one of them.
   std::vector<uint32_t> anyTerm, allParts;
   // Each term is a list of parts. Here the terms have one part each, and "he" is also the end of
   // "she", so two terms can end at the same byte. The collator given here must be the one the
   // search is called with: null for this automaton, the German one for the next.
   buildContainsAutomaton(anyTerm, {{"he"}, {"she"}, {"aus K"}}, nullptr, true);
   buildContainsAutomaton(allParts, {{"Grü", "alles"}, {"xyz"}}, german, false);
   // Needles in the order they must occur: "aus", then "über".
   const std::string needles = "ausüber";
   // The count of needles, then offset and length of each in bytes: 0 and 3 give "aus", 3 and 5
   // give "über", whose first letter takes two bytes. In the greeting "aus" comes first, so the
   // second array, which asks for "über" before it, describes an order that doesn't occur.
   const uint32_t inOrder[] = {2, 0, 3, 3, 5}, reversed[] = {2, 3, 5, 0, 3};

   test::GeneratedCalls calls;
   // Pairs a proxy with the address of its function and rows of arguments for both. The generated
   // calls are made when run is given a backend, at the end of the test, so whatever the rows
   // point to must stay alive and in place until then.
   test::ProxiedCallChecks checks(calls);
   checks.add<P::CcontainsAny>(&S::containsAny, {{allocator, viewOf(greeting), anyTerm.data(), byBytes}, {allocator, viewOf(shortText), anyTerm.data(), byBytes},
                                                 {allocator, viewOf(empty), anyTerm.data(), byBytes}});
   // The greeting holds both parts of the first term, "Grü" and "alles"; the other text holds no
   // complete term.
   checks.add<P::CcaseContainsAny>(&S::caseContainsAny, {{allocator, viewOf(greeting), allParts.data(), german}, {allocator, viewOf(mixedCase), allParts.data(), german}});
   checks.add<P::CcontainsSubstrings>(&S::containsSubstrings, {{viewOf(greeting), viewOf(needles), inOrder}, {viewOf(greeting), viewOf(needles), reversed},
                                                               {viewOf(empty), viewOf(needles), inOrder}});
   checks.add<P::CcharacterLength>(&S::characterLength, {{viewOf(empty)}, {viewOf(greeting)}, {viewOf(invalid)}});
   checks.add<P::Cascii>(&S::ascii, {{viewOf(empty)}, {viewOf(greeting)}, {viewOf("ü")}});
   // The last three arguments are the edges: zero, the first number past the last code point
   // 0x10FFFF, and a negative number.
   checks.add<P::Cchr>(&S::chr, {{65}, {0x1F600}, {0}, {0x110000}, {-1}});
   checks.add<P::CcastCharString>(&S::castCharString, {{'a'}, {0xFC}, {0x1F600}});
   // A letter of ASCII, one beyond it (0xFC is ü), and a digit, which has no other case.
   checks.add<P::CtoUpperChar>(&S::toUpperChar, {{'a'}, {0xFC}, {'1'}});
   checks.add<P::CtoLowerChar>(&S::toLowerChar, {{'A'}, {0xDC}, {'1'}});
   checks.add<P::CinputChar1>(&S::inputChar1, {{&allocator, char1, viewOf(greeting)}, {&allocator, char1, viewOf(empty)}, {&allocator, char1, viewOf(shortText)}});
   // Three bytes fit into the string itself, while 30 are referred to by address, so both layouts
   // come back from generated code.
   checks.add<proxy::RuntimeStringView::Cview>(&norda::RuntimeString::view, {{shortText.data(), 3}, {greeting.data(), validLength}});
   checks.add<P::CtoUpper>(&S::toUpper, {{allocator, viewOf(mixedCase), false}, {allocator, viewOf(empty), true}});
   checks.add<P::CtoLower>(&S::toLower, {{allocator, viewOf(mixedCase), false}, {allocator, viewOf(longText), true}});
   checks.add<P::CinitCap>(&S::initCap, {{allocator, viewOf(mixedCase), false}, {allocator, viewOf(greeting), false}});
   // The greeting contains ß, whose full upper case is two letters, "SS"; a mapping of one
   // character to one can't express that.
   checks.add<P::CtoUpperFull>(&S::toUpperFull, {{allocator, viewOf(greeting), false, german}, {allocator, viewOf(mixedCase), false, byBytes}});
   checks.add<P::CtoLowerFull>(&S::toLowerFull, {{allocator, viewOf(mixedCase), false, german}, {allocator, viewOf(mixedCase), false, byBytes}});
   checks.add<P::CinitCapFull>(&S::initCapFull, {{allocator, viewOf(mixedCase), false, german}, {allocator, viewOf(greeting), false, byBytes}});
   checks.add<P::Creverse>(&S::reverse, {{allocator, viewOf(greeting), false}, {allocator, viewOf(empty), false}});
   // Counts of 0 and -3 ask for no copy at all. The last row asks for 2147483647 copies of 30
   // bytes, over 64 billion bytes, far more than a 32-bit length can state.
   checks.add<P::Crepeat>(&S::repeat, {{allocator, viewOf(shortText), 5, false}, {allocator, viewOf(greeting), 0, false}, {allocator, viewOf(shortText), -3, false},
                                       {allocator, viewOf(greeting), most, false}});
   checks.add<P::Cspace>(&S::space, {{allocator, 3, false}, {allocator, 30, false}, {allocator, -1, false}});
   // The largest value takes sixteen digits and so no longer fits into the twelve bytes kept
   // inline; 255 and 0 do.
   checks.add<P::Chex>(&S::hex, {{allocator, 255, false}, {allocator, std::numeric_limits<uint64_t>::max(), false}, {allocator, 0, false}});
   // The rows pad, cut a text that is already longer than the target, pad with nothing to pad
   // with, and ask for a negative length.
   checks.add<P::ClPad>(&S::lPad, {{allocator, viewOf(shortText), 8, viewOf(bang), false}, {allocator, viewOf(greeting), 5, viewOf(bang), false},
                                   {allocator, viewOf(shortText), 8, viewOf(empty), false}, {allocator, viewOf(shortText), -2, viewOf(bang), false}});
   // Padding three characters to 30 takes 27, one more than the fill's 26, so the fill has to
   // start over.
   checks.add<P::CrPad>(&S::rPad, {{allocator, viewOf(shortText), 30, viewOf(greeting), false}, {allocator, viewOf(greeting), 3, viewOf(bang), false}});
   checks.add<P::CquoteLiteral>(&S::quoteLiteral, {{allocator, viewOf("it's \\ here"), false}, {allocator, viewOf(shortText), false}});
   checks.add<P::CquoteIdent>(&S::quoteIdent, {{allocator, viewOf("Mixed \"Name\""), false}, {allocator, viewOf(shortText), false}});
   // Both occurrences of "ü" are replaced by 40 bytes each, so the result grows from 30 to 106
   // bytes. An empty search text and one that occurs only in another case are the edges.
   checks.add<P::Creplace>(&S::replace, {{allocator, viewOf(greeting), viewOf("ü"), viewOf(longText), false, byBytes},
                                         {allocator, viewOf(greeting), viewOf(empty), viewOf(bang), false, byBytes},
                                         {allocator, viewOf(greeting), viewOf("AUS"), viewOf(bang), false, german}});
   // The second row starts past the end of a text of three characters and has a negative length;
   // the third starts at the smallest integer, where computing the end of the part before it could
   // overflow.
   checks.add<P::Coverlay>(&S::overlay, {{allocator, viewOf(greeting), viewOf(bang), 3, 2, false}, {allocator, viewOf(shortText), viewOf(greeting), 10, -1, false},
                                         {allocator, viewOf(shortText), viewOf(bang), least, 1, false}});
   checks.add<P::CconcatWS>(&S::concatWS, {{allocator, viewOf(comma), 4, parts, false}, {allocator, viewOf(empty), 2, parts, false}});
   // Characters 3 to 6 first, then a start before the text, a negative length, and a start and
   // length whose sum, 4294967294, doesn't fit into 32 bits.
   checks.add<P::CsubstringUtf8>(&S::substringUtf8, {{viewOf(greeting), 3, 4}, {viewOf(greeting), -2, 5}, {viewOf(greeting), 2, -1}, {viewOf(shortText), most, most}});
   // The smallest integer has no positive counterpart in 32 bits, so a count that is simply
   // negated would overflow.
   checks.add<P::Cleft>(&S::left, {{viewOf(greeting), 4}, {viewOf(greeting), -3}, {viewOf(shortText), least}});
   checks.add<P::Cright>(&S::right, {{viewOf(greeting), 4}, {viewOf(greeting), -3}, {viewOf(shortText), most}});
   // The characters to trim form a set. After "Grü" comes ß, which isn't in it but shares its
   // first byte, 0xC3, with ü: trimming byte by byte would cut into ß.
   checks.add<P::CtrimLeading>(&S::trimLeading, {{viewOf(blanks), viewOf("a")}, {viewOf(greeting), viewOf("GrüK")}});
   // "sel" isn't the end of the greeting, but as a set it strips "lles" and stops at the "a".
   checks.add<P::CtrimTrailing>(&S::trimTrailing, {{viewOf(blanks), viewOf(" ")}, {viewOf(greeting), viewOf("sel")}});
   checks.add<P::CtrimString>(&S::trimString, {{viewOf(blanks)}, {viewOf(empty)}});
   checks.add<P::ClimitString>(&S::limitString, {{viewOf(greeting), 4, false}, {viewOf(blanks), 10, true}});
   checks.add<P::ClimitRawString>(&S::limitRawString, {{greeting.data(), validLength, 4, false}, {blanks.data(), 4, 3, true}});
   // The limit cuts off blanks alone in the first row, visible text in the second, and nothing in
   // the third.
   checks.add<P::CassignString>(&S::assignString, {{viewOf(blanks), 2, true}, {viewOf(greeting), 5, false}, {viewOf(shortText), 5, false}});
   // The text has five fields, the third of them empty. The numbers reach one from the front and
   // one from the back, and 0, which names no field.
   checks.add<P::CsplitPart>(&S::splitPart, {{viewOf(csv), viewOf(comma), 4, byBytes}, {viewOf(csv), viewOf(comma), -1, byBytes}, {viewOf(csv), viewOf(comma), 0, byBytes},
                                             {viewOf(greeting), viewOf("AUS"), 2, german}});
   checks.add<P::CkvSplitPart>(&S::kvSplitPart, {{viewOf(csv), viewOf(comma), -2, byBytes}, {viewOf(csv), viewOf(comma), 9, byBytes}});
   // In the greeting "ü" stands at characters 3 and 17 but at bytes 3 and 20, so positions in
   // characters and in bytes part after the first one. The functions that follow are told apart by
   // such texts; with plain ASCII a mix-up would go unnoticed.
   checks.add<P::Cposition>(&S::position, {{viewOf(greeting), viewOf("ü"), 1, 1}, {viewOf(greeting), viewOf("ü"), 4, 2},
                                           {viewOf(greeting), viewOf(bang), 1, 1}, {viewOf(greeting), viewOf(shortText), -1, 1}});
   checks.add<P::CpositionBytes>(&S::positionBytes, {{viewOf(greeting), viewOf("aus"), 1, 1}, {viewOf(greeting), viewOf("ü"), 1, 2}});
   checks.add<P::CpositionChar>(&S::positionChar, {{viewOf(greeting), 0xFC, 1, 1}, {viewOf(greeting), 'x', 1, 1}});
   checks.add<P::CpositionWithCollation>(&S::positionWithCollation, {{viewOf(greeting), viewOf("AUS"), 1, 1, german},
                                                                     {viewOf(greeting), viewOf("aus"), 1, 1, byBytes}});
   checks.add<P::Clike>(&S::like, {{viewOf(greeting), viewOf(pattern)}, {viewOf(greeting), viewOf(underscore)}, {viewOf(shortText), viewOf(pattern)}});
   // With "!" as escape, the first pattern means "100%" literally and so differs from the text
   // "100!%". The second ends in its escape character, with nothing left to escape, and the third
   // gives an escape of two characters.
   checks.add<P::ClikeWithEscape>(&S::likeWithEscape, {{viewOf(escaped), viewOf("100!%"), viewOf(bang)}, {viewOf(shortText), viewOf("a!"), viewOf(bang)},
                                                       {viewOf(shortText), viewOf("a%"), viewOf("ab")}});
   checks.add<P::ClikeInsensitive>(&S::likeInsensitive, {{viewOf(mixedCase), viewOf("HELLO%äö"), viewOf(empty)}, {viewOf(shortText), viewOf(pattern), viewOf(empty)}});
   checks.add<P::ClikeWithCollation>(&S::likeWithCollation, {{viewOf(greeting), viewOf("%AUS%"), viewOf(empty), german},
                                                             {viewOf(greeting), viewOf(pattern), viewOf(empty), byBytes}});
   // A prefix longer than the text and an empty prefix are the edges: the first must not read past
   // the end of the text.
   checks.add<P::CbeginsWith>(&S::beginsWith, {{viewOf(greeting), viewOf("Grü")}, {viewOf(shortText), viewOf(greeting)}, {viewOf(shortText), viewOf(empty)}});
   checks.add<P::CendsWith>(&S::endsWith, {{viewOf(greeting), viewOf("alles")}, {viewOf(shortText), viewOf(greeting)}});
   checks.add<P::CcontainsSubstring>(&S::containsSubstring, {{viewOf(greeting), viewOf("aus K")}, {viewOf(greeting), viewOf(longText)}});
   checks.add<P::CbeginsWithWithCollation>(&S::beginsWithWithCollation, {{viewOf(greeting), viewOf("GRÜ"), german}, {viewOf(greeting), viewOf("Grü"), byBytes}});
   checks.add<P::CendsWithWithCollation>(&S::endsWithWithCollation, {{viewOf(greeting), viewOf("ALLES"), german}});
   checks.add<P::CcontainsSubstringWithCollation>(&S::containsSubstringWithCollation, {{viewOf(greeting), viewOf("KÖLN"), german},
                                                                                       {viewOf(greeting), viewOf("Koln"), byBytes}});
   checks.add<P::CcmpStringWithCollation>(&S::cmpStringWithCollation, {{viewOf(greeting), viewOf(mixedCase), german}, {viewOf(shortText), viewOf(greeting), byBytes},
                                                                       {viewOf(shortText), viewOf(shortText), german}});
   // Strings as compact storage keeps them, a long one's bytes behind its tuple's first 16 bytes: the same words in
   // two tuples whose bytes differ.
   const std::string leftTuple = std::string(16, '\0') + longText, rightTuple = std::string(16, '\0') + longText.substr(1) + "y";
   // For a long string the second word says where its bytes are. It is replaced by 16, the offset
   // of the bytes in either tuple, so the string can be read only together with the start of a
   // tuple.
   RuntimeString storedLong = viewOf(longText);
   storedLong.words[1] = 16;
   // Gives the start of the left and of the right tuple, then the collator. Both tuples must stay
   // where they are while an order is in use.
   const StoredStringOrder inTuples{leftTuple.data(), rightTuple.data(), byBytes}, collatedInTuples{leftTuple.data(), rightTuple.data(), german};
   // Both arguments are the same words, and the difference comes from the tuples alone: 39 equal
   // bytes, then "x" on the left against "y" on the right. Comparing the words and stopping there
   // would give 0.
   EXPECT_EQ(S::cmpStoredStrings(storedLong, storedLong, &inTuples), -1);
   // A short text carries its bytes within its own words and can be compared with a stored one.
   // The result must be that of the plain comparison of the texts.
   EXPECT_EQ(S::cmpStoredStrings(storedLong, viewOf(shortText), &collatedInTuples), S::cmpStringWithCollation(viewOf(longText), viewOf(shortText), german));
   checks.add<P::CcmpStoredStrings>(&S::cmpStoredStrings, {{storedLong, storedLong, &inTuples}, {viewOf(shortText), storedLong, &collatedInTuples},
                                                           {viewOf(shortText), viewOf(empty), &inTuples}});
   checks.add<P::CcmpStringChar1WithCollation>(&S::cmpStringChar1WithCollation, {{viewOf(shortText), 'a', german}, {viewOf(blanks), 'a', byBytes}});
   checks.add<P::ChashStringWithCollation>(&S::hashStringWithCollation, {{viewOf(greeting), 7, german}, {viewOf(greeting), 7, byBytes}, {viewOf(empty), 0, german}});
   // The same function with a match by pattern, one that needs the flag "i", a pattern that can't
   // be compiled, and the flag "q".
   checks.add<P::CregexpLike>(&S::regexpLike, {{viewOf(aaaText), viewOf(aaa), viewOf(noFlags)}, {viewOf(mixedCase), viewOf("^hello"), viewOf("i")},
                                               {viewOf(shortText), viewOf("("), viewOf(noFlags)}, {viewOf(shortText), viewOf(aaa), viewOf("q")}});
   checks.add<P::CsubstringRegexp>(&S::substringRegexp, {{viewOf(aaaText), viewOf("c(a+)")}, {viewOf(shortText), viewOf("x")}});
   // In the second pattern the escape "#" before each quotation mark sets off the part between
   // them. The third row has an escape of two characters.
   checks.add<P::CsimilarToRegexp>(&S::similarToRegexp, {{allocator, viewOf("a%b_"), viewOf(empty), false, false},
                                                         {allocator, viewOf("a#\"b#\"c"), viewOf("#"), true, false},
                                                         {allocator, viewOf(shortText), viewOf("ab"), false, false}});
   checks.add<P::CregexpReplace>(&S::regexpReplace, {{allocator, viewOf(aaaText), &regex}, {allocator, viewOf(aaaText), &badRegex}});
   checks.add<P::CregexpCount>(&S::regexpCount, {{viewOf(aaaText), &regex}, {viewOf(aaaText), &badRegex}});
   checks.add<P::CregexpInstr>(&S::regexpInstr, {{viewOf(aaaText), &regex}});
   checks.add<P::CregexpSubstr>(&S::regexpSubstr, {{viewOf(aaaText), &regex}});
   checks.add<P::CregexpMatches>(&S::regexpMatches, {{allocator, viewOf(aaaText), &regex, &matches}});
   checks.add<P::CkvRegexpMatch>(&S::kvRegexpMatch, {{viewOf(aaaText), viewOf(aaa), allocator}, {viewOf(aaaText), viewOf(empty), allocator}});
   checks.add<P::CkvRegexpExtractNth>(&S::kvRegexpExtractNth, {{allocator, viewOf(aaaText), &regex}, {allocator, viewOf(empty), &regex}});
   checks.add<P::CkvRegexpReplace>(&S::kvRegexpReplace, {{allocator, viewOf(aaaText), &regex}});
   checks.add<P::CcopyBytes>(&S::copyBytes, {{bytes, viewOf(greeting)}});
   checks.add<P::CcorrectUtf8>(&S::correctUtf8, {{allocator, greeting.data(), validLength, &logged}});
   // File name and line number are passed along with the bytes. The second row ends in the first
   // byte of a character whose next byte is lacking, so it takes the failing path.
   checks.add<P::CvalidateUtf8RawInFileLine>(&S::validateUtf8RawInFileLine,
      {{greeting.data(), validLength, "file.csv", 3}, {invalid.data(), invalidLength, "file.csv", 4}});
   checks.add<P::CpreserveString>(&S::preserveString, {{&allocator, viewOf(greeting), false}, {&allocator, viewOf(shortText), false}});
   checks.add<P::CtemporaryMemoryUse>(&S::temporaryMemoryUse, {{&allocator}});
   // The unknown setting is asked for twice with a different flag, so both ways of dealing with a
   // missing name are compared.
   checks.add<P::CcurrentSetting>(&S::currentSetting, {{allocator, viewOf("DateStyle"), false, false}, {allocator, viewOf("no_such"), true, false},
                                                       {allocator, viewOf("no_such"), false, false}});
   checks.add<P::CsetSetting>(&S::setSetting, {{allocator, viewOf("no_such"), viewOf(shortText), false, false},
                                               {allocator, viewOf("DateStyle"), viewOf("ISO"), true, false}});
   checks.add<P::CresetSetting>(&S::resetSetting, {{allocator, viewOf("DateStyle"), true, false}});
   using T = proxy::ValueText;
   // The value travels as a 64-bit word whatever its type; the cast sign-extends -42 to fill it.
   checks.add<T::CcastToText>(&norda::ValueText::castToText, {{allocator, Type(TypeTag::Integer, false), static_cast<uint64_t>(-42), false},
                                                             {allocator, Type(TypeTag::Bool, false), 1, false}});
   checks.add<T::CcastIntervalToText>(&norda::ValueText::castIntervalToText, {{allocator, IntervalParts{90'061'000'001, 3, 14}.data(), false}});

   // The same rows run once for each backend, and the transaction is made current again for each
   // of these runs.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      // The settings functions read the calling thread's session.
      norda::test::CurrentTransaction current{environment.transaction};
      checks.run(run);
   });
}

// The string subscripts, the inputs of strings and of the engine's binary forms, the checks and repair of UTF-8, the
// hashes under collators of a known strength, and the strings over bytes and the flat forms of strings in buffers:
// the same results, errors, words (a string's lifetime mark included) and written bytes as the functions' own.
TEST(StringRuntimeProxyTest, GeneratedCallsOfTheStringFormsAndChecksAnswerAsTheirFunctions) {
   // The subscripted text has characters of one, two, three, four and one bytes, so a character's
   // index and its byte offset part after the second. The bad byte of the long invalid text lies
   // beyond the first twelve bytes, where a check of the inline part alone would miss it.
   const std::string empty, shortText = "abc", greeting = "Grüße aus Köln, über alles", blanks = "ab  ", invalid = std::string("ab\xC3", 3),
                     longInvalid = std::string("a text longer than twelve \xFF bytes"), subscripted = "aé€😀z";
   // Named constants because their bytes are copied out below: a character of three bytes in
   // UTF-8, a blank, and the first number past the last code point.
   const uint32_t euro = 0x20AC, blank = ' ', high = 0x110000;
   const std::string euroBytes(reinterpret_cast<const char*>(&euro), 4), blankBytes(reinterpret_cast<const char*>(&blank), 4),
      highBytes(reinterpret_cast<const char*>(&high), 4);
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type text(TypeTag::Varchar, false), varchar3(TypeTag::Varchar, false, 3), char5(TypeTag::Char, false, 5), char1(TypeTag::Char1, false);
   const Collator* german = S::getCollationInfo("de");
   ASSERT_NE(german, nullptr);
   // Derived from the German collator and differing from it in strength. The two hash functions
   // further down each get the collator of their own kind.
   const Collator* caseless = S::caseInsensitiveCollation(german);
   ASSERT_NE(caseless, nullptr);
   const int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
   bool logged = false;

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // Subscripts at the front, after characters of differing widths, past the end, below zero, onto
   // a byte that starts an incomplete character, and at both ends of the 32-bit range.
   checks.add<P::CaccessStringUtf8>(&S::accessStringUtf8, {{viewOf(subscripted), 0, 0}, {viewOf(subscripted), 3, 0}, {viewOf(subscripted), 5, 8},
                                                           {viewOf(subscripted), 5, 0}, {viewOf(subscripted), -1, 8}, {viewOf(greeting), 20, 0},
                                                           {viewOf(invalid), 2, 0}, {viewOf(empty), most, 0xFFFFFFFFu}, {viewOf(shortText), least, 9}});
   // The greeting has 26 characters, so it fits the type without a limit and is too long for the
   // one limited to three.
   checks.add<P::CinputString>(&S::inputString, {{&allocator, char5, viewOf(blanks)}, {&allocator, text, viewOf(greeting)}, {&allocator, varchar3, viewOf(greeting)}});
   checks.add<P::CinputBinaryString>(&S::inputBinaryString, {{&allocator, char5, viewOf(blanks)}, {&allocator, text, viewOf(greeting)},
                                                             {&allocator, varchar3, viewOf(greeting)}, {&allocator, text, viewOf(invalid)}});
   checks.add<P::CinputBinaryStringRaw>(&S::inputBinaryStringRaw, {{&allocator, text, greeting.data(), static_cast<uint32_t>(greeting.size())},
                                                                   {&allocator, varchar3, shortText.data(), 3}, {&allocator, text, invalid.data(), 3}});
   // The binary form of a character has four bytes. The third value has them but is out of range,
   // and the last has only three.
   checks.add<P::CinputBinaryChar1>(&S::inputBinaryChar1, {{&allocator, char1, viewOf(euroBytes)}, {&allocator, char1, viewOf(blankBytes)},
                                                           {&allocator, char1, viewOf(highBytes)}, {&allocator, char1, viewOf(shortText)}});
   checks.add<P::CvalidateUtf8>(&S::validateUtf8, {{viewOf(greeting)}, {viewOf(empty)}, {viewOf(invalid)}, {viewOf(longInvalid)}});
   // The same bytes with two lengths: three include the incomplete character, two stop before it
   // and leave the valid "ab".
   checks.add<P::CvalidateUtf8Raw>(&S::validateUtf8Raw, {{greeting.data(), static_cast<uint32_t>(greeting.size())}, {invalid.data(), 3}, {invalid.data(), 2}});
   // The flag's address may be null, and the row that passes null is one with something to repair,
   // so the path that would report it is taken without a flag.
   checks.add<P::CcorrectUtf8RuntimeString>(&S::correctUtf8RuntimeString, {{allocator, viewOf(greeting), &logged}, {allocator, viewOf(invalid), nullptr},
                                                                           {allocator, viewOf(longInvalid), &logged}});
   // The copy has equal bytes at another address, so equality can't come from comparing pointers.
   // The other text has the same length and differs in its last byte alone, so neither length nor
   // beginning can decide.
   const std::string greetingCopy = greeting, otherEnd = greeting.substr(0, greeting.size() - 1) + "S", cutOff = invalid.substr(2);
   checks.add<P::CcmpString>(&S::cmpString, {{viewOf(greeting), viewOf(greetingCopy)}, {viewOf(greeting), viewOf(otherEnd)}, {viewOf(shortText), viewOf(empty)},
                                             {viewOf(empty), viewOf(invalid)}, {viewOf("ab"), viewOf(shortText)}});
   checks.add<P::CeqString>(&S::eqString, {{viewOf(greeting), viewOf(greetingCopy)}, {viewOf(greeting), viewOf(otherEnd)}, {viewOf(shortText), viewOf("abc")},
                                           {viewOf(empty), viewOf(empty)}, {viewOf(shortText), viewOf(blanks)}});
   // Zero is the empty character, hence the row that compares it with the empty text. The text cut
   // off inside a character is compared with a blank.
   checks.add<P::CcmpStringChar1>(&S::cmpStringChar1, {{viewOf(empty), 0}, {viewOf(empty), 'a'}, {viewOf(shortText), 'a'}, {viewOf("é"), 0xE9},
                                                       {viewOf(cutOff), ' '}, {viewOf(shortText), 0x1F600}});
   // Expression objects in storage of the test's, compiled before the rows or kept compiled by the calls.
   struct alignas(8) Place {
      // Raw storage for one expression object; createEmpty or create builds the object in it, and
      // destroy ends it.
      unsigned char bytes[72];
   };
   Place places[5];
   // These pointers name storage that holds no object yet; they may be used as expressions only
   // after the create calls below.
   auto* cache = reinterpret_cast<norda::RuntimeRegEx*>(places[0].bytes);
   auto* compiled = reinterpret_cast<norda::RuntimeRegEx*>(places[1].bytes);
   auto* none = reinterpret_cast<norda::RuntimeRegEx*>(places[2].bytes);
   auto* similarCache = reinterpret_cast<norda::RuntimeRegEx*>(places[3].bytes);
   auto* similar = reinterpret_cast<norda::RuntimeRegEx*>(places[4].bytes);
   // The range pattern matches twice in its text, as "10-20" and "30-40". With the swapped
   // replacement the first becomes "<20:10>".
   const std::string keys = "key=alpha, key=beta", keyPattern = "key=([a-z]+)", rangePattern = "([0-9]+)-([0-9]+)", ranges = "from 10-20 to 30-40",
                     swap = "<\\2:\\1>";
   norda::RuntimeRegEx::createEmpty(allocator, cache);
   norda::RuntimeRegEx::create(allocator, compiled, viewOf(rangePattern), false, true);
   // Stays without a pattern: the functions that expect a compiled expression are also called with
   // this one.
   norda::RuntimeRegEx::createEmpty(allocator, none);
   norda::RuntimeRegEx::createEmpty(allocator, similarCache);
   // The translated form is compiled here, while the rows of similarTo pass the untranslated
   // pattern, so the compiled and the compiling function are tested with the same pattern.
   const std::string similarPattern = "%(10|30)-_0%", similarText = norda::RuntimeRegEx::translateSimilarTo2RegEx(similarPattern.data(), static_cast<uint32_t>(similarPattern.size()), "", 0);
   norda::RuntimeRegEx::create(allocator, similar, viewOf(similarText), false, false);
   // Ends the five objects on leaving the test, also when an error cuts it short. It is declared
   // after the places and the allocator and so is destroyed before them.
   struct Release {
      norda::RuntimeRegEx* regexes[5];
      ~Release() {
         for (norda::RuntimeRegEx* regex : regexes) norda::RuntimeRegEx::destroy(regex);
      }
   } release{{cache, compiled, none, similarCache, similar}};
   // The rows share one cache: the second repeats the pattern of the first, and the third brings
   // another, for which an expression kept from before must not be used. The last has an escape of
   // two characters.
   checks.add<P::CsimilarTo>(&S::similarTo, {{viewOf(ranges), viewOf(similarPattern), viewOf(empty), *similarCache},
                                             {viewOf(keys), viewOf(similarPattern), viewOf(empty), *similarCache},
                                             {viewOf(keys), viewOf("key%"), viewOf(empty), *similarCache}, {viewOf(keys), viewOf("k"), viewOf("ab"), *similarCache}});
   checks.add<P::CsimilarToCompiled>(&S::similarToCompiled, {{viewOf(ranges), *similar}, {viewOf(keys), *similar}, {viewOf(keys), *none}});
   // "BETA" occurs in the text only in lower case. The same pattern comes twice with a different
   // flag, so an expression kept for the first row doesn't fit the second although the pattern is
   // equal.
   checks.add<P::CregExFind>(&S::regExFind, {{viewOf(keys), viewOf("BETA"), *cache, true, false}, {viewOf(keys), viewOf("BETA"), *cache, false, false},
                                             {viewOf(keys), viewOf(empty), *cache, false, true}, {viewOf(keys), viewOf("("), *cache, false, false}});
   checks.add<P::CregExFindCompiled>(&S::regExFindCompiled, {{viewOf(ranges), *compiled}, {viewOf(keys), *compiled}, {viewOf(keys), *none}});
   checks.add<P::CsubstringRegexpCompiled>(&S::substringRegexpCompiled, {{viewOf(ranges), *compiled}, {viewOf(keys), *compiled}, {viewOf(keys), *none}});
   // The pattern has one group, so asking for 3 goes beyond it. All rows share the cache that
   // regExFind uses as well, and so find it holding patterns of other calls.
   checks.add<P::CregexpExtractNth>(&S::regexpExtractNth, {{viewOf(keys), viewOf(keyPattern), *cache, 1, false}, {viewOf(keys), viewOf(keyPattern), *cache, 3, false},
                                                           {viewOf(keys), viewOf(empty), *cache, 0, false}, {viewOf(keys), viewOf("b(e)ta"), *cache, 1, true}});
   checks.add<P::CregexpExtractNthCompiled>(&S::regexpExtractNthCompiled, {{viewOf(ranges), *compiled, 2, false}, {viewOf(ranges), *compiled, -1, false},
                                                                           {viewOf(ranges), *none, 0, false}});
   // The text without digits has nothing to replace, and the last row joins an empty text with an
   // expression that has no pattern.
   checks.add<P::CregexpReplaceCompiled>(&S::regexpReplaceCompiled, {{viewOf(ranges), *compiled, viewOf(swap), true, true, false},
                                                                     {viewOf(ranges), *compiled, viewOf(swap), false, true, true},
                                                                     {viewOf(keys), *compiled, viewOf(swap), true, false, false}, {viewOf(empty), *none, viewOf(swap), true, true, false}});
   checks.add<P::ChashStringWithCaseInsensitiveCollation>(&S::hashStringWithCaseInsensitiveCollation,
      {{viewOf(greeting), 7, caseless}, {viewOf("GRÜSSE AUS KÖLN"), 7, caseless}, {viewOf(empty), 0, caseless}});
   checks.add<P::ChashStringWithCaseSensitiveCollation>(&S::hashStringWithCaseSensitiveCollation,
      {{viewOf(greeting), 7, german}, {viewOf(shortText), 1, german}, {viewOf(empty), 0, german}});

   // Strings over bytes, compared word for word: where the bytes stay, and whether they are temporary.
   using Lifetime = norda::StringLifetime;
   // Defined one by one, not as rows, because their results need a stricter or a different
   // comparison than equal values.
   const ir::IRFunction build = calls.defineCallOf<P::Cbuild>(&S::build), buildGlobal = calls.defineCallOf<P::CbuildGlobal>(&S::buildGlobal),
                        readBinary = calls.defineCallOf<P::CreadBinary>(&S::readBinary);
   // The flat forms, each written into a buffer of its own by the generated and by the direct call.
   const ir::IRFunction writeBinary = calls.defineCallOf<P::CwriteBinary>(&S::writeBinary),
                        writeStringBody = calls.defineCallOf<P::CwriteStringBody>(&S::writeStringBody),
                        writeString0 = calls.defineCallOf<P::CwriteString0>(&S::writeString0),
                        writeString0Null = calls.defineCallOf<P::CwriteString0Null>(&S::writeString0Null),
                        outputBinaryChar1 = calls.defineCallOf<P::CoutputBinaryChar1>(&S::outputBinaryChar1);
   // The terms that hold marked in bit sets of the generated and of the direct call.
   std::vector<uint32_t> everyTerm;
   // Four terms under one collator. The greeting has both parts of the first, and the short text
   // is the fourth, so different texts mark different terms.
   buildContainsAutomaton(everyTerm, {{"Grü", "alles"}, {"xyz"}, {"AUS", "KÖLN"}, {"abc"}}, german, false);
   const ir::IRFunction matchAll = calls.defineCallOf<P::CcontainsAnyMatchAll>(&S::containsAnyMatchAll);
   const ir::IRFunction preserveRaw = calls.defineCallOf<P::CpreserveStringRaw>(&S::preserveStringRaw);
   // The binding must name this very function: several functions here have similar signatures, and
   // a call of the wrong one could still run.
   EXPECT_EQ(P::Cbuild::binding().address, reinterpret_cast<const void*>(&S::build));
   EXPECT_EQ(P::CwriteString0Null::binding().address, reinterpret_cast<const void*>(&S::writeString0Null));
   // Compares the representation, not the text: for a long string an equal text at another address
   // counts as different, and so does another lifetime mark.
   auto sameWords = [](RuntimeString a, RuntimeString b) { return a.words[0] == b.words[0] && a.words[1] == b.words[1]; };
   using G = test::GeneratedCalls;
   // Runs the gathered rows first, then the calls that need buffers or results of their own.
   calls.forEachBackend([&](const G::Run& run) {
      checks.run(run);
      // An empty text, one that is kept inline and one that is referred to by address.
      for (const std::string* value : {&empty, &shortText, &greeting}) {
         SCOPED_TRACE(*value);
         const auto length = static_cast<uint32_t>(value->size());
         for (Lifetime lifetime : {Lifetime::Query, Lifetime::Temporary})
            EXPECT_TRUE(sameWords(G::callThrough(run, build, &S::build, value->data(), length, lifetime), S::build(value->data(), length, lifetime)));
         EXPECT_TRUE(sameWords(G::callThrough(run, buildGlobal, &S::buildGlobal, value->data(), length), S::buildGlobal(value->data(), length)));

         // Both buffers are eight bytes longer than the text and filled with the same pattern.
         // They are compared whole, so a byte that one call writes and the other doesn't shows up,
         // also behind the end of the form.
         std::vector<unsigned char> direct(length + 8, 0xEE), generated(length + 8, 0xEE);
         // The returned pointers lie in different buffers, so their distances from the start are
         // compared.
         EXPECT_EQ(G::callThrough(run, writeBinary, &S::writeBinary, generated.data(), viewOf(*value)) - generated.data(),
                   S::writeBinary(direct.data(), viewOf(*value)) - direct.data());
         EXPECT_EQ(generated, direct);
         // Both calls read the same buffer on purpose: if the string refers to bytes in it, the
         // words can be equal only when the address is the same.
         EXPECT_TRUE(sameWords(G::callThrough(run, readBinary, &S::readBinary, generated.data()), S::readBinary(generated.data())));
         // Filled again, so bytes of the form written before can't pass for output of the next
         // call.
         direct.assign(length + 8, 0xEE);
         generated.assign(length + 8, 0xEE);
         EXPECT_EQ(G::callThrough(run, writeStringBody, &S::writeStringBody, generated.data(), viewOf(*value)) - generated.data(),
                   S::writeStringBody(direct.data(), viewOf(*value)) - direct.data());
         EXPECT_EQ(generated, direct);
         direct.assign(length + 8, 0xEE);
         generated.assign(length + 8, 0xEE);
         // Compared as it is, without subtracting a start: this result doesn't depend on where the
         // buffer lies.
         EXPECT_EQ(G::callThrough(run, writeString0, &S::writeString0, generated.data(), viewOf(*value)), S::writeString0(direct.data(), viewOf(*value)));
         EXPECT_EQ(generated, direct);
         // Each text is written as null and as not null; for the empty one the flag is all that
         // tells the two apart.
         for (bool isNull : {false, true}) {
            direct.assign(length + 8, 0xEE);
            generated.assign(length + 8, 0xEE);
            EXPECT_EQ(G::callThrough(run, writeString0Null, &S::writeString0Null, generated.data(), viewOf(*value), isNull),
                      S::writeString0Null(direct.data(), viewOf(*value), isNull));
            EXPECT_EQ(generated, direct);
         }
      }
      for (const std::string* value : {&greeting, &shortText, &empty}) {
         for (bool stopAtFirst : {false, true}) {
            // Made anew for each round, so no bits carry over. The second word doesn't start at
            // zero, so clearing it and leaving it alone give different results.
            uint32_t direct[2] = {0, 0x100}, generated[2] = {0, 0x100};
            S::containsAnyMatchAll(allocator, viewOf(*value), everyTerm.data(), german, direct, stopAtFirst);
            G::callThrough(run, matchAll, &S::containsAnyMatchAll, allocator, viewOf(*value), everyTerm.data(), german, generated, stopAtFirst);
            EXPECT_EQ(std::vector<uint32_t>(generated, generated + 2), std::vector<uint32_t>(direct, direct + 2)) << *value;
         }
      }
      for (const std::string* value : {&greeting, &empty}) {
         const auto length = static_cast<uint32_t>(value->size());
         // The two calls return different copies, so their contents are compared, with the length
         // given because the bytes need not end in a zero.
         const char* copy = G::callThrough(run, preserveRaw, &S::preserveStringRaw, &allocator, value->data(), length);
         EXPECT_EQ(std::string(copy, length), std::string(S::preserveStringRaw(&allocator, value->data(), length), length));
         // A copy of a text with content must lie elsewhere than its source. For the empty text
         // nothing is asked of the pointer.
         if (length) {
            EXPECT_NE(copy, value->data());
         }
      }
      for (uint32_t codePoint : {0u, euro, 0x1F600u}) {
         // Each call gets a recorder of its own, handed over as the untyped state of the write
         // function, so what the two wrote can be compared afterwards.
         norda::test::OutputWriterRecording direct, generated;
         S::outputBinaryChar1(&allocator, &norda::test::OutputWriterRecording::write, &direct, char1, codePoint);
         G::callThrough(run, outputBinaryChar1, &S::outputBinaryChar1, &allocator, &norda::test::OutputWriterRecording::write,
                        static_cast<void*>(&generated), char1, uint64_t{codePoint});
         EXPECT_EQ(generated.text, direct.text);
         EXPECT_EQ(generated.reserved, direct.reserved);
      }
   });
}

}
}
