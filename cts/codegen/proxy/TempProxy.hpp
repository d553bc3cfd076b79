// The class type and proxies of the in-memory temporary result (norda::Temp) for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/Temp.hpp"

#include <cstdint>

namespace norda::codegen::proxy {

struct Temp {
   // "norda::Temp": 64 bytes, 8-byte aligned; generated code reads the chunk list through the offsets below.
   static ir::Type getType();
   static constexpr uint64_t chunkCountOffset = 40;
   static constexpr uint64_t firstChunkOffset = 48;
   // Of a Temp::Chunk: the number of entries and the first entry's pointer.
   static constexpr uint64_t chunkEntryCountOffset = 0;
   static constexpr uint64_t chunkEntriesOffset = 16;

   using T = norda::Temp;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeChunksMT, &T::mergeChunksMT, 0);
   // Whether the temp holds no tuple; bound, asked by nobody.
   NORDA_RUNTIME_FUNCTION_PROXY(Cempty, &T::empty, 0);
   // The steps of recursive queries: the place behind the last tuple, whether nothing lies behind a place, and
   // the move of every tuple behind those of another temp.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetEnd, &T::getEnd, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CisEnd, &T::isEnd, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cmerge, &T::merge, 0);
   // A pipeline launch: the launcher generates the callback with the callback signature's types.
   struct Cenumerate final : RuntimeFunctionProxy<Cenumerate, &T::enumerate, 0> {
      static constexpr const char* functionName = "&T::enumerate";
      // int1 (int8*, int8*, int8*, int64): query state, thread state, chunk, index of its first tuple to scan.
      static values::ProxySignature getCallbackSignature();
   };
};

// "norda::Temp::Position", 16 bytes: the chunk (null when the temp was empty) and the index in it.
struct TempPosition {
   static ir::Type getType();
   static constexpr uint64_t chunkOffset = 0;
   static constexpr uint64_t indexOffset = 8;
};

// "norda::Temp::Chunk", opaque: generated code reads it through the offsets of proxy::Temp.
struct TempChunk {
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::Temp> {
   using type = proxy::Temp;
};

template <>
struct ProxyClassOf<norda::Temp::Position> {
   using type = proxy::TempPosition;
};

template <>
struct ProxyClassOf<norda::Temp::Chunk> {
   using type = proxy::TempChunk;
};

}
