// Expression trees over the columns of a dataflow node: constants, column references and primitives
// applied to operands. Each node owns a result column holding its values for the current batch.
#pragma once

#include "rts/rvx/primitives/Primitive.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/Namespace.hpp"

#include <memory>
#include <vector>

namespace norda::rvx {

class Exp {
   public:
   Exp(const Exp&) = delete;
   Exp& operator=(const Exp&) = delete;
   virtual ~Exp();

   virtual std::u16string PrimitiveName() const { return {}; }
   virtual std::u16string StorageMode() const { return result->GetStorageMode(); }
   virtual input_column InputColumn() const { return result->GetInput(0); }
   // Binds the tree to the node that supplies its rows.
   virtual std::shared_ptr<Column> Bind(Namespace& input);
   // The positions of the processed rows whose truth byte holds, written to selectionOut; their number.
   virtual uint32_t SelectRows(uint32_t n, uint32_t rows, uint32_t* selectionOut, const uint32_t* selectionIn, Namespace& input);
   virtual void Evaluate(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input);
   // No node aggregates: RVX_DomainError 40158.
   [[noreturn]] virtual void Aggregate();

   // The result column's record at row 0, with storage for at least rows rows.
   output_column OutputColumn(uint32_t rows);
   bool IsConstant() const { return constant; }
   const std::shared_ptr<Column>& Result() const { return result; }

   protected:
   Exp() = default;
   explicit Exp(PropertyMap properties);
   void EvaluateChildren(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input);

   std::vector<std::shared_ptr<Exp>> children;
   std::shared_ptr<Column> result;
   bool constant = false;
};

class ConstantExp final : public Exp {
   public:
   explicit ConstantExp(const typed_value& value);
   // Stores value as the single row of the result.
   void SetValue(const typed_value& value);
};

class ColumnExp final : public Exp {
   public:
   // A reference by name to the input node's column named as column; column describes it until bound.
   explicit ColumnExp(const Column& column);
   input_column InputColumn() const override { return cursor; }
   std::shared_ptr<Column> Bind(Namespace& input) override;
   void Evaluate(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input) override;

   private:
   std::u16string name;
   std::shared_ptr<Column> source;
   input_column cursor;
};

class PrimitiveExp : public Exp {
   public:
   // Resolves the primitive over the operands as they are now: RVX_InvalidArgument 40354 when none fits.
   PrimitiveExp(std::u16string name, std::u16string kind, std::u16string op, std::shared_ptr<Exp> left,
      std::shared_ptr<Exp> right, bool useTokens);
   std::u16string PrimitiveName() const override { return primitive->unique_name(); }
   std::shared_ptr<Column> Bind(Namespace& input) override;

   void MakePrimitive();
   void MakePrimitiveColumn();

   protected:
   const class primitive* primitive = nullptr;

   private:
   std::u16string name;
   std::u16string kind;
   std::u16string op;
   bool bound = false;
   bool useTokens;
   std::u16string resultMode = u"col";
};

class MapBinaryExp final : public PrimitiveExp {
   public:
   MapBinaryExp(std::u16string name, std::u16string op, std::shared_ptr<Exp> left, std::shared_ptr<Exp> right);
   void Evaluate(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input) override;

   private:
   binary_kernel kernel = nullptr;
};

}
