// The generated comparison of two rows under an ORDER BY list: one three-way result (negative when the left row
// sorts first, 0 when the rows are equal on every criterion, positive when the right row does), built from
// criteria whose operands are produced lazily. Fixed-size keys combine without branches; a variable-size key
// after the first is compared only when the keys before it are equal.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"

#include <functional>
#include <span>
#include <utility>

namespace norda {
struct Collator;
}

namespace norda::codegen {

class KeyValueLayout;

class SortOrderTranslator {
   public:
   // One criterion: the operand types (which decide whether it is variable-size), the collation (null: binary),
   // the direction and where NULLs go in the final order, whatever the direction.
   struct SortCriterion {
      Type leftType;
      Type rightType;
      const Collator* collator = nullptr;
      bool descending = false;
      bool nullsFirst = false;

      // Ascending with NULLs last, both operands of the type.
      SortCriterion(const Type& type, const Collator* collator) : leftType(type), rightType(type), collator(collator) {}
      SortCriterion(const Type& type, const Collator* collator, bool descending, bool nullsFirst)
         : leftType(type), rightType(type), collator(collator), descending(descending), nullsFirst(nullsFirst) {}
   };
   // A criterion with the producer of its operands, called once, where the criterion's comparison is emitted, and
   // the tuples of compact storage whose strings the operands are as stored (none: run-time values).
   struct CriterionOperands {
      SortCriterion criterion;
      std::function<std::pair<SqlValue, SqlValue>()> operands;
      StoredStrings stored = {};
   };

   // The Int32 lexicographic comparison of the criteria in order; the constant 0 for none. A descending
   // criterion compares the right operand with the left, its NULL placement inverted. 0A000 at generation for
   // an operand type without an order or a collation other than the binary one.
   static ir::IRValue compareCriteria(CodeGen& codegen, std::span<const CriterionOperands> criteria);
   // The comparison of two tuples of the layout (pointers to its tuple type) on the columns keyOffset,
   // keyOffset + 1, ..., one per criterion.
   static ir::IRValue evaluateCompare(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset,
                                      std::span<const SortCriterion> criteria, ir::IRValue left, ir::IRValue right);
   // The comparison of a tuple of the layout with values computed earlier, one per criterion in order.
   static ir::IRValue evaluateCompareForPartition(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset,
                                                  std::span<const SortCriterion> criteria, ir::IRValue tuple,
                                                  std::span<const SqlValue> values);
   // Defines the function "comparator"(leftTuple, rightTuple) -> int32 over two tuples of the layout in the
   // generator's code container, as the run time's ordered selection calls it, and returns it; code generation
   // goes on where it was.
   static ir::IRFunction generateComparator(CodeGen& codegen, const KeyValueLayout& storage, uint32_t keyOffset,
                                            std::span<const SortCriterion> criteria);
};

}
