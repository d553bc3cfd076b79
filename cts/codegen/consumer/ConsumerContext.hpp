// The context in which generated code consumes the tuples of a pipeline: what producers of IU values derive from,
// the IU values bound so far and the way on to the next translator towards the pipeline's sink.
#pragma once

#include "cts/codegen/consumer/ExpressionDotGraphBuilderBase.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace norda::algebra {
class Expression;
class IU;
}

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

   // What the query compilation keeps of the expressions registered in a context: their common subexpressions. The
   // context owns it and destroys it with itself.
   class CommonExpressions {
      public:
      CommonExpressions() = default;
      CommonExpressions(const CommonExpressions&) = delete;
      CommonExpressions& operator=(const CommonExpressions&) = delete;
      virtual ~CommonExpressions();
      // Whether the expression or one of its subexpressions equals a recorded expression that occurs at least
      // twice per tuple.
      virtual bool containsReusedSubexpression(const algebra::Expression& expression) const = 0;
   };

   // The translators a tuple passes through, sink at position 0; a pipeline.
   class Chain {
      public:
      // Has the translator at the position emit its per-tuple code in the context.
      virtual void consumeAt(uint32_t position, ConsumerContext& context) = 0;

      protected:
      ~Chain() = default;
   };

   // The context of one pipeline step outside any pipeline, whose code the code generator emits.
   explicit ConsumerContext(CodeGen& codegen) : codegen(codegen), temporaryMemory(codegen, false) {}
   // The context of the translator at position of the chain; generated code that ends the worker early
   // branches to exitBlock. The tuple's code may keep values in temporary memory, given back where the
   // context ends (unless an enclosing context of the same function does so).
   ConsumerContext(CodeGen& codegen, ir::BlockId exitBlock, Chain& chain, uint32_t position)
      : codegen(codegen), exitBlock(exitBlock), chain(&chain), position(position), temporaryMemory(codegen, true) {}
   ConsumerContext(const ConsumerContext&) = delete;
   ConsumerContext& operator=(const ConsumerContext&) = delete;
   // A context of a pipeline step whose expression graph holds something writes it out.
   ~ConsumerContext();

   // A child context of the same pipeline at the same position, alive while the caller holds it: what is
   // generated in it is visible to it and its own children only. Conditional for code that runs on some
   // paths only.
   static ConsumerContext derive(ConsumerContext& parent, bool conditional) {
      return ConsumerContext(parent, conditional, parent.position);
   }

   // A child context like derive's whose generated code that ends the worker early branches to exitBlock: a
   // translator that holds resources across its consumer's code releases them there before it leaves.
   static ConsumerContext deriveLeavingThrough(ConsumerContext& parent, ir::BlockId exitBlock) {
      return ConsumerContext(parent, false, parent.position, exitBlock);
   }

   // The context of a separately generated function called from the parent's code: it reaches the parent's
   // common expressions and storage, but none of the parent's IU or reusable values, which live in the caller's
   // frame. Conditional, so that what it keeps stays in it; ending the worker early is not possible from it.
   static ConsumerContext deriveFunction(ConsumerContext& parent) {
      return ConsumerContext(parent, true, parent.position, ir::BlockId{}, false);
   }

   // A child context like derive's, steps translators nearer the sink: its tuple passes those translators by.
   static ConsumerContext deriveTowardsSink(ConsumerContext& parent, uint32_t steps) {
      return ConsumerContext(parent, false, parent.position - steps);
   }

   CodeGen& getCodeGen() const { return codegen; }
   // Null for the context of a pipeline step.
   ConsumerContext* getParent() const { return parent; }
   // The parent whose IU and reusable values this context sees; null for a root and a function's context.
   ConsumerContext* getValueParent() const { return sharesParentValues ? parent : nullptr; }
   // The pipeline whose tuple this is; null outside any.
   Chain* getChain() const { return chain; }
   bool isConditional() const { return conditional; }
   ir::BlockId getExitBlock() const { return exitBlock; }
   uint32_t getPosition() const { return position; }
   // "root", then for each context below the root the number of its parent's children before it: root.0.2 is the
   // third child of the first child of a root. For logs.
   std::string getContextPath() const;

   // Binds the IU to its value in this context and its children. Binding an IU that already has a value here or
   // above drops the reusable values kept here, which may have been computed from the earlier one.
   void setIUValue(const algebra::IU& iu, const SqlValue& value);
   // The value bound to the IU here or in a parent context; null when none is.
   const SqlValue* findIUValue(const algebra::IU& iu) const;
   // Whether this context itself binds the IU, or binds any IU.
   bool bindsIU(const algebra::IU& iu) const { return values.contains(&iu); }
   bool bindsAnyIU() const { return !values.empty(); }

   // The value generated for an expression, kept for equal expressions evaluated later where its block dominates
   // their code; the expression must outlive the context.
   // Temporary when its string was placed in temporary memory: it stands for equal expressions only where
   // allocation in temporary memory is allowed, since only those do not outlive the tuple.
   struct ReusableValue {
      const algebra::Expression* expression;
      SqlValue value;
      ir::BlockId block;
      bool temporary = false;
   };
   using ReusableValues = std::unordered_multimap<uint64_t, ReusableValue>;
   // Keeps the value under the expression's structural hash.
   void keepReusableValue(uint64_t hash, ReusableValue value) { reusableValues.emplace(hash, std::move(value)); }
   // The values kept in this context itself under the hash.
   std::pair<ReusableValues::const_iterator, ReusableValues::const_iterator> findReusableValues(uint64_t hash) const {
      return reusableValues.equal_range(hash);
   }

   // Whether the nearest context from this one up that registered expressions finds a subexpression of the
   // expression there that occurs at least twice per tuple; false when none registered any.
   bool containsReusedSubexpression(const algebra::Expression& expression) const;
   // The common expressions registered in this context itself; null before the first registration.
   CommonExpressions* getCommonExpressions() const { return commonExpressions.get(); }
   void setCommonExpressions(std::unique_ptr<CommonExpressions> expressions) { commonExpressions = std::move(expressions); }
   // The pointer to the stack storage through which extracted common expressions get their inputs and give their
   // results; None when this context has none.
   ir::IRValue getInOutStorage() const { return inOutStorage; }
   void setInOutStorage(ir::IRValue storage) { inOutStorage = storage; }

   // What draws the expressions generated in this context into the expression graph; null until the first need,
   // and while the graph is not asked for. A child's drawing goes into its parent's when the child ends.
   ExpressionDotGraphBuilderBase* getExpressionGraph() const { return expressionGraph.get(); }
   void setExpressionGraph(std::unique_ptr<ExpressionDotGraphBuilderBase> graph);
   // Hands the drawing over, as that of an extracted function to the graph of the context that uses it.
   std::unique_ptr<ExpressionDotGraphBuilderBase> takeExpressionGraph();

   // Passes the current tuple to the next translator towards the sink, in a child context at its position.
   // XX000 for the sink itself or a context outside a pipeline.
   void leaveOperator();

   private:
   ConsumerContext(ConsumerContext& parent, bool conditional, uint32_t position)
      : codegen(parent.codegen), parent(&parent), conditional(conditional), exitBlock(parent.exitBlock), chain(parent.chain),
        position(position), childIndex(parent.childCount++), temporaryMemory(parent.codegen, false) {}
   ConsumerContext(ConsumerContext& parent, bool conditional, uint32_t position, ir::BlockId exitBlock, bool sharesParentValues = true)
      : codegen(parent.codegen), parent(&parent), conditional(conditional), exitBlock(exitBlock), chain(parent.chain), position(position),
        childIndex(parent.childCount++), sharesParentValues(sharesParentValues), temporaryMemory(parent.codegen, false) {}

   CodeGen& codegen;
   ConsumerContext* parent = nullptr;
   bool conditional = false;
   ir::BlockId exitBlock{};
   Chain* chain = nullptr;
   uint32_t position = 0;
   uint32_t childIndex = 0;
   uint32_t childCount = 0;
   bool sharesParentValues = true;
   std::unordered_map<const algebra::IU*, SqlValue> values;
   ReusableValues reusableValues;
   std::unique_ptr<CommonExpressions> commonExpressions;
   ir::IRValue inOutStorage = ir::IRValue::None;
   std::unique_ptr<ExpressionDotGraphBuilderBase> expressionGraph;
   // Gives the tuple's temporary memory back once the destructor's own work is done.
   CodeGen::TemporaryMemorySupported temporaryMemory;
};

}
