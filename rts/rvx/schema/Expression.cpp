#include "rts/rvx/schema/Expression.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/primitives/Kernels.hpp"
#include "rts/rvx/primitives/PrimitiveResult.hpp"

#include <optional>
#include <set>

namespace norda::rvx {

Exp::Exp(PropertyMap properties) : result(std::make_shared<Column>(std::move(properties), nullptr, nullptr)) {
   OutputColumn(0);
}

Exp::~Exp() = default;

std::shared_ptr<Column> Exp::Bind(Namespace& input) {
   for (const auto& child : children) child->Bind(input);
   return result;
}

void Exp::EvaluateChildren(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input) {
   for (const auto& child : children)
      if (!child->IsConstant()) child->Evaluate(n, rows, selection, input);
}

void Exp::Evaluate(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input) {
   EvaluateChildren(n, rows, selection, input);
}

void Exp::Aggregate() {
   throw RVX_DomainError(40158, "Exp::Aggregate");
}

output_column Exp::OutputColumn(uint32_t rows) {
   // The in-memory stand-ins of temporary streams: batches are small.
   if (!result->GetData()) result->SetData(std::make_shared<MemoryDataStream>());
   if (!result->GetDictionary() && result->HasProperty(u"compression")) result->SetDictionary(std::make_shared<MemoryDataStream>());
   uint32_t available = static_cast<uint32_t>(result->AvailableRows());
   if (available < rows) result->AppendDefault(rows - available);
   return result->GetOutput(0);
}

uint32_t Exp::SelectRows(uint32_t n, uint32_t rows, uint32_t* selectionOut, const uint32_t* selectionIn, Namespace& input) {
   Evaluate(n, rows, selectionIn, input);
   input_column truth = InputColumn();
   uint8_t scratch = 0;
   output_column out{reinterpret_cast<uint8_t*>(selectionOut), nullptr, 4, n, &scratch};
   return truth.count == 1 ? sel_copy_ulng_bit_val(n, out, truth, selectionIn) : sel_copy_ulng_bit_col(n, out, truth, selectionIn);
}

namespace {

PropertyMap constantProperties(const typed_value& value) {
   PropertyMap properties = value.type->properties;
   properties[u"name"] = u"ConstantExp " + value.type->type;
   if (!value.type->fixed) {
      // The value lives in the heap and the row holds its one-byte token.
      properties[u"storagewidth"] = u"1";
      properties[u"compression"] = u"heap";
   }
   properties[u"storagetype"] = u"val";
   return properties;
}

}

ConstantExp::ConstantExp(const typed_value& value) : Exp(constantProperties(value)) {
   SetValue(value);
}

void ConstantExp::SetValue(const typed_value& value) {
   constant = true;
   result->Append(1, value);
   if (!value.isNull()) result->SetProperty(u"not-null", u"not-null");
}

ColumnExp::ColumnExp(const Column& column) : name(column.GetProperty(u"name")) {
   result = std::make_shared<Column>(column, nullptr);
   result->SetDictionary(nullptr);
   OutputColumn(0);
}

std::shared_ptr<Column> ColumnExp::Bind(Namespace& input) {
   std::u16string remembered = result->GetName();
   source = input.GetColumn(name);
   result = std::make_shared<Column>(*source, source->GetData());
   result->SetProperty(u"name", remembered);
   return result;
}

void ColumnExp::Evaluate(uint32_t, uint32_t, const uint32_t*, Namespace&) {
   result->TakeStreams(*source);
   cursor = source->GetInput(0);
}

PrimitiveExp::PrimitiveExp(std::u16string name, std::u16string kind, std::u16string op, std::shared_ptr<Exp> left,
   std::shared_ptr<Exp> right, bool useTokens)
   : name(std::move(name)), kind(std::move(kind)), op(std::move(op)), useTokens(useTokens) {
   children = {std::move(left), std::move(right)};
   MakePrimitiveColumn();
}

void PrimitiveExp::MakePrimitive() {
   std::u16string tokenKey;
   if (useTokens) tokenKey = primitive_result_registry::find(op).token_property();
   if (!tokenKey.empty()) {
      // Operands of different dictionaries cannot be compared by token.
      std::set<uint64_t> dictionaries;
      for (const auto& child : children)
         if (child->Result()->HasProperty(u"compression"))
            dictionaries.insert(child->Result()->GetDictionary() ? child->Result()->GetDictionary()->GetId() : 0);
      if (dictionaries.size() > 1) tokenKey.clear();
   }
   std::vector<primitive_operand> operands;
   for (const auto& child : children) operands.push_back({child->Result()->OperandType(tokenKey), child->StorageMode()});
   if (kind == u"agg") operands.push_back({u"ulng", resultMode});
   for (const class primitive* candidate : primitive_registry::instance().find(op, operands))
      if (candidate->kind == kind) {
         primitive = candidate;
         return;
      }
   throw RVX_InvalidArgument(40354,
      "PrimitiveExp::MakePrimitive: " + toUtf8(kind) + "_" + toUtf8(primitive_registry::signature_key(op, operands)));
}

namespace {

// An operand index: leading blanks, then only digits; empty is 0.
std::optional<uint64_t> operandIndex(const std::u16string& text) {
   size_t i = 0;
   while (i < text.size() && text[i] <= u' ') ++i;
   uint64_t index = 0;
   for (; i < text.size(); ++i) {
      if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
      uint64_t digit = text[i] - u'0';
      if (index > (UINT64_MAX - digit) / 10) return std::nullopt;
      index = index * 10 + digit;
   }
   return index;
}

}

void PrimitiveExp::MakePrimitiveColumn() {
   if (result && result->RowCount() > 0) throw RVX_InvalidArgument(40355, "PrimitiveExp::MakePrimitiveColumn");
   MakePrimitive();
   std::vector<PropertyMap> operandMaps;
   for (const auto& child : children) operandMaps.push_back(child->Result()->GetProperties());
   PropertyMap properties;
   primitive->result_properties(properties, operandMaps);
   properties[u"name"] = result ? result->GetName() : name;
   properties.erase(u"storagetype");
   std::shared_ptr<DataStream> shared;
   const std::u16string* share = findProperty(properties, u"result-share-dictionary");
   if (share && findProperty(properties, u"compression")) {
      std::optional<uint64_t> index = operandIndex(*share);
      // An operand the node does not have shares nothing either.
      if (!index || *index >= children.size()) throw RVX_InvalidArgument(40355, "PrimitiveExp::MakePrimitiveColumn");
      properties.erase(u"result-share-dictionary");
      shared = children[*index]->Result()->GetDictionary();
   }
   result = std::make_shared<Column>(std::move(properties), nullptr, nullptr);
   result->SetDictionary(shared);
   OutputColumn(0);
}

std::shared_ptr<Column> PrimitiveExp::Bind(Namespace& input) {
   for (const auto& child : children) child->Bind(input);
   constant = !children.empty();
   for (const auto& child : children) {
      if (child->IsConstant()) {
         child->Evaluate(1, 1, nullptr, input);
         child->Result()->SetProperty(u"storagetype", u"val");
      } else {
         constant = false;
      }
   }
   if (!bound) {
      MakePrimitiveColumn();
      bound = true;
   }
   if (constant && result->HasProperty(u"compression") && result->GetStorageWidth() != 1) constant = false;
   return result;
}

MapBinaryExp::MapBinaryExp(std::u16string name, std::u16string op, std::shared_ptr<Exp> left, std::shared_ptr<Exp> right)
   : PrimitiveExp(std::move(name), u"map", std::move(op), std::move(left), std::move(right), true) {}

void MapBinaryExp::Evaluate(uint32_t n, uint32_t rows, const uint32_t* selection, Namespace& input) {
   EvaluateChildren(n, rows, selection, input);
   input_column left = children[0]->InputColumn(), right = children[1]->InputColumn();
   output_column out = OutputColumn(rows);
   *out.flags &= static_cast<uint8_t>(~notNullFlag);
   if (!kernel) {
      auto* binary = dynamic_cast<const primitive_func<binary_kernel>*>(primitive);
      if (!binary) throw RVX_InvalidArgument(40378, "ResolvePrimitive");
      kernel = binary->kernel;
   }
   kernel(n, out, left, right, selection);
}

}
