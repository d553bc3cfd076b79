// The start-up binding of the byte-string run time's proxies.
#include "cts/codegen/builder/ByteaRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = ByteaRuntime;
const RuntimeFunctionUnitBinding startupBinding{
   &P::CcompareByteBlocks::binding,    &P::CcompareMemory::binding,        &P::CinputBytea::binding,           &P::CinputByteaMask::binding,
   &P::CinputByteaKnownSafe::binding,  &P::CinputByteaRaw::binding,        &P::CoutputBytea::binding,
   &P::CinputPGBinaryBytea::binding,   &P::CinputPGBinaryByteaRaw::binding, &P::CoutputPGBinaryBytea::binding,
   &P::CinputBinaryBytea::binding,     &P::CinputBinaryByteaRaw::binding,  &P::CoutputBinaryBytea::binding,
   &P::CinputHiveBinaryBytea::binding, &P::CinputHiveBinaryByteaRaw::binding, &P::CoutputHiveBinaryBytea::binding,
   &P::CfoldStringLike::binding,       &P::Cencode::binding,               &P::Cdecode::binding,
   &P::CgetBit::binding,               &P::CgetByte::binding,              &P::CsetBit::binding,
   &P::CsetByte::binding,              &P::Csubstring::binding,            &P::CtrimBoth::binding,
   &P::Cmd5::binding};
const RuntimeFunctionUnitBinding formsBinding{&ByteaValueForms::CcastToText::binding};

}

}
