// The code generators of COPY TO's run-time targets: the target object lives in the query state
// under "target"; the query-state initialisation creates it (a file or the client's COPY output)
// and the tear-down destroys it.
#pragma once

#include "ir/IRContainer.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace norda::codegen {

class CodeGen;
class CompilationContext;
class InitialState;

class ExternalFormatTargetTranslator {
   public:
   // A file target of that path, or (null path) the client's COPY output.
   static std::unique_ptr<ExternalFormatTargetTranslator> create(const std::string* path);

   ExternalFormatTargetTranslator(const ExternalFormatTargetTranslator&) = delete;
   ExternalFormatTargetTranslator& operator=(const ExternalFormatTargetTranslator&) = delete;
   virtual ~ExternalFormatTargetTranslator();

   // Registers the query-state member "target" of the run-time target class.
   void declareState(CompilationContext& context);
   // Emits the creation of the target object; columnCount and binary are what the client is told.
   virtual void initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context, uint64_t columnCount, bool binary) = 0;
   // The pointer to the target object in the current function's query state.
   ir::IRValue getTargetPointer(CompilationContext& context) const;
   // Emits the destruction of the target object.
   virtual void tearDownState(CompilationContext& context) = 0;

   protected:
   explicit ExternalFormatTargetTranslator(ir::Type stateType) : stateType(stateType) {}

   private:
   ir::Type stateType;
   std::optional<uint32_t> member;
};

}
