// FLUSH(): waits until the log has written what was queued before it, and asks the client connection to flush again before it reports completion.
#pragma once

#include "rts/statement/Statement.hpp"

namespace norda {

class FlushStatement final : public Statement {
   public:
   // Waits at most the log's default enqueue timeout and does not report whether it sufficed.
   uint64_t execute(TransactionBase& transaction, ExecutionInputInfo& input) override;
   StatementKind getKindCode() const override { return StatementKind::Call; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Shared}; }
};

}
