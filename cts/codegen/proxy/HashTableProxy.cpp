// The class types and scan callback signature of the run-time hash table, built once per process,
// and the start-up binding of its proxies.
#include "cts/codegen/proxy/HashTableProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <array>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = HashTable;
// The last three entries wrap functions of norda::HashTableKeyProbe, not of the table; they are
// reached through P because their proxies are declared inside the HashTable proxy.
const RuntimeFunctionUnitBinding startupBinding{
   &P::CreleaseMem::binding, &P::CgetQueryResourcesPtr::binding, &P::Creset::binding, &P::Cinsert::binding, &P::CstoreInputTuple::binding,
   &P::CstoreInputTupleLazy::binding, &P::CbuildLazy::binding, &P::CreserveLazy::binding, &P::Creserve::binding,
   &P::Cgrow::binding, &P::CdonateDataChunks::binding, &P::CmergeLazy::binding, &P::CflushPartitions::binding,
   &P::CexchangePartitions::binding, &P::CfinishPartitions::binding, &P::CexecuteHashTableScan::binding,
   &P::CexecutePartitionedHashTableScan::binding, &P::CexecutePartitionedSerialScan::binding,
   &P::CgetOrBuildPartitionedHashTable::binding, &P::CstoreInputTuplePartitioned::binding, &P::CstoreInputTupleIntoPartition::binding, &P::Crepartition::binding,
   &P::CmergeExcept::binding, &P::CmergeExceptAll::binding, &P::CmergeIntersect::binding,
   &P::CmergeIntersectAll::binding, &P::CmergePartitionsPairwise::binding, &P::CgetMemoryConsumption::binding,
   &P::Cinit::binding, &P::CinitMT::binding, &P::Cdestroy::binding, &P::CprepareScanBits::binding, &P::CprepareScanBitsOfKey::binding, &P::CreleaseScanBits::binding};

using Table = norda::HashTable;

// The named members of the class type lie where the run-time object keeps them.
static_assert(offsetof(Table, directory) == 8 && offsetof(Table, directorySize) == 16 && offsetof(Table, shift) == 24 &&
   offsetof(Table, entryCount) == 56 && offsetof(Table, capacity) == 64 && offsetof(Table, partitionHeads) == 88 &&
   offsetof(Table, partitionTails) == 96 && sizeof(Table) == 720 && alignof(Table) == 8);
// Both members are eight bytes wide, yet an entry is aligned to only 2, so generated loads and
// stores must not assume that it starts at a multiple of 8. The entry type's descriptor therefore
// carries 1 (2 to the power 1) where the table's carries 3 (2 to the power 3 is 8).
static_assert(offsetof(Table::Entry, hash) == 0 && offsetof(Table::Entry, next) == 8 && sizeof(Table::Entry) == 16 &&
   alignof(Table::Entry) == 2);

}

ir::Type HashTable::KeyBits::getType() { return opaqueClassType<norda::HashTableKeyBits>("norda::HashTableKeyBits"); }

ir::Type HashTable::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      ir::Type word(ir::Type::Int64);
      // The members add up to the asserted offsets: 8 filler bytes, the directory at 8, its size
      // at 16, the shift at 24, 24 filler bytes from 32, the counters at 56 and 64, 16 filler
      // bytes from 72, then the heads at 88 and the tails at 96. The last filler runs from
      // partitionTables to the end; with that member at 104 it is 720 - 104 = 616 bytes. Fillers
      // count as members too, so splitting or merging one shifts the NamedField numbers in the
      // header.
      return ir::ClassDescriptor{"norda::HashTable", sizeof(Table), 3,
         {bytes.arrayOf(8), word.pointerTo(), word, word, bytes.arrayOf(24), word, word, bytes.arrayOf(16),
            word.pointerTo(), word.pointerTo(), bytes.arrayOf(sizeof(Table) - offsetof(Table, partitionTables))}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type HashTable::Entry::getType() {
   // The members refer to the type itself, so they are added once the type exists.
   static ir::ClassDescriptor descriptor{"norda::HashTable::Entry", sizeof(Table::Entry), 1, {}};
   // The descriptor is changed after classOf has received it, which is why it is a non-const
   // static. Creating the type and filling in its members happen inside one static initializer, so
   // a second thread calling this for the first time waits and does not get the type without its
   // members.
   static const ir::Type type = [] {
      ir::Type self = ir::Type::classOf(descriptor);
      descriptor.members = {ir::Type(ir::Type::Int64), self.pointerTo()};
      return self;
   }();
   return type;
}

values::ProxySignature HashTable::getScanCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // The signature is built from a pointer to this array and its length, 5. Static storage keeps
   // that pointer valid after the return, which a plain local array would not. The array's order
   // is the callback's parameter order, so it must change together with the generated scan step.
   static const std::array<ir::Type, 5> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
      HashTable::getType().pointerTo(), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

}
