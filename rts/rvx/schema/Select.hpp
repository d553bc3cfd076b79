// The filtering node of a dataflow: it passes on its input's batches and narrows each batch's
// selection to the rows a truth-valued expression holds for. Column data is never copied.
#pragma once

#include "rts/rvx/schema/DataFlow.hpp"
#include "rts/rvx/schema/Expression.hpp"

#include <vector>

namespace norda::rvx {

class Select final : public DataFlow {
   public:
   // RVX_InvalidArgument 40402 without an input or a predicate.
   Select(std::shared_ptr<Namespace> input, std::shared_ptr<Exp> predicate);

   uint32_t Next(uint32_t n) override;

   protected:
   // The input's column without "dense": a selection leaves gaps.
   std::shared_ptr<Column> LoadColumn(const std::u16string& name) override;
   std::shared_ptr<Column> LookupColumn(const std::u16string& name) override;

   private:
   std::shared_ptr<Exp> predicate;
   std::vector<uint32_t> selectionBuffer{0};
   std::shared_ptr<Column> boundResult;
   bool constantTruth = true;
};

}
