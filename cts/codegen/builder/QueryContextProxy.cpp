// The class types of the query's resources, transaction, schema, execution input, external source and partitions,
// built once per process from the run-time classes' own size and alignment.
#include "cts/codegen/builder/QueryContextProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"

#include <bit>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using Resources = norda::QueryResources;

// The members generated code reaches, and what lies between them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t stringAllocatorOffset = offsetof(Resources, stringAllocator);
constexpr size_t cancelationOffset = offsetof(Resources, cancelation);
// With memory at offset 0 no filler precedes it, which makes it member 0 of the class type.
static_assert(offsetof(Resources, memory) == 0);
#pragma GCC diagnostic pop
constexpr size_t afterMemory = sizeof(norda::ExternalMemoryRegion);
constexpr size_t afterStringAllocator = stringAllocatorOffset + sizeof(norda::StringAllocator);
constexpr size_t afterCancelation = cancelationOffset + sizeof(void*);
// The filler lengths below are unsigned differences, so a changed member order would wrap them to
// huge values; this stops the build instead. For example, a region of 64 bytes and an allocator at
// offset 80 give a filler of 16.
static_assert(stringAllocatorOffset >= afterMemory && cancelationOffset >= afterStringAllocator && sizeof(Resources) >= afterCancelation);

// The class names here are the proxies of this namespace, not the run-time classes of the same
// names.
const RuntimeFunctionUnitBinding startupBinding{&ExecutionInputInfo::CgetParameters::binding, &ExecutionInputInfo::Ccontains::binding,
                                                &ExecutionInputInfo::CloadUInt64::binding, &ExecutionInputInfo::CloadPointer::binding,
                                                &QueryResources::CgetThreadBumpAllocator::binding, &BumpAllocator::CreleaseAll::binding};

}

// The member list must match the indexes in the header: memory is 0, stringAllocator 2 and
// cancelation 4, with fillers at 1, 3 and 5. A filler keeps its place even when its length is 0,
// so the indexes do not depend on the padding.
ir::Type QueryResources::getType() {
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      // The alignment is given as a power of two: countr_zero turns 8 into 3 and 16 into 4.
      return ir::ClassDescriptor{"norda::QueryResources", sizeof(Resources), static_cast<uint32_t>(std::countr_zero(alignof(Resources))),
                                 {ExternalMemoryRegion::getType(),
                                  bytes.arrayOf(stringAllocatorOffset - afterMemory), StringAllocator::getType(),
                                  bytes.arrayOf(cancelationOffset - afterStringAllocator), bytes.pointerTo(),
                                  bytes.arrayOf(sizeof(Resources) - afterCancelation)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

// The qualified norda:: name is essential: plain BumpAllocator would be the proxy struct itself,
// and the type would get that struct's size and alignment.
ir::Type BumpAllocator::getType() { return opaqueClassType<norda::BumpAllocator>("norda::BumpAllocator"); }

ir::Type Transaction::getType() { return opaqueClassType<norda::Transaction>("norda::Transaction"); }

// sizeof and alignof need the complete class, while the header only declares Schema, so this
// definition belongs here with the include. The same holds for Transaction, ExternalFormatSource
// and Partition.
ir::Type Schema::getType() { return opaqueClassType<norda::Schema>("norda::Schema"); }

ir::Type ExecutionInputInfo::getType() { return opaqueClassType<norda::ExecutionInputInfo>("norda::ExecutionInputInfo"); }

ir::Type ExternalFormatSource::getType() { return opaqueClassType<norda::ExternalFormatSource>("norda::ExternalFormatSource"); }

ir::Type Partition::getType() { return opaqueClassType<norda::Partition>("norda::Partition"); }

}
