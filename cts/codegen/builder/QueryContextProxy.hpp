// The class types that stand in generated code for the objects a running query hands it: its
// resources, its transaction, the catalog schema it reads, the input of its execution, the source of
// its external input and the partitions of its tables.
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

namespace norda {
class ExternalFormatSource;
class Partition;
class Schema;
class Transaction;
}

namespace norda::codegen::proxy {

struct QueryResources {
   // "norda::QueryResources": the object's size and alignment with the members that generated code reaches at
   // their places, int8 arrays over the rest.
   static ir::Type getType();
   // The query's memory region (an embedded "norda::ExternalMemoryRegion"), its string allocator (an embedded
   // "norda::StringAllocator") and the pointer to the cancellation state byte of its transaction.
   static constexpr NamedField memory{0, "memory"};
   static constexpr NamedField stringAllocator{2, "stringAllocator"};
   static constexpr NamedField cancelation{4, "cancelation"};

   // The bump allocator of the calling thread's worker slot.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetThreadBumpAllocator, &norda::QueryResources::getThreadBumpAllocator, 0);
};

struct BumpAllocator {
   // "norda::BumpAllocator", opaque to generated code.
   static ir::Type getType();

   // Frees the whole buffer at once.
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseAll, &norda::BumpAllocator::releaseAll, 0);
};

struct Transaction {
   // "norda::Transaction", opaque to generated code.
   static ir::Type getType();
};

struct Schema {
   // "norda::Schema", opaque to generated code.
   static ir::Type getType();
};

struct ExecutionInputInfo {
   // "norda::ExecutionInputInfo", opaque to generated code.
   static ir::Type getType();

   // The execution's packed parameter block, which stays put while the execution runs: declared to depend on the
   // object's address alone.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetParameters, &norda::ExecutionInputInfo::getParameters, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(Ccontains, &norda::ExecutionInputInfo::contains, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CloadUInt64, &norda::ExecutionInputInfo::loadUInt64, 0);
   // Bound, asked by nobody.
   NORDA_RUNTIME_FUNCTION_PROXY(CloadPointer, &norda::ExecutionInputInfo::loadPointer, 0);
};

struct ExternalFormatSource {
   // "norda::ExternalFormatSource", opaque to generated code, which builds the source's subclass in its state.
   static ir::Type getType();
};

struct Partition {
   // "norda::Partition", opaque to generated code.
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::QueryResources> {
   using type = proxy::QueryResources;
};

template <>
struct ProxyClassOf<norda::BumpAllocator> {
   using type = proxy::BumpAllocator;
};

template <>
struct ProxyClassOf<norda::Transaction> {
   using type = proxy::Transaction;
};

template <>
struct ProxyClassOf<norda::Schema> {
   using type = proxy::Schema;
};

template <>
struct ProxyClassOf<norda::ExecutionInputInfo> {
   using type = proxy::ExecutionInputInfo;
};

template <>
struct ProxyClassOf<norda::ExternalFormatSource> {
   using type = proxy::ExternalFormatSource;
};

template <>
struct ProxyClassOf<norda::Partition> {
   using type = proxy::Partition;
};

}
