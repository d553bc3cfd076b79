// The class type and proxies through which generated code takes memory from the query's memory region and
// gives it back, and the raising of the null-constraint violation and of the error exits of generated functions.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/Type.hpp"

#include <vector>

namespace norda::codegen::proxy {

struct MemoryRegion {
   // "norda::MemoryRegion", opaque to generated code.
   static ir::Type getType();

   using T = norda::MemoryRegion;
   // (region, size, alignment, zeroed, large hint): the block, given back through CdeallocateAligned.
   NORDA_RUNTIME_FUNCTION_PROXY(CallocateAligned, &T::allocateAligned, 0);
   // (region, block, size it was allocated with).
   NORDA_RUNTIME_FUNCTION_PROXY(CdeallocateAligned, &T::deallocateAligned, 0);
   // The same under the region's lock, for code that several workers run at once.
   NORDA_RUNTIME_FUNCTION_PROXY(CallocateAlignedLocked, &T::allocateAlignedLocked, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdeallocateAlignedLocked, &T::deallocateAlignedLocked, 0);
   // The unaligned forms (region, size, zeroed, large hint) and (region, block, size), bound for generated code,
   // which today takes aligned blocks only.
   NORDA_RUNTIME_FUNCTION_PROXY(Callocate, &T::allocate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdeallocate, &T::deallocate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CallocateLocked, &T::allocateLocked, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdeallocateLocked, &T::deallocateLocked, 0);
};

// The proxy of the MemoryRegion function that Region proxies, with the object typed as Object::getType(): the same
// entry point, symbol and declaration, so a program that calls both forms declares the function once.
template <class Self, class Region, class Object>
class RetypedRegionProxy : public values::ProxyMethod {
   public:
   static const Self& object() noexcept {
      static constexpr Self instance{};
      return instance;
   }
   static const BoundRuntimeFunction& binding() { return Region::binding(); }
   static values::ProxySignature signature() {
      static const std::vector<ir::Type> arguments = [] {
         const values::ProxySignature of = Region::signature();
         std::vector<ir::Type> list(of.arguments, of.arguments + of.count);
         list[0] = Object::getType().pointerTo();
         return list;
      }();
      return {Region::signature().result, arguments.data(), arguments.size()};
   }
   static ir::IRFunction declareIn(CodeGen& codegen) { return Region::declareIn(codegen); }
   template <class... Values>
   static values::RawValue call(Values... arguments) {
      return Region::call(arguments...);
   }

   values::ProxySignature getSignature() const override { return signature(); }
   ir::IRFunction declare(CodeGen& codegen) const override { return declareIn(codegen); }
};

// The query's own region, the member "memory" of norda::QueryResources, which holds the memory region at its start:
// the unaligned functions of the memory region on it.
struct ExternalMemoryRegion {
   // "norda::ExternalMemoryRegion", opaque to generated code.
   static ir::Type getType();

   struct Callocate final : RetypedRegionProxy<Callocate, MemoryRegion::Callocate, ExternalMemoryRegion> {};
   struct Cdeallocate final : RetypedRegionProxy<Cdeallocate, MemoryRegion::Cdeallocate, ExternalMemoryRegion> {};
   struct CallocateLocked final : RetypedRegionProxy<CallocateLocked, MemoryRegion::CallocateLocked, ExternalMemoryRegion> {};
   struct CdeallocateLocked final : RetypedRegionProxy<CdeallocateLocked, MemoryRegion::CdeallocateLocked, ExternalMemoryRegion> {};
};

// Emits the address of the member "memory" of norda::QueryResources, the region of the query's memory. It is
// the object's first member, so its address is the object's.
ir::IRValue emitQueryMemoryAddress(CodeGen& codegen, ir::IRValue queryResources);
// Emits the address of the member "stringAllocator" of norda::QueryResources, the allocator of strings that
// live as long as the query.
ir::IRValue emitStringAllocatorAddress(CodeGen& codegen, ir::IRValue queryResources);

struct RuntimeException {
   // Raises 23502 "non-NULL value required".
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowNullException, &norda::RuntimeException::throwNullException, ir::FunctionFlags::NoReturn);
   // Raises 23502 for a scanned field that is the NULL text of a column that is not nullable.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowExternalScanNullException, &norda::RuntimeException::throwExternalScanNullException,
                                ir::FunctionFlags::NoReturn);
   // The error exits of generated functions: 22012 division by zero, 22003 overflow, 57014 canceled.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowDiv0, &norda::RuntimeException::throwDiv0, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowOverflow, &norda::RuntimeException::throwOverflow, ir::FunctionFlags::NoReturn);
   // 22003 of integer arithmetic and casts, by the width in bytes, and of double precision arithmetic.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowIntegerOutOfRange, &norda::RuntimeException::throwIntegerOutOfRange, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowDoubleOverflow, &norda::RuntimeException::throwDoubleOverflow, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowDoubleUnderflow, &norda::RuntimeException::throwDoubleUnderflow, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowCanceled, &norda::RuntimeException::throwCanceled, ir::FunctionFlags::NoReturn);
   // 0A000 "This table does not support INSERT BULK."
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowBulkInsertNotSupported, &norda::RuntimeException::throwBulkInsertNotSupported,
                                ir::FunctionFlags::NoReturn);
   // 21000 "Expected one value but received multiple values": a query of a script that must deliver one row.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowSelectReturnedMultipleValues, &norda::RuntimeException::throwSelectReturnedMultipleValues,
                                ir::FunctionFlags::NoReturn);
   // 23505, the unique violation told apart by the conflicting version's stamp and the reader's visibility.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowUniqueConstraintViolation, &norda::RuntimeException::throwUniqueConstraintViolation,
                                ir::FunctionFlags::NoReturn);
   // 21000, a scalar subquery that produced a second row.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowScalarSubqueryNonScalarException, &norda::RuntimeException::throwScalarSubqueryNonScalarException,
                                ir::FunctionFlags::NoReturn);
   // 54S01 "tuple too large": a tuple that no memory block or page of an operator can hold.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowTupleTooLargeException, &norda::RuntimeException::throwTupleTooLargeException,
                                ir::FunctionFlags::NoReturn);
   // 23503 "foreign key constraint violation".
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowForeignKeyConstraintViolation, &norda::RuntimeException::throwForeignKeyConstraintViolation,
                                ir::FunctionFlags::NoReturn);
   // 22004 "SET requires parameter name": set_config without a name.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowSetRequiresParameterName, &norda::RuntimeException::throwSetRequiresParameterName,
                                ir::FunctionFlags::NoReturn);
   // Bound for code that checks a value of a type without NULL (42804), its own assertions (XX000, the text of the
   // given length) and UTF-8 (22021, the bytes in hexadecimal, with the file and its line where they were read).
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowUnexpectedNull, &norda::RuntimeException::throwUnexpectedNull, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowAssertionFailedRaw, &norda::RuntimeException::throwAssertionFailedRaw, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowInvalidUTF8SequenceException, &norda::RuntimeException::throwInvalidUTF8SequenceException,
                                ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowInvalidUTF8SequenceInFileException, &norda::RuntimeException::throwInvalidUTF8SequenceInFileException,
                                ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowInvalidUTF8SequenceInFileLineException,
                                &norda::RuntimeException::throwInvalidUTF8SequenceInFileLineException, ir::FunctionFlags::NoReturn);
};

template <>
struct ProxyClassOf<norda::MemoryRegion> {
   using type = proxy::MemoryRegion;
};

template <>
struct ProxyClassOf<norda::ExternalMemoryRegion> {
   using type = proxy::ExternalMemoryRegion;
};

}
