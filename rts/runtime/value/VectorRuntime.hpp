// The run time of the catalog's vector types: int2vector (smallint elements) and oidvector (oid
// elements). A vector value holds its elements one after another, little-endian, without a
// header; its text form is the elements separated by spaces, its PostgreSQL binary form a
// one-dimensional array with lower bound 0.
#pragma once

#include "rts/types/Type.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

// The type argument tells the kinds apart: tag Int2Vector is int2vector, any other tag oidvector.
class VectorRuntime {
   public:
   // Tokens separated by spaces, tabs and line feeds, each read by the element type's text input,
   // whose errors pass on; no tokens give the empty vector. Mask sets invalid and gives the empty
   // vector instead of raising; KnownSafe is for texts known to be valid.
   static RuntimeString inputVector(StringAllocator& allocator, const Type& type, RuntimeString text);
   static RuntimeString inputVectorMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& invalid);
   static RuntimeString inputVectorKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   static RuntimeString inputVectorRaw(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length);
   // The element texts separated by one space, in one reservation.
   static void outputVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString vector);
   // outputVector, outputBinaryVector and outputPGBinaryVector in the shape of the value output tables (the vector by
   // the address of its string), through which results and COPY write the catalog tables' vectors.
   static void writeText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void writeBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void writePGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The engine's binary form is the value's bytes, shared on input, the Raw form as bytes that
   // live only as long as the caller's buffer.
   static RuntimeString inputBinaryVector(StringAllocator& allocator, const Type& type, RuntimeString bytes);
   static RuntimeString inputBinaryVectorRaw(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length);
   static void outputBinaryVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString vector);

   // A PostgreSQL binary smallint or oid array with one dimension, lower bound 0 and no NULL element;
   // 22P03 for any other shape, the array input's errors for malformed bytes.
   static RuntimeString inputPGBinaryVector(StringAllocator& allocator, const Type& type, RuntimeString bytes);
   static RuntimeString inputPGBinaryVectorRaw(StringAllocator& allocator, const Type& type, const char* bytes, uint32_t length);
   static void outputPGBinaryVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString vector);

   // Vectors have no lazy-binary columnar form: 42883 always.
   [[noreturn]] static RuntimeString inputHiveBinaryVector(StringAllocator& allocator, const Type& type, RuntimeString bytes);
   [[noreturn]] static RuntimeString inputHiveBinaryVectorRaw(StringAllocator& allocator, const Type& type, const char* bytes,
      uint32_t length);
   [[noreturn]] static void outputHiveBinaryVector(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type,
      RuntimeString vector);

   // The address of element s (from 0) for exactly one subscript s inside the vector, else null.
   // An element of a vector held inline is copied to the calling thread's scratch slot, which holds
   // it until the thread's next access, since the vector itself is a copy that dies with the call.
   static const void* accessVector(RuntimeString vector, uint32_t elementSize, uint32_t subscriptCount, const int* subscripts);
};

}
