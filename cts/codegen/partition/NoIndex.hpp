// The index kind without a structure: it only records a key, so it keeps no entries and serves no lookup.
#pragma once

#include "cts/codegen/partition/IndexLogic.hpp"

namespace norda::codegen {

class NoIndex final : public IndexLogic {
   public:
   NoIndex(uint32_t indexNumber, std::string name, std::vector<uint32_t> keyColumns, bool unique, bool exactMatch, Partition& partition)
      : IndexLogic(indexNumber, std::move(name), std::move(keyColumns), noIndexKind, unique, exactMatch, partition) {}

   void generateIndexFunctions(CodeGen&) override {}
   ir::Type getIteratorType() const override { return ir::Type(ir::Type::Int64); }
   void generateInsert(CodeGen&, values::RawValue, values::RawValue) override {}
   void generateRemove(CodeGen&, values::RawValue, values::RawValue) override {}
   // No lookup positions an iterator of this kind.
   values::RawValue loadTid(CodeGen&, values::RawValue) const override;
   void generateRebind(CodeGen&, values::RawValue) override {}
};

}
