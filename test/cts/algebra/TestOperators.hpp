// Small operators and expressions for the tests of the algebra base: a leaf with columns, a map, a binary
// operator, a scan of a shared subplan and a two-input expression.
#pragma once

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OperatorBases.hpp"
#include "cts/algebra/OperatorReference.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda::algebra::test {

// Behaviour shared by the test operators: nothing to unnest, optimize or cost.
template <typename Base>
class TestOperatorBase : public Base {
   public:
   using Base::Base;
   // Leaves the slot as it is, so an operator that inherits this keeps its place in the plan.
   // TestScan overrides it to resolve outer IUs on request.
   void unnest(UnnestingInfo&, std::unique_ptr<Operator>&) override {}
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   // Hands back the stored field, so a test sets the estimate by assigning `cardinality`. The
   // `this->` is needed because Base is a template parameter and its members are not found by
   // plain name.
   double estimateOutputCardinality() const override { return this->cardinality; }
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = 0; }
   // Builds a default FDInfo on the first call and returns the same object on later ones. The
   // reference is into `fds`, so it ends when that pointer is reset or the operator is destroyed.
   const FDInfo& getFDs() override {
      if (!this->fds) this->fds = std::make_unique<FDInfo>();
      return *this->fds;
   }
   bool isSingleton(bool) const override { return false; }
};

// A leaf defining one IU per column; written under the kind given. One that resolves outer IUs asks
// the unnesting state first, as the real leaves do.
class TestScan final : public TestOperatorBase<LeafOperator> {
   public:
   // Both parameters have defaults so that the factory in registerTestOperators can build an empty
   // scan for read() to fill. Two types give two IUs, reached as column(0) and column(1).
   explicit TestScan(std::vector<Type> types = {}, OperatorKind kind = OperatorKind::TableScan) : kind(kind) {
      for (Type type : types) columns.push_back(std::make_unique<IU>(type));
   }
   // The scan keeps ownership and the index is not checked. Each IU has its own allocation, so the
   // pointer stays good when the scan is moved into a parent operator, but not after the scan is
   // destroyed.
   const IU* column(size_t i) const { return columns[i].get(); }

   // Passes on the owning slot and not just this operator, so the unnesting state can work on the
   // place in the plan. Without the flag the scan stays as it is.
   void unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) override {
      if (resolvesOuter) info.resolveOuter(slot);
   }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override {
      for (auto& iu : columns) out.insert(iu.get());
   }
   // Gives out the addresses of the owning pointers, so a caller can exchange an IU in place.
   // Adding to `columns` may move the elements and leaves those addresses dangling.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override {
      for (auto& iu : columns) out.push_back(&iu);
   }
   OperatorKind getKind() const override { return kind; }
   // Restores the columns only. The kind comes from the factory, which makes a TableScan, and
   // `resolvesOuter` is not part of the written form.
   void read(json::IO& io) override { io.field("values", columns); }
   // The state returned by the opening call has to reach the closing one, with the fields written
   // in between. The other operators here follow the same pattern.
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("values", columns);
      endOperatorObject(io, *this, state);
   }

   std::vector<std::unique_ptr<IU>> columns;
   OperatorKind kind;
   bool resolvesOuter = false;
};

// A unary operator computing one new IU per expression.
class TestMap final : public TestOperatorBase<UnaryOperator> {
   public:
   explicit TestMap(std::unique_ptr<Operator> input = {}) : TestOperatorBase(std::move(input)) {}
   // The IU takes its type from the expression, so it is made before the expression is moved away.
   // The map owns the returned IU, which stays at its address while further expressions are added.
   const IU* add(std::unique_ptr<Expression> expression) {
      computed.push_back(std::make_unique<IU>(expression->getType()));
      expressions.push_back(std::move(expression));
      return computed.back().get();
   }

   bool isLinear() const override { return true; }
   // Each callback gets the owning slot, so it may replace the expression, and a function that
   // computes the input cardinality only when called. That function captures `this` and must not
   // outlive the operator.
   void enumerateExpressions(const ExpressionSlotCallback& callback) override {
      for (auto& expression : expressions) callback(expression, [this] { return estimateInputCardinality(); });
   }
   // Input IUs pass through and the computed ones join them. The input may be null, as in a map
   // built with defaults or read from a plan with "input":null.
   void getProduced(IUSet& out) const override {
      if (input) input->getProduced(out);
      for (auto& iu : computed) out.insert(iu.get());
   }
   // Lists only the IUs this operator defines itself, whereas getProduced also includes those of
   // the input.
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) override {
      for (auto& iu : computed) out.push_back(&iu);
   }
   OperatorKind getKind() const override { return OperatorKind::Map; }
   // The input comes first because the expressions may refer to IUs that it defines. The order
   // matches write().
   void read(json::IO& io) override {
      io.field("input", input);
      io.field("values", expressions);
      io.field("computed", computed);
   }
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("input", input);
      io.field("values", expressions);
      io.field("computed", computed);
      endOperatorObject(io, *this, state);
   }

   // Runs parallel to `computed`: the expression at index i gives the value of the IU at index i.
   // Use add() to keep the two in step.
   std::vector<std::unique_ptr<Expression>> expressions;
   std::vector<std::unique_ptr<IU>> computed;
};

// Writes and reads its values before the input that defines the IUs they read.
class TestProject final : public TestOperatorBase<UnaryOperator> {
   public:
   explicit TestProject(std::unique_ptr<Operator> input = {}) : TestOperatorBase(std::move(input)) {}

   bool isLinear() const override { return true; }
   void enumerateExpressions(const ExpressionSlotCallback& callback) override {
      for (auto& expression : values) callback(expression, [this] { return estimateInputCardinality(); });
   }
   void getProduced(IUSet& out) const override {
      if (input) input->getProduced(out);
   }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return OperatorKind::Project; }
   // Keep `input` last here and in write(). With the order of TestMap the IUs would be defined
   // before their use, and the forward reference this operator exists to produce would be gone.
   void read(json::IO& io) override {
      io.field("values", values);
      io.field("missing", missing);
      io.field("input", input);
   }
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("values", values);
      io.field("missing", missing);
      io.field("input", input);
      endOperatorObject(io, *this, state);
   }

   std::vector<std::unique_ptr<Expression>> values;
   // Null unless a test sets it. It travels through the plan between the values and the input, but
   // neither getProduced nor getProducedIUs reports it.
   std::unique_ptr<IU> missing;
};

// Two inputs, written as "left" and "right".
class TestBinary final : public TestOperatorBase<BinaryOperator> {
   public:
   TestBinary(std::unique_ptr<Operator> left = {}, std::unique_ptr<Operator> right = {}) : TestOperatorBase(std::move(left), std::move(right)) {}

   // The two sides answer differently, left linear and right not, so a caller that mixes them up
   // gets a visibly different result.
   bool isLeftLinear() const override { return true; }
   bool isRightLinear() const override { return false; }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   // The union of both sides; either may be null when the operator was built with defaults.
   void getProduced(IUSet& out) const override {
      if (left) left->getProduced(out);
      if (right) right->getProduced(out);
   }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return OperatorKind::Iteration; }
   void read(json::IO& io) override {
      io.field("left", left);
      io.field("right", right);
   }
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("left", left);
      io.field("right", right);
      endOperatorObject(io, *this, state);
   }
};

// Reads a subplan that several of its kind share; reports the shared slot as its input.
class TestSharedScan final : public TestOperatorBase<LeafOperator> {
   public:
   using LeafOperator::enumerateInputs;

   explicit TestSharedScan(std::shared_ptr<SharedOperatorHolder> source = {}) : source(std::move(source)) {}

   // Needs a source, since the holder is dereferenced unchecked; a scan built with defaults must
   // be read first. Scans over one holder all pass the same slot, so a walk over the plan meets
   // the subplan once per scan, and a replacement made through one is seen by the others.
   void enumerateInputs(const SlotCallback& callback) override { callback(source->op); }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return OperatorKind::ExplicitScan; }
   void read(json::IO& io) override { io.field("source", source); }
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("source", source);
      endOperatorObject(io, *this, state);
   }

   std::shared_ptr<SharedOperatorHolder> source;
};

// A holder of the subplan for shared scans.
inline std::shared_ptr<SharedOperatorHolder> share(std::unique_ptr<Operator> op) { return std::make_shared<SharedOperatorHolder>(std::move(op)); }

// An operator that points at another one without owning it.
class TestProbe final : public TestOperatorBase<UnaryOperator> {
   public:
   explicit TestProbe(std::unique_ptr<Operator> input = {}, Operator* builder = nullptr) : TestOperatorBase(std::move(input)), builder(builder) {}

   bool isLinear() const override { return true; }
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet& out) const override {
      if (input) input->getProduced(out);
   }
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   OperatorKind getKind() const override { return OperatorKind::EarlyProbe; }
   // The reference is read before the input, so a builder that lies inside the input is named
   // before its own object has been read.
   void read(json::IO& io) override {
      io.field("builder", builder);
      io.field("input", input);
   }
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      io.field("builder", builder);
      io.field("input", input);
      endOperatorObject(io, *this, state);
   }

   // Constructed from a plain pointer, and passed to io.field in place of the operator itself. The
   // target belongs to whoever holds it in the plan.
   OperatorReference builder;
};

// A two-input expression of integers: the sum or product of its inputs.
class TestArithmetic final : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   // '+' selects the sum and any other character the product. The result type is a non-null
   // Integer whatever the inputs are.
   TestArithmetic(char op, std::unique_ptr<Expression> left, std::unique_ptr<Expression> right)
      : Expression(Type(TypeTag::Integer, false)), op(op), left(std::move(left)), right(std::move(right)) {}

   std::unique_ptr<Expression> clone() const override { return std::make_unique<TestArithmetic>(op, left->clone(), right->clone()); }
   void read(json::IO&) override {}
   // Writes the object by hand, with the inputs nested through io.field. A '+' gives "expression"
   // as "add", followed by "left" and "right"; the result type is not written.
   void write(json::IO& io) const override {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.getWriter().objectEntry("expression");
      io.getWriter().stringValue(op == '+' ? "add" : "mul");
      io.field("left", left);
      io.field("right", right);
      io.getWriter().endObject(state);
   }
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return cachedOrUnknownDistribution(); }
   ExpressionKind getKind() const override { return ExpressionKind::BinaryFunction; }
   void enumerateInputs(const SlotCallback& callback) override {
      callback(left);
      callback(right);
   }
   bool canThrow() const override { return true; }
   bool isVolatile() const override { return false; }
   // Both inputs are read as this expression's Integer type and combined in 64 bits. With '*' and
   // inputs 6 and 7 the result is an Integer of 42.
   SqlValue evaluate(const IUBindings* bindings) const override {
      int64_t a = left->evaluate(bindings).getIntegerValue(getType());
      int64_t b = right->evaluate(bindings).getIntegerValue(getType());
      return SqlValue::fromInteger(op == '+' ? a + b : a * b, getType());
   }
   bool isNullRejecting() const override { return true; }
   // One hash for all instances is consistent with equals(), which never claims that two of them
   // are equal.
   uint64_t hash(ExpressionAnalysisContext&) const override { return 0; }
   // False even for the expression itself or its clone, so nothing that relies on equality can
   // merge two of these.
   bool equals(const Expression&, ExpressionAnalysisContext&) const override { return false; }

   char op;
   std::unique_ptr<Expression> left;
   std::unique_ptr<Expression> right;
};

// Makes the test operators readable from plans.
inline void registerTestOperators() {
   // Each kind here must be the one the class returns from getKind(), or a written plan would come
   // back as another class. The factories use the default arguments, and read() supplies the
   // contents. A TestScan given another kind is not covered by this entry.
   PlanReader::registerOperator(OperatorKind::TableScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TestScan>(); });
   PlanReader::registerOperator(OperatorKind::Map, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TestMap>(); });
   PlanReader::registerOperator(OperatorKind::Iteration, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TestBinary>(); });
   PlanReader::registerOperator(OperatorKind::Project, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TestProject>(); });
   PlanReader::registerOperator(OperatorKind::ExplicitScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TestSharedScan>(); });
   PlanReader::registerOperator(OperatorKind::EarlyProbe, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TestProbe>(); });
}

// The plan's document in the verbosity.
inline std::string planText(const Operator& root, PlanWriter::Verbosity verbosity = PlanWriter::Verbosity::Verbose) {
   // Writing a plan, reading it and writing it again can be checked by comparing two of these
   // texts, provided both use the same verbosity.
   LeanStringStream<256> out;
   writePlan(out, root, nullptr, verbosity);
   return out.str();
}

}
