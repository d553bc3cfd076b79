// The text inputs of scanned files' fields: a type's input function called on a field, its errors naming the file,
// the line and the column.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

namespace norda {

namespace {

// Result is deduced from the input function pointer, so every wrapper below gets an instance for
// its own value type and no conversion happens on the way out. The location arguments are read
// only when the input fails; a field that parses costs one indirect call.
template <class Result>
Result inputNamingTheField(StringAllocator& allocator, const char* text, uint32_t length, const Type& type,
                           Result (*input)(StringAllocator&, const Type&, const char*, uint32_t), const char* fileName, uint64_t line, uint32_t column) {
   try {
      // The argument order changes here: the wrappers take the text and length before the type,
      // while input functions take the type first. The call has to stay inside the try block, or
      // its errors would leave without their location.
      return input(allocator, type, text, length);
   } catch (const RuntimeException& error) {
      // A new exception is built because the message changes; one of a class derived from
      // RuntimeException is replaced by a plain one, and other exception types pass through
      // without a location. The line is printed as given, but the column counts from 0: column 0
      // is reported as 1. Widening before the addition keeps 4294967295 from wrapping to 0.
      throw RuntimeException(error.state, LocalizedString("norda/rts/runtime/RuntimeFunctions", "{0} file:'{1}' line:{2} column:{3}", error.message,
                                                          fileName, line, uint64_t{column} + 1));
   }
}

}

// These members give each value type a concrete function that callers outside can reach, which the
// template in the unnamed namespace cannot.
bool RuntimeFunctions::inputUInt1Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<bool> input,
                                         const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

int16_t RuntimeFunctions::inputInt16Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<int16_t> input,
                                            const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

int32_t RuntimeFunctions::inputInt32Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<int32_t> input,
                                            const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

uint32_t RuntimeFunctions::inputUInt32Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<uint32_t> input,
                                              const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

int64_t RuntimeFunctions::inputInt64Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<int64_t> input,
                                            const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

uint64_t RuntimeFunctions::inputUInt64Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<uint64_t> input,
                                              const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

double RuntimeFunctions::inputDoubleWrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type, InputOf<double> input,
                                            const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

// The type is handed on by reference, so the input function sees the caller's own object with its
// modifiers.
data128_t RuntimeFunctions::inputData128Wrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type,
                                                InputOf<data128_t> input, const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

// Nothing here copies the string's bytes: how long the result stays valid depends on what the
// input function did with the text and the allocator.
RuntimeString RuntimeFunctions::inputStringLikeWrapper(StringAllocator& allocator, const char* text, uint32_t length, const Type& type,
                                                       InputOf<RuntimeString> input, const char* fileName, uint64_t line, uint32_t column) {
   return inputNamingTheField(allocator, text, length, type, input, fileName, line, column);
}

}
