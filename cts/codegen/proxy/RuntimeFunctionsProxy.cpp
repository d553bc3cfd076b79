// The start-up binding of the proxies of norda::RuntimeFunctions.
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = RuntimeFunctions;
// Names the binding of each proxy that the header declares, so that all of them are handed over
// together while the static objects of this unit are constructed, before the program first needs
// them. The list is kept by hand: a proxy added to the header needs its address here too, and one
// removed or renamed there breaks the build here. Only addresses are passed; the function pointers
// and flags stay with the declarations, so a change of flags needs no edit in this list. The
// constant sits in an unnamed namespace, which lets the other proxy units use the same name
// startupBinding without a clash at link time.
const RuntimeFunctionUnitBinding startupBinding{
   &P::CinputBool::binding,       &P::CinputBoolMask::binding,   &P::CinputBoolKnownSafe::binding, &P::CinputBoolRaw::binding,
   &P::CinputBinaryBool::binding, &P::CinputBinaryBoolRaw::binding, &P::CinputPGBinaryBool::binding, &P::CinputPGBinaryBoolRaw::binding,
   &P::CinputHiveBinaryBool::binding, &P::CinputHiveBinaryBoolRaw::binding, &P::CoutputBinaryBool::binding,
   &P::CoutputHiveBinaryBool::binding, &P::CstringOutput::binding, &P::CstringOutputTransient::binding, &P::CgetStringOutput::binding,
   &P::CstringOutputFinish::binding, &P::CstringOutputFinishPadded::binding, &P::CstringOutputFinishAndTruncate::binding,
   &P::Cchar1Output::binding, &P::CignoreOutput::binding, &P::CinputUnknown::binding, &P::CoutputUnknown::binding,
   &P::CinputUInt1Wrapper::binding, &P::CinputInt16Wrapper::binding, &P::CinputInt32Wrapper::binding, &P::CinputUInt32Wrapper::binding,
   &P::CinputInt64Wrapper::binding, &P::CinputUInt64Wrapper::binding, &P::CinputDoubleWrapper::binding, &P::CinputData128Wrapper::binding,
   &P::CinputStringLikeWrapper::binding, &P::Cstrncmp::binding, &P::Cusleep::binding, &P::Crdtsc::binding,
   &P::CdebugOutput::binding, &P::CprintSpace::binding, &P::CprintNl::binding, &P::CprintNull::binding, &P::CprintChar::binding,
   &P::CprintString::binding, &P::CprintBytea::binding, &P::CprintInteger::binding, &P::CprintDouble::binding, &P::CprintBool::binding,
   &P::CprintPointer::binding, &P::CprintUnknown::binding, &P::CprintInt64::binding, &P::CignoreSpace::binding, &P::CignoreNl::binding,
   &P::CignoreNull::binding, &P::CignoreChar::binding, &P::CignoreString::binding, &P::CignoreInteger::binding, &P::CignoreNumeric::binding,
   &P::CignoreDouble::binding, &P::CignoreBool::binding,
   &P::CsprintfNull::binding, &P::CsprintfText::binding, &P::CsprintfInteger::binding, &P::CsprintfNumeric::binding,
   &P::CsprintfDouble::binding, &P::CsprintfChar::binding, &P::CsprintfVarChar::binding, &P::CsprintfBytea::binding,
   &P::CsprintfDate::binding, &P::CsprintfTime::binding, &P::CsprintfTimestamp::binding, &P::CsprintfInterval::binding,
   &P::CsprintfBool::binding,
   &P::CinsertInSummary::binding,
   &P::CremoveFromSummary::binding, &P::CgetStaticDeleted::binding, &P::CgetFirstDeleted::binding,  &P::CmarkDeleted::binding,
   &P::CsetDeleted::binding,      &P::CsetNotDeleted::binding,   &P::CcollectDeleted::binding,     &P::CwriteDeleted::binding,
   &P::CreadDeleted::binding,     &P::CallocOnNode::binding,     &P::CfreeOnNode::binding,         &P::CresetString::binding,
   &P::CwriteToBuffer::binding,   &P::Chash64::binding,          &P::Chash64String::binding,       &P::Chash64crc::binding,
   &P::Chash64crcString::binding, &P::Chash64aes::binding,       &P::Chash64aesString::binding,    &P::CcurrentUser::binding,
   &P::CsessionUser::binding};

}

}
