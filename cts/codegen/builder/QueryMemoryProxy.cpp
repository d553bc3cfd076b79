// The class type of a memory region, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/builder/QueryMemoryProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <bit>
#include <cstddef>

namespace norda::codegen::proxy {

namespace {

// Ties the memory and exception proxies to their exported functions during static initialisation,
// and supplies the class types and member addresses that generated code needs to reach a query's
// memory. The list is worked through in order, and the first proxy that cannot be bound ends the
// process. Binding compares only parameter kinds and signs, so the class types are not built here
// but when a signature first asks for them. The ExternalMemoryRegion entries return the bindings
// already made for MemoryRegion, as they forward to the same functions.
const RuntimeFunctionUnitBinding startupBinding{&MemoryRegion::CallocateAligned::binding, &MemoryRegion::CdeallocateAligned::binding,
                                                &MemoryRegion::CallocateAlignedLocked::binding,
                                                &MemoryRegion::CdeallocateAlignedLocked::binding,
                                                &MemoryRegion::Callocate::binding, &MemoryRegion::Cdeallocate::binding,
                                                &MemoryRegion::CallocateLocked::binding, &MemoryRegion::CdeallocateLocked::binding,
                                                &ExternalMemoryRegion::Callocate::binding, &ExternalMemoryRegion::Cdeallocate::binding,
                                                &ExternalMemoryRegion::CallocateLocked::binding,
                                                &ExternalMemoryRegion::CdeallocateLocked::binding,
                                                &RuntimeException::CthrowNullException::binding,
                                                &RuntimeException::CthrowExternalScanNullException::binding, &RuntimeException::CthrowDiv0::binding,
                                                &RuntimeException::CthrowOverflow::binding, &RuntimeException::CthrowCanceled::binding,
                                                &RuntimeException::CthrowIntegerOutOfRange::binding, &RuntimeException::CthrowDoubleOverflow::binding,
                                                &RuntimeException::CthrowDoubleUnderflow::binding,
                                                &RuntimeException::CthrowBulkInsertNotSupported::binding, &RuntimeException::CthrowSelectReturnedMultipleValues::binding,
                                                &RuntimeException::CthrowUniqueConstraintViolation::binding,
                                                &RuntimeException::CthrowScalarSubqueryNonScalarException::binding,
                                                &RuntimeException::CthrowForeignKeyConstraintViolation::binding,
                                                &RuntimeException::CthrowTupleTooLargeException::binding,
                                                &RuntimeException::CthrowSetRequiresParameterName::binding,
                                                &RuntimeException::CthrowUnexpectedNull::binding,
                                                &RuntimeException::CthrowAssertionFailedRaw::binding,
                                                &RuntimeException::CthrowInvalidUTF8SequenceException::binding,
                                                &RuntimeException::CthrowInvalidUTF8SequenceInFileException::binding,
                                                &RuntimeException::CthrowInvalidUTF8SequenceInFileLineException::binding};

}

// Both statics are initialised on the first call, which C++ makes safe between threads, and later
// calls return the same type. The descriptor has to come first because the type is made from it.
ir::Type MemoryRegion::getType() {
   // The alignment is passed as a power of two: countr_zero turns an alignment of 8 into 3 and one
   // of 16 into 4. The body is a single int8 array as long as the stated size, so generated code
   // sees no fields.
   static const ir::ClassDescriptor descriptor{"norda::MemoryRegion", sizeof(norda::ExternalMemoryRegion),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::ExternalMemoryRegion))),
                                               {ir::Type(ir::Type::Int8).arrayOf(sizeof(norda::ExternalMemoryRegion))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

// RetypedRegionProxy puts a pointer to this type in place of the first argument type of the memory
// region's functions.
ir::Type ExternalMemoryRegion::getType() { return opaqueClassType<norda::ExternalMemoryRegion>("norda::ExternalMemoryRegion"); }

// Emits address arithmetic only and loads nothing; queryResources must point to an object laid out
// as QueryResources::getType().
ir::IRValue emitQueryMemoryAddress(CodeGen& codegen, ir::IRValue queryResources) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The first index stays at the object pointed to, and the second picks the member. With member
   // index 0 the path is {0, 0}, which adds no offset.
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(QueryResources::memory.index))};
   return builder.gep(QueryResources::getType(), queryResources, path, QueryResources::memory.name);
}

ir::IRValue emitStringAllocatorAddress(CodeGen& codegen, ir::IRValue queryResources) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The index comes from the member's description, so it must agree with the field order of
   // QueryResources::getType(); another index would yield a different member's address.
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(QueryResources::stringAllocator.index))};
   return builder.gep(QueryResources::getType(), queryResources, path, QueryResources::stringAllocator.name);
}

}
