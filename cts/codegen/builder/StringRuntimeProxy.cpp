// The start-up binding of the proxies of the string run time, the value texts and the run-time string view.
#include "cts/codegen/builder/StringRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

// Gathers the addresses of the binding members of three proxy structs, StringRuntime, ValueText
// and RuntimeStringView, and hands them to one namespace-scope object. The work lies in
// constructing that object during the program's static initialization, so nothing in this unit
// refers to it afterwards. C++ leaves the order of such initialization between translation units
// open in general, so initializers elsewhere must not count on these bindings being in place. The
// list is kept by hand next to the header's declarations: renaming or removing a listed proxy
// there stops this unit from compiling until its entry follows.
const RuntimeFunctionUnitBinding startupBinding{
   &StringRuntime::ChashStringWithCollation::binding, &StringRuntime::ChashStringWithCaseInsensitiveCollation::binding,
   &StringRuntime::ChashStringWithCaseSensitiveCollation::binding, &StringRuntime::CcmpStringWithCollation::binding,
   &StringRuntime::CcmpString::binding, &StringRuntime::CeqString::binding, &StringRuntime::CcmpStringChar1::binding,
   &StringRuntime::CpreserveTempString::binding, &StringRuntime::CpreserveString::binding, &StringRuntime::CpreserveStringRaw::binding,
   &StringRuntime::CtemporaryMemoryUse::binding,
   &StringRuntime::Csubstr::binding, &StringRuntime::CcopyBytes::binding, &StringRuntime::CcorrectUtf8::binding,
   &StringRuntime::CvalidateUtf8RawInFileLine::binding, &StringRuntime::CvalidateUtf8::binding,
   &StringRuntime::CvalidateUtf8Raw::binding, &StringRuntime::CcorrectUtf8RuntimeString::binding, &StringRuntime::ClimitRawString::binding,
   &StringRuntime::ClimitString::binding, &StringRuntime::CtrimString::binding,
   &StringRuntime::CassignString::binding, &StringRuntime::CcmpStringChar1WithCollation::binding,
   &StringRuntime::CcmpChar1WithCollation::binding, &StringRuntime::CeqStringWithCollation::binding,
   &StringRuntime::CeqStringWithCollationSlowPath::binding, &StringRuntime::CfixTruncatedString::binding,
   &StringRuntime::CtrimTruncatedString::binding, &StringRuntime::CinputChar1::binding,
   &StringRuntime::CcastCharString::binding, &StringRuntime::CaccessStringUtf8::binding, &StringRuntime::Cbuild::binding,
   &StringRuntime::CbuildGlobal::binding, &StringRuntime::CwriteBinary::binding, &StringRuntime::CreadBinary::binding,
   &StringRuntime::CwriteStringBody::binding, &StringRuntime::CwriteString0::binding, &StringRuntime::CwriteString0Null::binding,
   &StringRuntime::ClikeWithEscape::binding,
   &StringRuntime::ClikeWithCollation::binding, &StringRuntime::ClikeInsensitive::binding,
   &StringRuntime::Clike::binding, &StringRuntime::CbeginsWith::binding, &StringRuntime::CendsWith::binding,
   &StringRuntime::CcontainsSubstring::binding, &StringRuntime::CcontainsSubstrings::binding,
   &StringRuntime::CbeginsWithWithCollation::binding, &StringRuntime::CendsWithWithCollation::binding,
   &StringRuntime::CcontainsSubstringWithCollation::binding, &StringRuntime::CcontainsAny::binding,
   &StringRuntime::CcaseContainsAny::binding, &StringRuntime::CcontainsAnyMatchAll::binding, &StringRuntime::CcharacterLength::binding,
   &StringRuntime::Cposition::binding, &StringRuntime::CpositionBytes::binding,
   &StringRuntime::CpositionChar::binding, &StringRuntime::CpositionWithCollation::binding,
   &StringRuntime::CsubstringUtf8::binding, &StringRuntime::Coverlay::binding, &StringRuntime::Cleft::binding,
   &StringRuntime::Cright::binding, &StringRuntime::CtrimBoth::binding, &StringRuntime::CtrimLeading::binding,
   &StringRuntime::CtrimTrailing::binding, &StringRuntime::CsplitPart::binding,
   &StringRuntime::CkvSplitPart::binding, &StringRuntime::CtoUpper::binding, &StringRuntime::CtoLower::binding,
   &StringRuntime::CtoUpperChar::binding, &StringRuntime::CtoLowerChar::binding, &StringRuntime::CinitCap::binding,
   &StringRuntime::CinitCapFull::binding, &StringRuntime::CtoUpperFull::binding,
   &StringRuntime::CtoLowerFull::binding, &StringRuntime::Creverse::binding, &StringRuntime::Cascii::binding,
   &StringRuntime::Crepeat::binding, &StringRuntime::Cconcat::binding, &StringRuntime::CconcatWS::binding,
   &StringRuntime::ClPad::binding, &StringRuntime::CrPad::binding, &StringRuntime::CquoteLiteral::binding,
   &StringRuntime::CquoteIdent::binding, &StringRuntime::Creplace::binding, &StringRuntime::Cchr::binding,
   &StringRuntime::CchrMask::binding, &StringRuntime::CoctetLengthChar::binding,
   &StringRuntime::CcharToUtf8::binding, &StringRuntime::CinputStringRaw::binding,
   &StringRuntime::CinputChar1Raw::binding, &StringRuntime::CinputBinaryChar1Raw::binding, &StringRuntime::CinputString::binding,
   &StringRuntime::CinputBinaryString::binding, &StringRuntime::CinputBinaryStringRaw::binding, &StringRuntime::CinputBinaryChar1::binding,
   &StringRuntime::CoutputBinaryChar1::binding,
   &StringRuntime::CisValidUTF32Char::binding, &StringRuntime::Cspace::binding, &StringRuntime::Chex::binding,
   &StringRuntime::CcurrentSetting::binding, &StringRuntime::CsetSetting::binding,
   &StringRuntime::CresetSetting::binding,
   &StringRuntime::CregexpLike::binding, &StringRuntime::CkvRegexpMatch::binding,
   &StringRuntime::CkvRegexpExtractNth::binding, &StringRuntime::CkvRegexpReplace::binding,
   &StringRuntime::CsimilarToRegexp::binding, &StringRuntime::CsubstringRegexp::binding,
   &StringRuntime::CregexpReplace::binding, &StringRuntime::CregexpCount::binding,
   &StringRuntime::CregexpInstr::binding, &StringRuntime::CregexpMatches::binding,
   &StringRuntime::CregexpSubstr::binding, &StringRuntime::CregexpExtractNth::binding,
   &StringRuntime::CregexpExtractNthCompiled::binding, &StringRuntime::CregexpReplaceCompiled::binding, &StringRuntime::CsimilarTo::binding,
   &StringRuntime::CsimilarToCompiled::binding, &StringRuntime::CregExFind::binding, &StringRuntime::CregExFindCompiled::binding,
   &StringRuntime::CsubstringRegexpCompiled::binding, &ValueText::CcastToText::binding,
   &ValueText::CcastIntervalToText::binding, &RuntimeStringView::Cview::binding};

}

}
