// The bool input of text from bytes and their length, and bool's binary forms: one byte, 0 for false.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <string>

namespace norda {

namespace {

// Bool values arrive here as text or as a single byte, and leave as a single byte. Text is copied
// and handed to parseBool, while the binary readers share one length check and differ in the error
// message they pass to it. The overloads taking a RuntimeString unpack its pointer and length and
// forward to their raw counterparts, and the Hive output forwards to the plain binary one.
constexpr const char* modulePath = "rts/runtime/RuntimeFunctions";

// The length is checked before data[0] is touched, so empty input throws instead of reading a byte
// that may not exist. A nonzero byte counts as true, so 0x02 reads as true just like 0x01.
bool readByte(const char* data, uint32_t length, const char* message) {
   if (length != 1) throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, message));
   return data[0] != 0;
}

}

bool RuntimeFunctions::inputBoolRaw(StringAllocator&, const Type&, const char* data, uint32_t length) {
   // The text reader reads the byte after the text, which the caller's bytes need not have.
   const std::string text(data, length);
   // The copy ends in a zero byte at index length, and the length passed on leaves that terminator
   // out.
   return parseBool(text.c_str(), length);
}

bool RuntimeFunctions::inputBinaryBoolRaw(StringAllocator&, const Type&, const char* data, uint32_t length) {
   return readByte(data, length, "invalid binary bool literal");
}

bool RuntimeFunctions::inputBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString bytes) {
   return inputBinaryBoolRaw(allocator, type, bytes.data(), bytes.length());
}

bool RuntimeFunctions::inputPGBinaryBoolRaw(StringAllocator&, const Type&, const char* data, uint32_t length) {
   return readByte(data, length, "invalid Postgres binary bool literal");
}

bool RuntimeFunctions::inputPGBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString bytes) {
   return inputPGBinaryBoolRaw(allocator, type, bytes.data(), bytes.length());
}

bool RuntimeFunctions::inputHiveBinaryBoolRaw(StringAllocator&, const Type&, const char* data, uint32_t length) {
   return readByte(data, length, "invalid Hive binary bool literal");
}

bool RuntimeFunctions::inputHiveBinaryBool(StringAllocator& allocator, const Type& type, RuntimeString bytes) {
   return inputHiveBinaryBoolRaw(allocator, type, bytes.data(), bytes.length());
}

void RuntimeFunctions::outputBinaryBool(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // The low byte alone decides: 0x100 is written as 0, and 0x02 as 1.
   const char byte = (value & 0xFF) ? 1 : 0;
   writeValueOutput(allocator, writer, context, &byte, 1);
}

void RuntimeFunctions::outputHiveBinaryBool(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   outputBinaryBool(allocator, writer, context, type, value);
}

}
