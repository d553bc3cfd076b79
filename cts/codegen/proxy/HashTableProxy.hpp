// The class types and proxies of the run-time hash table (norda::HashTable) for generated code,
// which reads its directory and counters itself and calls its exported functions.
#pragma once

#include "cts/codegen/builder/CollatorProxy.hpp"
#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"

namespace norda::codegen::proxy {

struct HashTable {
   // "norda::HashTable": the run-time object's size and alignment, with the directory, its size
   // and shift, the entry count and fill limit and the partition heads and tails at their places;
   // int8 arrays cover the rest.
   static ir::Type getType();

   static constexpr NamedField hashTable{1, "hashTable"};
   static constexpr NamedField hashTableSize{2, "hashTableSize"};
   static constexpr NamedField hashTableShift{3, "hashTableShift"};
   static constexpr NamedField entryCount{5, "entryCount"};
   static constexpr NamedField fillLimit{6, "fillLimit"};
   static constexpr NamedField headPartitionPtrs{8, "headPartitionPtrs"};
   static constexpr NamedField tailPartitionPtrs{9, "tailPartitionPtrs"};

   struct Entry {
      // "norda::HashTable::Entry": the hash and the link to the next entry of the chain, a
      // pointer to this same type; the tuple bytes follow.
      static ir::Type getType();

      static constexpr NamedField hash{0, "hash"};
      static constexpr NamedField next{1, "next"};
   };

   // int1 (int8*, int8*, norda::HashTable*, int64, int64): query state, thread state, table and
   // the slot range of the generated scan step.
   static values::ProxySignature getScanCallbackSignature();

   using T = norda::HashTable;
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetQueryResourcesPtr, &T::getQueryResourcesPtr, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinsert, &T::insert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleLazy, &T::storeInputTupleLazy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbuildLazy, &T::buildLazy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreserveLazy, &T::reserveLazy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creserve, &T::reserve, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cgrow, &T::grow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdonateDataChunks, &T::donateDataChunks, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeLazy, &T::mergeLazy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CflushPartitions, &T::flushPartitions, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CexchangePartitions, &T::exchangePartitions, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishPartitions, &T::finishPartitions, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CexecuteHashTableScan, &T::executeHashTableScan, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CexecutePartitionedHashTableScan, &T::executePartitionedHashTableScan, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CexecutePartitionedSerialScan, &T::executePartitionedSerialScan, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetOrBuildPartitionedHashTable, &T::getOrBuildPartitionedHashTable, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuplePartitioned, &T::storeInputTuplePartitioned, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleIntoPartition, &T::storeInputTupleIntoPartition, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Crepartition, &T::repartition, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeExcept, &T::mergeExcept, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeExceptAll, &T::mergeExceptAll, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeIntersect, &T::mergeIntersect, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeIntersectAll, &T::mergeIntersectAll, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergePartitionsPairwise, &T::mergePartitionsPairwise, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetMemoryConsumption, &T::getMemoryConsumption, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinitMT, &T::initMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);

   struct KeyBits {
      // "norda::HashTableKeyBits", opaque: the key bits a filter probe's scan shares between its workers.
      static ir::Type getType();
   };
   // (bits, table, key type, collator, rows of the scan, whether the table outgrows the caches, query memory) before
   // the scan's workers start; (bits, query memory) after the scan.
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareScanBits, &norda::HashTableKeyProbe::prepareScanBits, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareScanBitsOfKey, &norda::HashTableKeyProbe::prepareScanBitsOfKey, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseScanBits, &norda::HashTableKeyProbe::releaseScanBits, 0);
};

template <>
struct ProxyClassOf<norda::HashTable> {
   using type = proxy::HashTable;
};
template <>
struct ProxyClassOf<norda::HashTableKeyBits> {
   using type = proxy::HashTable::KeyBits;
};

}
