// The tuple both sorts store per input row: the group values and the ORDER BY values as keys, in that order, then
// the IUs their consumers need that no key holds in their own type, the payload behind the keys; with the
// comparison of a range of keys of two stored tuples and the binding of a stored tuple's IUs for the consumer.
#pragma once

#include "cts/codegen/comparison/SortOrderTranslator.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace norda::algebra {
class IUMapping;
class IUSet;
class Sort;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

class SortKeyLayout {
   public:
   // Hands out the memory of a tuple of the given generated size (an Int32 value); returns its address.
   using Allocate = std::function<ir::IRValue(values::RawValue size)>;

   // The IUs the sort's input must produce: the required ones and those the keys read.
   static algebra::IUSet inputIUs(const algebra::Sort& sort, const algebra::IUSet& requiredIUs);
   // Lays out the keys and the payload; a group key orders ascending without collation, NULLs last. 0A000 for a key
   // of a type that cannot be ordered.
   void build(const algebra::Sort& sort, const algebra::IUSet& requiredIUs);
   // Lays out the keys, one criterion each in order, and the payload IUs.
   void build(std::span<const algebra::Expression* const> keys, std::vector<SortOrderTranslator::SortCriterion> keyCriteria,
              const algebra::IUSet& payload);

   uint32_t getKeyCount() const { return static_cast<uint32_t>(criteria.size()); }
   // The values of one tuple, in the consumer context of the sort's input.
   std::vector<SqlValue> evaluate(CompilationContext& compilation, ConsumerContext& context) const;
   // Emits the store of one tuple of the values, long strings' bytes included, into the memory allocate gives.
   void store(CodeGen& codegen, std::span<const SqlValue> values, const Allocate& allocate) const;
   // The order (an Int32: negative, zero, positive) of two stored tuples on the keys [first, first + count); the
   // payload is not read.
   ir::IRValue compareKeys(CodeGen& codegen, ir::IRValue left, ir::IRValue right, uint32_t first, uint32_t count) const;
   // The same order of a tuple not stored yet, the values as evaluate gives them, and a stored tuple, on every key.
   ir::IRValue compareValuesWithKeys(CodeGen& codegen, std::span<const SqlValue> values, ir::IRValue tuple) const;
   // Binds every IU of the stored tuple to its value (renamed by the mapping when given). With a string allocator
   // the bytes of long strings are copied there, for a tuple whose memory is reused once it was handed on.
   void bind(CodeGen& codegen, ConsumerContext& row, ir::IRValue tuple, const algebra::IUMapping* mapping,
             ir::IRValue stringAllocator = ir::IRValue::None) const;

   private:
   // Each key its own attribute, in criterion order, since each is compared under its own criterion.
   KeyPayloadStorage storage;
   std::vector<SortOrderTranslator::SortCriterion> criteria;
};

}
