// The class types and proxies of the run-time cursor (norda::Cursor, its row-index chunks) and of the
// per-worker state that fills it (norda::CursorCreate), for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/CursorCreate.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"

namespace norda::codegen::proxy {

struct Cursor {
   // "norda::Cursor", opaque to generated code.
   static ir::Type getType();
   // "norda::Cursor::Chunk": generated code reads its entries, an array of row pointers at offset 0.
   static ir::Type getChunkType();

   using T = norda::Cursor;
   NORDA_RUNTIME_FUNCTION_PROXY(CgetCursor, &T::getCursor, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmoveCursor, &T::moveCursor, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetIncrement, &T::getIncrement, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetChunk, &T::getChunk, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsetMaterialized, &T::setMaterialized, 0);
};

struct CursorCreate {
   // "norda::CursorCreate", opaque to generated code.
   static ir::Type getType();

   using T = norda::CursorCreate;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfinalize, &T::finalize, 0);
};

template <>
struct ProxyClassOf<norda::Cursor> {
   using type = proxy::Cursor;
};

template <>
struct ProxyClassOf<norda::Cursor::Chunk> {
   struct type {
      static ir::Type getType() { return Cursor::getChunkType(); }
   };
};

template <>
struct ProxyClassOf<norda::CursorCreate> {
   using type = proxy::CursorCreate;
};

}
