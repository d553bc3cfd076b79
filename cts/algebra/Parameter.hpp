// Values known only when a statement runs: numbered statement parameters and session values.
#pragma once

#include "cts/algebra/Expression.hpp"

namespace norda::algebra {

class Parameter : public Expression {
   public:
   using Expression::enumerateInputs;
   using Expression::evaluate;

   class ExplicitParameter;
   class Builtin;

   // 0 "", 1 "currentdate", 2 "currenttime", 3 "currenttimestamp", 4 "currentuser", 5 "sessionuser", 6 "startuptimestamp".
   enum class BuiltinKind : uint32_t { None = 0, CurrentDate, CurrentTime, CurrentTimestamp, CurrentUser, SessionUser, StartupTimestamp };

   explicit Parameter(Type type) : Expression(type) {}

   bool isConstant() const override { return false; }
   void collectInputs(IUSet&) const override {}
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   // One value per execution.
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override;
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return false; }
   bool isVolatile() const override { return false; }
   bool isNullRejecting() const override { return true; }
   virtual BuiltinKind getBuiltinKind() const = 0;
};

class Parameter::ExplicitParameter final : public Parameter {
   public:
   // The reading constructor.
   ExplicitParameter() : Parameter(Type()) {}
   ExplicitParameter(uint32_t id, Type type) : Parameter(type), id(id) {}

   uint32_t getId() const { return id; }
   // Semantic analysis types a parameter whose type was unknown.
   void setType(Type newType) { type = newType; }

   std::unique_ptr<Expression> clone() const override { return std::make_unique<ExplicitParameter>(id, type); }
   // "id", "type".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   ExpressionKind getKind() const override { return ExpressionKind::Parameter; }
   // The bound values exist only at run time.
   SqlValue evaluate(const IUBindings*) const override;
   uint64_t hash(ExpressionAnalysisContext&) const override;
   // The same number; the types are not compared.
   bool equals(const Expression& other, ExpressionAnalysisContext&) const override;
   BuiltinKind getBuiltinKind() const override { return BuiltinKind::None; }

   private:
   uint32_t id = 0;
};

class Parameter::Builtin final : public Parameter {
   public:
   // The reading constructor.
   Builtin() : Parameter(Type()) {}
   explicit Builtin(BuiltinKind kind);

   // The type of the kind's values, never nullable; void for a kind without value.
   static Type typeOf(BuiltinKind kind);

   std::unique_ptr<Expression> clone() const override { return std::make_unique<Builtin>(kind); }
   // "kind" by name.
   void read(json::IO& io) override;
   void write(json::IO& io) const override;
   ExpressionKind getKind() const override { return ExpressionKind::SessionParameter; }
   // Session values are read when the statement runs.
   SqlValue evaluate(const IUBindings*) const override;
   uint64_t hash(ExpressionAnalysisContext&) const override;
   bool equals(const Expression& other, ExpressionAnalysisContext&) const override;
   BuiltinKind getBuiltinKind() const override { return kind; }

   private:
   BuiltinKind kind = BuiltinKind::None;
};

}
