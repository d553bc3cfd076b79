// The translator of a result cache around an expression: a direct-mapped table in query memory, shared by every
// worker, from the values of the IUs the expression reads to its result. A row whose key is found in a filled slot
// takes the stored result; otherwise the expression is computed and stored when its slot is still empty. A slot is
// filled once and never replaced.
#pragma once

#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

#include <cstdint>
#include <vector>

namespace norda::algebra {
class IU;
}

namespace norda::codegen {

class CachingExpressionTranslator final : public ExpressionTranslator {
   public:
   // The most slots a cache gets, whatever size the plan asks for.
   static constexpr uint64_t maximumSlots = uint64_t{1} << 20;

   // The slot count is the plan's cache size rounded down to a power of two, at most maximumSlots. No cache at all
   // (the expression is computed for every row) for a size below 1, a volatile expression, one that reads no IU, and
   // keys or results of variable size other than strings and byte strings. Rows with a string key longer than
   // expression_result_cache_max_string_size bytes pass the cache by; a longer string result is not stored.
   CachingExpressionTranslator(const algebra::Expression& expression, CompilationContext& context);
   SqlValue deriveValue(ConsumerContext& consumer) override;
   // The cache is taken zero-filled (every slot empty) when the query starts and given back when it ends.
   void initializeQueryState() override;
   void tearDownQueryState() override;

   // 0 when there is no cache.
   uint64_t getSlotCount() const { return slots; }
   uint64_t getCacheBytes() const { return slots * slotBytes; }

   private:
   // Whether the stored fixed-size key is the probed one: the same NULL flags and the same bits, so that values that
   // compare equal but differ (-0.0 and 0.0) never stand for each other. Strings compare byte-wise.
   static values::UInt1 emitIdentical(CodeGen& codegen, const SqlValue& stored, const SqlValue& probed);

   std::vector<const algebra::IU*> keys;
   KeyValueLayout layout;
   uint32_t resultColumn = 0;
   uint64_t slots = 0;
   uint32_t slotBits = 0;
   uint64_t slotBytes = 0;
   QueryStateLayout::MemberId cacheMember = 0;
};

}
