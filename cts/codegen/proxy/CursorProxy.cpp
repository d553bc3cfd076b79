// The class types of the run-time cursor, its chunks and its filling state, built once per process, and the
// start-up binding of their proxies.
#include "cts/codegen/proxy/CursorProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&Cursor::CgetCursor::binding, &Cursor::CmoveCursor::binding,
                                                &Cursor::CgetIncrement::binding, &Cursor::CgetChunk::binding,
                                                &Cursor::CsetMaterialized::binding, &CursorCreate::Cinit::binding,
                                                &CursorCreate::Cdestroy::binding, &CursorCreate::CstoreInputTuple::binding,
                                                &CursorCreate::Cfinalize::binding};

}

ir::Type Cursor::getType() { return opaqueClassType<norda::Cursor>("norda::Cursor"); }

ir::Type Cursor::getChunkType() {
   static_assert(offsetof(norda::Cursor::Chunk, entries) == 0);
   return opaqueClassType<norda::Cursor::Chunk>("norda::Cursor::Chunk");
}

ir::Type CursorCreate::getType() { return opaqueClassType<norda::CursorCreate>("norda::CursorCreate"); }

}
