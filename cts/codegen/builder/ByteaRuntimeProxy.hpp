// The proxies of the byte-string run time (norda::ByteaRuntime) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/bytea/ByteaValueForms.hpp"

namespace norda::codegen::proxy {

// The input and output members are reached through their proxy objects; the others through their
// call helpers.
struct ByteaRuntime {
   using T = norda::ByteaRuntime;
   // Reads nothing but its arguments: an unused comparison may be dropped.
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareByteBlocks, &T::compareByteBlocks, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareMemory, &T::compareMemory, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBytea, &T::inputBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputByteaMask, &T::inputByteaMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputByteaKnownSafe, &T::inputByteaKnownSafe, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputByteaRaw, &T::inputByteaRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBytea, &T::outputBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryBytea, &T::inputPGBinaryBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryByteaRaw, &T::inputPGBinaryByteaRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputPGBinaryBytea, &T::outputPGBinaryBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryBytea, &T::inputBinaryBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryByteaRaw, &T::inputBinaryByteaRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryBytea, &T::outputBinaryBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryBytea, &T::inputHiveBinaryBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryByteaRaw, &T::inputHiveBinaryByteaRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryBytea, &T::outputHiveBinaryBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfoldStringLike, &T::foldStringLike, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cencode, &T::encode, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdecode, &T::decode, 0);
   // The bit and byte access raises for a position outside the value, so its calls always stay.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetBit, &T::getBit, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetByte, &T::getByte, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetBit, &T::setBit, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetByte, &T::setByte, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Csubstring, &T::substring, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtrimBoth, &T::trimBoth, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cmd5, &T::md5, 0);
};

// The text form of a byte string as a string: its cast into the string types.
struct ByteaValueForms {
   NORDA_RUNTIME_FUNCTION_PROXY(CcastToText, &norda::byteavalueforms::castToText, 0);
};

}
