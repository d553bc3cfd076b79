// The class type and callback signature of the in-memory temporary result, built once per process, and the
// start-up binding of its proxies.
#include "cts/codegen/proxy/TempProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = Temp;
// The proxies of the position and chunk types have no entries, since those two structs declare
// only types and offsets.
const RuntimeFunctionUnitBinding startupBinding{&P::Cinit::binding,
                                                &P::Cdestroy::binding,
                                                &P::Creset::binding,
                                                &P::CstoreInputTuple::binding,
                                                &P::CmergeChunksMT::binding,
                                                &P::Cempty::binding,
                                                &P::Cenumerate::binding,
                                                &P::CgetEnd::binding,
                                                &P::CisEnd::binding,
                                                &P::Cmerge::binding};

}

ir::Type Temp::getType() {
   static_assert(sizeof(norda::Temp) == 64 && alignof(norda::Temp) == 8);
   // Generated code reaches these members by byte offset, 40 for the chunk count and 48 for the
   // first chunk, so a reordered member would be misread without any error at run time. The
   // asserts turn that into a build failure.
   static_assert(offsetof(norda::Temp, chunkCount) == chunkCountOffset && offsetof(norda::Temp, firstChunk) == firstChunkOffset);
   static_assert(offsetof(norda::Temp::Chunk, count) == chunkEntryCountOffset && offsetof(norda::Temp::Chunk, entries) == chunkEntriesOffset);
   return opaqueClassType<norda::Temp>("norda::Temp");
}

ir::Type TempPosition::getType() {
   // The chunk pointer fills bytes 0 to 7 and the index starts at 8, which together make up the 16
   // bytes.
   static_assert(sizeof(norda::Temp::Position) == 16 && offsetof(norda::Temp::Position, chunk) == TempPosition::chunkOffset &&
                 offsetof(norda::Temp::Position, index) == TempPosition::indexOffset);
   return opaqueClassType<norda::Temp::Position>("norda::Temp::Position");
}

// The chunk offsets that generated code uses are checked in Temp::getType(), not here.
ir::Type TempChunk::getType() { return opaqueClassType<norda::Temp::Chunk>("norda::Temp::Chunk"); }

// The callback receives a chunk and a start index instead of a single tuple, so it has four
// arguments and loops over the entries itself.
values::ProxySignature Temp::Cenumerate::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // Static for the same reason as the result type: the returned signature is given the array's
   // address, which has to outlive this call.
   static const std::array<ir::Type, 4> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                  ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

}
