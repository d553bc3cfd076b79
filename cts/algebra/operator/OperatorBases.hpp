// The unary, binary and leaf operator bases: how many inputs an operator owns and how they are enumerated.
#pragma once

#include "cts/algebra/Operator.hpp"

namespace norda::algebra {

class UnaryOperator : public Operator {
   public:
   using Operator::enumerateInputs;

   // Takes over the input; the source becomes empty.
   explicit UnaryOperator(std::unique_ptr<Operator>&& input) : input(std::move(input)) {}
   ~UnaryOperator() override;

   // The input slot, unless it is empty.
   void enumerateInputs(const SlotCallback& callback) override;
   // The input's output cardinality.
   virtual double estimateInputCardinality() const;
   virtual bool isLinear() const = 0;

   std::unique_ptr<Operator>& getInput() { return input; }
   const Operator* getInput() const { return input.get(); }

   protected:
   std::unique_ptr<Operator> input;
};

class BinaryOperator : public Operator {
   public:
   using Operator::enumerateInputs;

   BinaryOperator(std::unique_ptr<Operator>&& left, std::unique_ptr<Operator>&& right) : left(std::move(left)), right(std::move(right)) {}
   // The right input goes first.
   ~BinaryOperator() override;

   // Left, then right, also when empty.
   void enumerateInputs(const SlotCallback& callback) override;
   virtual bool isLeftLinear() const = 0;
   virtual bool isRightLinear() const = 0;

   std::unique_ptr<Operator>& getLeft() { return left; }
   std::unique_ptr<Operator>& getRight() { return right; }

   protected:
   std::unique_ptr<Operator> left;
   std::unique_ptr<Operator> right;
};

class ExplicitScan;
class IUMapping;

class LeafOperator : public Operator {
   public:
   using Operator::enumerateInputs;

   // Each value's output IU mapped to the IU its reference reads.
   static IUMapping buildIUMap(const ExplicitScan& scan);

   // A leaf has no inputs.
   void enumerateInputs(const SlotCallback&) override {}
};

}
