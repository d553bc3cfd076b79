// The class types and proxies of the object-store writer and reader (norda::ObjectStoreWriter,
// norda::ObjectStoreReader): the types that the index and deleted-set serialisation functions take, and their
// functions, bound for generated code that holds such objects in its own storage.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"

namespace norda::codegen::proxy {

struct ObjectStoreWriter {
   // "norda::ObjectStoreWriter", opaque to generated code.
   static ir::Type getType();

   using T = norda::ObjectStoreWriter;
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite, &T::write, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite32, &T::write32, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite64, &T::write64, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteBool, &T::writeBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstringChunkWrittenSize, &T::stringChunkWrittenSize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwriteStringChunk, &T::writeStringChunk, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
};

struct ObjectStoreReader {
   // "norda::ObjectStoreReader", opaque to generated code.
   static ir::Type getType();

   using T = norda::ObjectStoreReader;
   NORDA_RUNTIME_FUNCTION_PROXY(Cread, &T::read, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cread32, &T::read32, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cread64, &T::read64, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreadBool, &T::readBool, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
};

template <>
struct ProxyClassOf<norda::ObjectStoreWriter> {
   using type = proxy::ObjectStoreWriter;
};
template <>
struct ProxyClassOf<norda::ObjectStoreReader> {
   using type = proxy::ObjectStoreReader;
};

}
