// Tests of the proxies of the string run time: each called from generated code (VM and machine code) with rows of
// arguments that take its main paths, its errors and its edges, against its function called directly.
#include "cts/codegen/StringRuntimeProxy.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "cts/codegen/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/IntervalText.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::StringRuntime;
using S = norda::StringRuntime;

RuntimeString text(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }

TEST(StringRuntimeProxyTest, GeneratedCallsOfTheStringFunctionsAnswerAsTheirFunctions) {
   // Texts inline (up to twelve bytes) and over their bytes, with multi-byte characters.
   const std::string empty, shortText = "abc", greeting = "Grüße aus Köln, über alles", blanks = "ab  ", mixedCase = "hEllO wORLD ÄÖ",
                     pattern = "%aus%", underscore = "G_ü%", escaped = "100!%", bang = "!", comma = ",", csv = "a,b,,dd,eee",
                     invalid = std::string("ab\xC3", 3), longText(40, 'x');
   const Collator* german = S::getCollationInfo("de");
   ASSERT_NE(german, nullptr);
   const Collator* byBytes = nullptr;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type char1(TypeTag::Char1, false);
   const int32_t most = std::numeric_limits<int32_t>::max(), least = std::numeric_limits<int32_t>::min();
   const std::string aaa = "a+", replacement = "<\\0>", flags = "g", noFlags;
   RegexArguments regex{text(aaa), text(flags), text(replacement), 1, 0, 0, 0, 0};
   RegexArguments badRegex{text(std::string("(")), text(noFlags), text(replacement), 1, 0, 0, 0, 0};
   const std::string aaaText = "baaa caa d a";
   const RuntimeString* matches = nullptr;
   char bytes[64] = {};
   uint32_t invalidLength = static_cast<uint32_t>(invalid.size()), validLength = static_cast<uint32_t>(greeting.size());
   bool logged = false;
   const RuntimeString parts[] = {text(shortText), text(greeting), RuntimeString::nullMarker(), text(empty)};

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   checks.add<P::CcharacterLength>(&S::characterLength, {{text(empty)}, {text(greeting)}, {text(invalid)}});
   checks.add<P::Cascii>(&S::ascii, {{text(empty)}, {text(greeting)}, {text(std::string("ü"))}});
   checks.add<P::Cchr>(&S::chr, {{65}, {0x1F600}, {0}, {0x110000}, {-1}});
   checks.add<P::CcastCharString>(&S::castCharString, {{'a'}, {0xFC}, {0x1F600}});
   checks.add<P::CtoUpperChar>(&S::toUpperChar, {{'a'}, {0xFC}, {'1'}});
   checks.add<P::CtoLowerChar>(&S::toLowerChar, {{'A'}, {0xDC}, {'1'}});
   checks.add<P::CinputChar1>(&S::inputChar1, {{&allocator, char1, text(greeting)}, {&allocator, char1, text(empty)}, {&allocator, char1, text(shortText)}});
   checks.add<proxy::RuntimeStringView::Cview>(&norda::RuntimeString::view, {{shortText.data(), 3}, {greeting.data(), validLength}});
   checks.add<P::CtoUpper>(&S::toUpper, {{allocator, text(mixedCase), false}, {allocator, text(empty), true}});
   checks.add<P::CtoLower>(&S::toLower, {{allocator, text(mixedCase), false}, {allocator, text(longText), true}});
   checks.add<P::CinitCap>(&S::initCap, {{allocator, text(mixedCase), false}, {allocator, text(greeting), false}});
   checks.add<P::CtoUpperFull>(&S::toUpperFull, {{allocator, text(greeting), false, german}, {allocator, text(mixedCase), false, byBytes}});
   checks.add<P::CtoLowerFull>(&S::toLowerFull, {{allocator, text(mixedCase), false, german}, {allocator, text(mixedCase), false, byBytes}});
   checks.add<P::CinitCapFull>(&S::initCapFull, {{allocator, text(mixedCase), false, german}, {allocator, text(greeting), false, byBytes}});
   checks.add<P::Creverse>(&S::reverse, {{allocator, text(greeting), false}, {allocator, text(empty), false}});
   checks.add<P::Crepeat>(&S::repeat, {{allocator, text(shortText), 5, false}, {allocator, text(greeting), 0, false}, {allocator, text(shortText), -3, false},
                                       {allocator, text(greeting), most, false}});
   checks.add<P::Cspace>(&S::space, {{allocator, 3, false}, {allocator, 30, false}, {allocator, -1, false}});
   checks.add<P::Chex>(&S::hex, {{allocator, 255, false}, {allocator, std::numeric_limits<uint64_t>::max(), false}, {allocator, 0, false}});
   checks.add<P::ClPad>(&S::lPad, {{allocator, text(shortText), 8, text(bang), false}, {allocator, text(greeting), 5, text(bang), false},
                                   {allocator, text(shortText), 8, text(empty), false}, {allocator, text(shortText), -2, text(bang), false}});
   checks.add<P::CrPad>(&S::rPad, {{allocator, text(shortText), 30, text(greeting), false}, {allocator, text(greeting), 3, text(bang), false}});
   checks.add<P::CquoteLiteral>(&S::quoteLiteral, {{allocator, text(std::string("it's \\ here")), false}, {allocator, text(shortText), false}});
   checks.add<P::CquoteIdent>(&S::quoteIdent, {{allocator, text(std::string("Mixed \"Name\"")), false}, {allocator, text(shortText), false}});
   checks.add<P::Creplace>(&S::replace, {{allocator, text(greeting), text(std::string("ü")), text(longText), false, byBytes},
                                         {allocator, text(greeting), text(empty), text(bang), false, byBytes},
                                         {allocator, text(greeting), text(std::string("AUS")), text(bang), false, german}});
   checks.add<P::Coverlay>(&S::overlay, {{allocator, text(greeting), text(bang), 3, 2, false}, {allocator, text(shortText), text(greeting), 10, -1, false},
                                         {allocator, text(shortText), text(bang), least, 1, false}});
   checks.add<P::CconcatWS>(&S::concatWS, {{allocator, text(comma), 4, parts, false}, {allocator, text(empty), 2, parts, false}});
   checks.add<P::CsubstringUtf8>(&S::substringUtf8, {{text(greeting), 3, 4}, {text(greeting), -2, 5}, {text(greeting), 2, -1}, {text(shortText), most, most}});
   checks.add<P::Cleft>(&S::left, {{text(greeting), 4}, {text(greeting), -3}, {text(shortText), least}});
   checks.add<P::Cright>(&S::right, {{text(greeting), 4}, {text(greeting), -3}, {text(shortText), most}});
   checks.add<P::CtrimLeading>(&S::trimLeading, {{text(blanks), text(std::string("a"))}, {text(greeting), text(std::string("GrüK"))}});
   checks.add<P::CtrimTrailing>(&S::trimTrailing, {{text(blanks), text(std::string(" "))}, {text(greeting), text(std::string("sel"))}});
   checks.add<P::CtrimString>(&S::trimString, {{text(blanks)}, {text(empty)}});
   checks.add<P::ClimitString>(&S::limitString, {{text(greeting), 4, false}, {text(blanks), 10, true}});
   checks.add<P::ClimitRawString>(&S::limitRawString, {{greeting.data(), validLength, 4, false}, {blanks.data(), 4, 3, true}});
   checks.add<P::CassignString>(&S::assignString, {{text(blanks), 2, true}, {text(greeting), 5, false}, {text(shortText), 5, false}});
   checks.add<P::CsplitPart>(&S::splitPart, {{text(csv), text(comma), 4, byBytes}, {text(csv), text(comma), -1, byBytes}, {text(csv), text(comma), 0, byBytes},
                                             {text(greeting), text(std::string("AUS")), 2, german}});
   checks.add<P::CkvSplitPart>(&S::kvSplitPart, {{text(csv), text(comma), -2, byBytes}, {text(csv), text(comma), 9, byBytes}});
   checks.add<P::Cposition>(&S::position, {{text(greeting), text(std::string("ü")), 1, 1}, {text(greeting), text(std::string("ü")), 4, 2},
                                           {text(greeting), text(bang), 1, 1}, {text(greeting), text(shortText), -1, 1}});
   checks.add<P::CpositionBytes>(&S::positionBytes, {{text(greeting), text(std::string("aus")), 1, 1}, {text(greeting), text(std::string("ü")), 1, 2}});
   checks.add<P::CpositionChar>(&S::positionChar, {{text(greeting), 0xFC, 1, 1}, {text(greeting), 'x', 1, 1}});
   checks.add<P::CpositionWithCollation>(&S::positionWithCollation, {{text(greeting), text(std::string("AUS")), 1, 1, german},
                                                                     {text(greeting), text(std::string("aus")), 1, 1, byBytes}});
   checks.add<P::Clike>(&S::like, {{text(greeting), text(pattern)}, {text(greeting), text(underscore)}, {text(shortText), text(pattern)}});
   checks.add<P::ClikeWithEscape>(&S::likeWithEscape, {{text(escaped), text(std::string("100!%")), text(bang)}, {text(shortText), text(std::string("a!")), text(bang)},
                                                       {text(shortText), text(std::string("a%")), text(std::string("ab"))}});
   checks.add<P::ClikeInsensitive>(&S::likeInsensitive, {{text(mixedCase), text(std::string("HELLO%äö")), text(empty)}, {text(shortText), text(pattern), text(empty)}});
   checks.add<P::ClikeWithCollation>(&S::likeWithCollation, {{text(greeting), text(std::string("%AUS%")), text(empty), german},
                                                             {text(greeting), text(pattern), text(empty), byBytes}});
   checks.add<P::CbeginsWith>(&S::beginsWith, {{text(greeting), text(std::string("Grü"))}, {text(shortText), text(greeting)}, {text(shortText), text(empty)}});
   checks.add<P::CendsWith>(&S::endsWith, {{text(greeting), text(std::string("alles"))}, {text(shortText), text(greeting)}});
   checks.add<P::CcontainsSubstring>(&S::containsSubstring, {{text(greeting), text(std::string("aus K"))}, {text(greeting), text(longText)}});
   checks.add<P::CbeginsWithWithCollation>(&S::beginsWithWithCollation, {{text(greeting), text(std::string("GRÜ")), german}, {text(greeting), text(std::string("Grü")), byBytes}});
   checks.add<P::CendsWithWithCollation>(&S::endsWithWithCollation, {{text(greeting), text(std::string("ALLES")), german}});
   checks.add<P::CcontainsSubstringWithCollation>(&S::containsSubstringWithCollation, {{text(greeting), text(std::string("KÖLN")), german},
                                                                                       {text(greeting), text(std::string("Koln")), byBytes}});
   checks.add<P::CcmpStringWithCollation>(&S::cmpStringWithCollation, {{text(greeting), text(mixedCase), german}, {text(shortText), text(greeting), byBytes},
                                                                       {text(shortText), text(shortText), german}});
   checks.add<P::CcmpStringChar1WithCollation>(&S::cmpStringChar1WithCollation, {{text(shortText), 'a', german}, {text(blanks), 'a', byBytes}});
   checks.add<P::ChashStringWithCollation>(&S::hashStringWithCollation, {{text(greeting), 7, german}, {text(greeting), 7, byBytes}, {text(empty), 0, german}});
   checks.add<P::CregexpLike>(&S::regexpLike, {{text(aaaText), text(aaa), text(noFlags)}, {text(mixedCase), text(std::string("^hello")), text(std::string("i"))},
                                               {text(shortText), text(std::string("(")), text(noFlags)}, {text(shortText), text(aaa), text(std::string("q"))}});
   checks.add<P::CsubstringRegexp>(&S::substringRegexp, {{text(aaaText), text(std::string("c(a+)"))}, {text(shortText), text(std::string("x"))}});
   checks.add<P::CsimilarToRegexp>(&S::similarToRegexp, {{allocator, text(std::string("a%b_")), text(empty), false, false},
                                                         {allocator, text(std::string("a#\"b#\"c")), text(std::string("#")), true, false},
                                                         {allocator, text(shortText), text(std::string("ab")), false, false}});
   checks.add<P::CregexpReplace>(&S::regexpReplace, {{allocator, text(aaaText), &regex}, {allocator, text(aaaText), &badRegex}});
   checks.add<P::CregexpCount>(&S::regexpCount, {{text(aaaText), &regex}, {text(aaaText), &badRegex}});
   checks.add<P::CregexpInstr>(&S::regexpInstr, {{text(aaaText), &regex}});
   checks.add<P::CregexpSubstr>(&S::regexpSubstr, {{text(aaaText), &regex}});
   checks.add<P::CregexpMatches>(&S::regexpMatches, {{allocator, text(aaaText), &regex, &matches}});
   checks.add<P::CkvRegexpMatch>(&S::kvRegexpMatch, {{text(aaaText), text(aaa), allocator}, {text(aaaText), text(empty), allocator}});
   checks.add<P::CkvRegexpExtractNth>(&S::kvRegexpExtractNth, {{allocator, text(aaaText), &regex}, {allocator, text(empty), &regex}});
   checks.add<P::CkvRegexpReplace>(&S::kvRegexpReplace, {{allocator, text(aaaText), &regex}});
   checks.add<P::CcopyBytes>(&S::copyBytes, {{bytes, text(greeting)}});
   checks.add<P::CcorrectUtf8>(&S::correctUtf8, {{allocator, greeting.data(), validLength, &logged}});
   checks.add<P::CvalidateUtf8RawInFileLine>(&S::validateUtf8RawInFileLine,
      {{greeting.data(), validLength, "file.csv", 3}, {invalid.data(), invalidLength, "file.csv", 4}});
   checks.add<P::CpreserveString>(&S::preserveString, {{&allocator, text(greeting), false}, {&allocator, text(shortText), false}});
   checks.add<P::CtemporaryMemoryUse>(&S::temporaryMemoryUse, {{&allocator}});
   checks.add<P::CcurrentSetting>(&S::currentSetting, {{allocator, text(std::string("DateStyle")), false, false}, {allocator, text(std::string("no_such")), true, false},
                                                       {allocator, text(std::string("no_such")), false, false}});
   checks.add<P::CsetSetting>(&S::setSetting, {{allocator, text(std::string("no_such")), text(shortText), false, false},
                                               {allocator, text(std::string("DateStyle")), text(std::string("ISO")), true, false}});
   checks.add<P::CresetSetting>(&S::resetSetting, {{allocator, text(std::string("DateStyle")), true, false}});
   using T = proxy::ValueText;
   checks.add<T::CcastToText>(&norda::ValueText::castToText, {{allocator, Type(TypeTag::Integer, false), static_cast<uint64_t>(-42), false},
                                                             {allocator, Type(TypeTag::Bool, false), 1, false}});
   checks.add<T::CcastIntervalToText>(&norda::ValueText::castIntervalToText, {{allocator, IntervalParts{90'061'000'001, 3, 14}.data(), false}});

   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      // The settings functions read the calling thread's session.
      norda::test::CurrentTransaction current{environment.transaction};
      checks.run(run);
   });
}

}
}
