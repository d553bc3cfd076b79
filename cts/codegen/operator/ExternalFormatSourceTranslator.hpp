// The code generators of the run-time sources of external-format scans: the source object lives in
// the query state under "source"; the query-state initialisation creates it (a file, the client's
// COPY input or an external stream) and the tear-down destroys it.
#pragma once

#include "ir/IRContainer.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace norda::algebra {
class ExternalFormatSource;
}

namespace norda::codegen {

class CodeGen;
class CompilationContext;
class InitialState;

class ExternalFormatSourceTranslator {
   public:
   // The translator of the plan's source description; binary says whether the format's data is
   // binary, which the client's COPY input announces.
   static std::unique_ptr<ExternalFormatSourceTranslator> create(const algebra::ExternalFormatSource& source, bool binary);

   ExternalFormatSourceTranslator(const ExternalFormatSourceTranslator&) = delete;
   ExternalFormatSourceTranslator& operator=(const ExternalFormatSourceTranslator&) = delete;
   virtual ~ExternalFormatSourceTranslator();

   // Registers the query-state member "source" of the run-time source class.
   void declareState(CompilationContext& context);
   // Emits the creation of the source object in the query state.
   virtual void initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context) = 0;
   // The pointer to the source object in the current function's query state.
   ir::IRValue getSourcePointer(CompilationContext& context) const;
   // Emits the destruction of the source object.
   virtual void tearDownState(CompilationContext& context) = 0;

   protected:
   explicit ExternalFormatSourceTranslator(ir::Type stateType) : stateType(stateType) {}

   private:
   ir::Type stateType;
   std::optional<uint32_t> member;
};

// A file named by the plan, opened for each execution.
class FileSourceTranslator final : public ExternalFormatSourceTranslator {
   public:
   explicit FileSourceTranslator(const algebra::ExternalFormatSource& source);

   void initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context) override;
   void tearDownState(CompilationContext& context) override;

   private:
   const algebra::ExternalFormatSource& source;
};

// The client's COPY input of the execution.
class StdinSourceTranslator final : public ExternalFormatSourceTranslator {
   public:
   StdinSourceTranslator(const algebra::ExternalFormatSource& source, bool binary);

   void initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context) override;
   void tearDownState(CompilationContext& context) override;

   private:
   const algebra::ExternalFormatSource& source;
   bool binary;
};

// The files of an external stream of a catalog, claimed for the execution.
class StreamSourceTranslator final : public ExternalFormatSourceTranslator {
   public:
   explicit StreamSourceTranslator(const algebra::ExternalFormatSource& source);

   void initializeState(CodeGen& codegen, InitialState& state, CompilationContext& context) override;
   void tearDownState(CompilationContext& context) override;

   private:
   const algebra::ExternalFormatSource& source;
};

}
