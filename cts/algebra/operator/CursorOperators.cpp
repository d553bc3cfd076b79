// The cursor operators: their estimates, unnesting and optimisation of the filling side, and their JSON form.
#include "cts/algebra/operator/CursorOperators.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::algebra {

namespace {

// Implements the operator that fills a cursor and the one that reads it. The filling side sits on
// an input and forwards most questions to it, while the scan is a leaf that owns the IUs it
// produces. Both are registered with PlanReader during static initialization and are built empty,
// so read must run before anything uses the input or the columns. The scan keeps names, types and
// IUs as parallel vectors, and two helper structs carry them to and from JSON as one object per
// column.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::CursorCreate,
                                [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<CursorCreate>(reader); });
   PlanReader::registerOperator(OperatorKind::CursorScan,
                                [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<CursorScan>(reader); });
   return true;
}();

// A column of the scan's "values" as read; writing goes through the members themselves.
struct ReadColumn {
   std::string name;
   std::unique_ptr<IU> iu;
};
// Borrows from the scan's members, since the IUs are uniquely owned and a const write cannot move
// them out. It must not outlive the scan or a change to its vectors.
struct WrittenColumn {
   const std::string* name;
   const std::unique_ptr<IU>* iu;
};

void expectPlanObject(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
}

}

}

namespace norda::json {

// Serves reading only; output stays empty because writing uses WrittenColumn.
template <>
struct ValueIO<algebra::ReadColumn> {
   static void input(IO& io, algebra::ReadColumn& column) {
      io.expectObject();
      io.field("name", column.name);
      io.field("iu", column.iu);
   }
   static void output(IO&, const algebra::ReadColumn&) {}
};

template <>
struct ValueIO<algebra::WrittenColumn> {
   static void input(IO&, algebra::WrittenColumn&) {}
   static void output(IO& io, const algebra::WrittenColumn& column) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.field("name", *column.name);
      io.field("iu", *column.iu);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

CursorCreate::CursorCreate(std::unique_ptr<Operator>&& input, std::vector<std::unique_ptr<Expression>>&& values)
   : UnaryOperator(std::move(input)), values(std::move(values)) {}

CursorCreate::CursorCreate(PlanReader&) : UnaryOperator(nullptr) {}

CursorCreate::~CursorCreate() = default;

// The cardinality is passed as a callable, so the estimate is made only if the callback asks for
// it.
void CursorCreate::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& value : values) callback(value, [this] { return input->estimateOutputCardinality(); });
}

void CursorCreate::getProduced(IUSet& out) const { input->getProduced(out); }

// When resolveOuter reports that it has dealt with the slot, nothing below is touched. Otherwise
// the input goes first, and the values are then rewritten to the replacement IUs.
void CursorCreate::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   for (auto& value : values) updateIUsRecursively(value.get(), info.getReplacements());
}

void CursorCreate::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // Duplicates matter because each input row is stored; dropping one below would change the
   // cursor's contents.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

double CursorCreate::estimateOutputCardinality() const {
   // Negative means not estimated yet; afterwards the stored value is returned even if the input
   // changes.
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

void CursorCreate::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // Only the upper bound grows, by the input's lower one: 10 and 30 become 10 and 40.
   upper += lower;
}

const FDInfo& CursorCreate::getFDs() { return input->getFDs(); }

void CursorCreate::read(json::IO& io) {
   expectPlanObject(io);
   io.field("input", input, json::Required);
   io.field("values", values, json::Required);
}

void CursorCreate::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("values", values);
   endOperatorObject(io, *this, state);
}

CursorScan::CursorScan(std::vector<std::string> names, std::vector<Type> types) : names(std::move(names)), types(std::move(types)) {
   // The parameter of the same name has been moved from, so the loop must go through this->types.
   for (const Type& type : this->types) ius.push_back(std::make_unique<IU>(type));
}

CursorScan::CursorScan(PlanReader&) {}

CursorScan::~CursorScan() = default;

std::vector<const IU*> CursorScan::listIUs() const {
   std::vector<const IU*> list;
   for (const auto& iu : ius) list.push_back(iu.get());
   return list;
}

void CursorScan::getProduced(IUSet& out) const {
   for (const auto& iu : ius) out.insert(iu.get());
}

// Hands out the owning slots, not the IUs, so a caller can exchange an IU in place. The addresses
// hold until the vector changes.
void CursorScan::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& iu : ius) out.push_back(&iu);
}

const FDInfo& CursorScan::getFDs() {
   // Created empty on first use: the scan states no dependencies.
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void CursorScan::read(json::IO& io) {
   expectPlanObject(io);
   std::vector<ReadColumn> columns;
   io.field("values", columns, json::Required);
   // Clearing all three vectors keeps them parallel and makes a repeated read replace the columns
   // instead of appending.
   names.clear();
   types.clear();
   ius.clear();
   for (ReadColumn& column : columns) {
      names.push_back(std::move(column.name));
      // The type must be taken before the next line moves the IU away.
      types.push_back(column.iu->getType());
      ius.push_back(std::move(column.iu));
   }
}

void CursorScan::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   std::vector<WrittenColumn> columns;
   // Indexes the IUs by the names' positions, so both need the same length. Types are not written,
   // as read recovers them from the IUs.
   for (size_t i = 0; i < names.size(); ++i) columns.push_back({&names[i], &ius[i]});
   io.field("values", columns);
   endOperatorObject(io, *this, state);
}

}
