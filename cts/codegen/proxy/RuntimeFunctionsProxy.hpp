// The proxies of the run-time functions on SQL values (norda::RuntimeFunctions) that generated code calls.
#pragma once

#include "cts/codegen/proxy/MatchCollectorProxy.hpp"
#include "cts/codegen/proxy/ObjectStoreProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/ScriptStringProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

namespace norda::codegen::proxy {

struct RuntimeFunctions {
   using T = norda::RuntimeFunctions;
   // The bool cast of text in the modes that raise, set a failure flag, and trust the text.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBool, &T::inputBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBoolMask, &T::inputBoolMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBoolKnownSafe, &T::inputBoolKnownSafe, ir::FunctionFlags::ReadOnly);
   // The same of bytes and their length, and the binary forms: (allocator, type, bytes) for the inputs,
   // (allocator, writer, its context, type, value) for the outputs.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBoolRaw, &T::inputBoolRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryBool, &T::inputBinaryBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryBoolRaw, &T::inputBinaryBoolRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryBool, &T::inputPGBinaryBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryBoolRaw, &T::inputPGBinaryBoolRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryBool, &T::inputHiveBinaryBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryBoolRaw, &T::inputHiveBinaryBoolRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputBinaryBool, &T::outputBinaryBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryBool, &T::outputHiveBinaryBool, 0);
   // The writers that build a string in a slot, the choice between them, the finishing of the slot (slot, and the
   // limit and blank trimming of a truncating cast), the writers of a code point and of nothing, and the unknown type.
   NORDA_RUNTIME_FUNCTION_PROXY(CstringOutput, &T::stringOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstringOutputTransient, &T::stringOutputTransient, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetStringOutput, &T::getStringOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstringOutputFinish, &T::stringOutputFinish, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstringOutputFinishPadded, &T::stringOutputFinishPadded, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstringOutputFinishAndTruncate, &T::stringOutputFinishAndTruncate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cchar1Output, &T::char1Output, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreOutput, &T::ignoreOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUnknown, &T::inputUnknown, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputUnknown, &T::outputUnknown, 0);
   // A scanned field's text input through the type's input function, naming the field in its error (allocator,
   // bytes, length, type, input function, file name, line, column).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUInt1Wrapper, &T::inputUInt1Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInt16Wrapper, &T::inputInt16Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInt32Wrapper, &T::inputInt32Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUInt32Wrapper, &T::inputUInt32Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInt64Wrapper, &T::inputInt64Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputUInt64Wrapper, &T::inputUInt64Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDoubleWrapper, &T::inputDoubleWrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputData128Wrapper, &T::inputData128Wrapper, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputStringLikeWrapper, &T::inputStringLikeWrapper, 0);
   // The blank-filled comparison of two byte strings (bytes, length, bytes, length), a pause and the time-stamp
   // counter, which must not be merged.
   // Debug printing to the standard error stream and its do-nothing twins: they print, so none carries flags.
   NORDA_RUNTIME_FUNCTION_PROXY(CdebugOutput, &T::debugOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintSpace, &T::printSpace, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintNl, &T::printNl, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintNull, &T::printNull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintChar, &T::printChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintString, &T::printString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintBytea, &T::printBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintInteger, &T::printInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintDouble, &T::printDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintBool, &T::printBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintPointer, &T::printPointer, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintUnknown, &T::printUnknown, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintInt64, &T::printInt64, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreSpace, &T::ignoreSpace, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreNl, &T::ignoreNl, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreNull, &T::ignoreNull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreChar, &T::ignoreChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreString, &T::ignoreString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreInteger, &T::ignoreInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreNumeric, &T::ignoreNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreDouble, &T::ignoreDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CignoreBool, &T::ignoreBool, 0);
   // The pieces of a sprintf statement, each appending one conversion to a script string and answering the
   // position after it (resources, the value's words, the string, position, limit, width, precision, flags).
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfNull, &T::sprintfNull, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfText, &T::sprintfText, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfInteger, &T::sprintfInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfNumeric, &T::sprintfNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfDouble, &T::sprintfDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfChar, &T::sprintfChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfVarChar, &T::sprintfVarChar, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfBytea, &T::sprintfBytea, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfDate, &T::sprintfDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfTime, &T::sprintfTime, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfTimestamp, &T::sprintfTimestamp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfInterval, &T::sprintfInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsprintfBool, &T::sprintfBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cstrncmp, &T::strncmp, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cusleep, &T::usleep, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Crdtsc, &T::rdtsc, 0);
   // Widens the version summary of a partition's group of 1024 tuples to cover a tuple, and narrows it.
   NORDA_RUNTIME_FUNCTION_PROXY(CinsertInSummary, &T::insertInSummary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CremoveFromSummary, &T::removeFromSummary, 0);
   // The deleted rows of a partition: the marker record, and the set of their tuple ids with the version slots
   // and summary words that follow it. Calls of them stay even when nothing reads their result.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetStaticDeleted, &T::getStaticDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetFirstDeleted, &T::getFirstDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmarkDeleted, &T::markDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetDeleted, &T::setDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetNotDeleted, &T::setNotDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcollectDeleted, &T::collectDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteDeleted, &T::writeDeleted, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreadDeleted, &T::readDeleted, 0);
   // A partition's storage, and a string cell emptied back into its region.
   NORDA_RUNTIME_FUNCTION_PROXY(CallocOnNode, &T::allocOnNode, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfreeOnNode, &T::freeOnNode, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CresetString, &T::resetString, 0);
   // Room at the end of an output buffer, which it first writes to its file once it is full.
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteToBuffer, &T::writeToBuffer, 0);
   // Seeded hashes of a byte range and of a string's bytes: MurmurHash64A, and the two CRC-32C lanes of the
   // default tuple hash (also under its other name).
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64, &T::hash64, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64String, &T::hash64String, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64crc, &T::hash64crc, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64crcString, &T::hash64crcString, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64aes, &T::hash64aes, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Chash64aesString, &T::hash64aesString, ir::FunctionFlags::ReadOnly);
   // The session's user names, which SET ROLE and SET SESSION AUTHORIZATION change between statements.
   NORDA_RUNTIME_FUNCTION_PROXY(CcurrentUser, &T::currentUser, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsessionUser, &T::sessionUser, 0);
};

}
