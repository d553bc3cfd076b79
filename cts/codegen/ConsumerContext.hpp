// The context in which generated code consumes the tuples of a pipeline: what producers of IU values derive from.
#pragma once

namespace norda::codegen {

class CodeGen;

class ConsumerContext {
   public:
   // The producer of one IU's value in generated code. Its owner (a translator) creates and deletes it;
   // maps that find it only point at it.
   class IUAccess {
      public:
      IUAccess() = default;
      IUAccess(const IUAccess&) = delete;
      IUAccess& operator=(const IUAccess&) = delete;
      virtual ~IUAccess();
   };

   // The context of one pipeline step, whose code the code generator emits.
   explicit ConsumerContext(CodeGen& codegen) noexcept : codegen(codegen) {}
   ConsumerContext(const ConsumerContext&) = delete;
   ConsumerContext& operator=(const ConsumerContext&) = delete;

   // A child context of the same pipeline, alive while the caller holds it: what is generated in it is
   // visible to it and its own children only. Conditional for code that runs on some paths only.
   static ConsumerContext derive(ConsumerContext& parent, bool conditional) noexcept {
      return ConsumerContext(parent, conditional);
   }

   CodeGen& getCodeGen() const { return codegen; }
   // Null for the context of a pipeline step.
   ConsumerContext* getParent() const { return parent; }
   bool isConditional() const { return conditional; }

   private:
   ConsumerContext(ConsumerContext& parent, bool conditional) noexcept
      : codegen(parent.codegen), parent(&parent), conditional(conditional) {}

   CodeGen& codegen;
   ConsumerContext* parent = nullptr;
   bool conditional = false;
};

}
