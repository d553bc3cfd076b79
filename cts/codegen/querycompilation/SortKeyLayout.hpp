// The tuple both sorts store per input row: the group values and the ORDER BY values as keys, in that order, then
// the IUs their consumers need that no key reads plainly; with the comparison of a range of keys of two stored
// tuples and the binding of a stored tuple's IUs for the consumer.
#pragma once

#include "cts/codegen/SortOrderTranslator.hpp"
#include "cts/codegen/querycompilation/KeyedAttributes.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace norda::algebra {
class IU;
class IUMapping;
class IUSet;
class Sort;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

class SortKeyLayout {
   public:
   // The IUs the sort's input must produce: the required ones and those the keys read.
   static algebra::IUSet inputIUs(const algebra::Sort& sort, const algebra::IUSet& requiredIUs);
   // Lays out the keys and the payload; a group key orders ascending without collation, NULLs last. 0A000 for a key
   // of a type that cannot be ordered.
   void build(const algebra::Sort& sort, const algebra::IUSet& requiredIUs);

   uint32_t getKeyCount() const { return static_cast<uint32_t>(criteria.size()); }
   const StoredTuple& getStored() const { return stored; }
   // The values of one tuple, a column each, in the consumer context of the sort's input.
   std::vector<SqlValue> evaluate(CompilationContext& compilation, ConsumerContext& context) const;
   // The order (an Int32: negative, zero, positive) of two stored tuples on the keys [first, first + count).
   ir::IRValue compareKeys(CodeGen& codegen, ir::IRValue left, ir::IRValue right, uint32_t first, uint32_t count) const;
   // Binds every IU handed on to its value in the stored tuple (renamed by the mapping when given). With a string
   // allocator the bytes of long strings are copied there, for a tuple whose memory is reused once it was handed on.
   void bind(CodeGen& codegen, ConsumerContext& row, ir::IRValue tuple, const algebra::IUMapping* mapping,
             ir::IRValue stringAllocator = ir::IRValue::None) const;

   private:
   // Each key its own attribute, in criterion order, then the payload; a column of the stored tuple each.
   KeyedAttributes attributes;
   StoredTuple stored;
   std::vector<SortOrderTranslator::SortCriterion> criteria;
   // The column of every IU handed on, in the order of the required IUs.
   std::vector<std::pair<const algebra::IU*, uint32_t>> columnOfIU;
};

}
