// Naive Bayes prediction: its expressions, optimisation of the two inputs, the correlation refusal,
// estimates and the JSON form.
#include "cts/algebra/operator/NaiveBayesPredict.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"

#include <utility>

namespace norda::json {

// One attribute: {"probe", "modelMean", "modelStddev"}, each an expression.
template <>
struct ValueIO<algebra::NaiveBayesPredict::AttributeMapping> {
   static void input(IO& io, algebra::NaiveBayesPredict::AttributeMapping& entry) {
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      io.field("probe", entry.probe, Required);
      io.field("modelMean", entry.modelMean, Required);
      io.field("modelStddev", entry.modelStddev, Required);
   }
   static void output(IO& io, const algebra::NaiveBayesPredict::AttributeMapping& entry) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      io.field("probe", entry.probe);
      io.field("modelMean", entry.modelMean);
      io.field("modelStddev", entry.modelStddev);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {
// The initialiser runs while the program's static objects are set up and exists for its side
// effect: it registers a factory under this kind. The factory returns an operator without inputs
// or expressions, which read() then fills.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::NaiveBayesPredict,
                                [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<NaiveBayesPredict>(reader); });
   return true;
}();
}

// The class IU's type comes from the member, written this->classModel, because the parameter of
// the same name has already been moved from. This relies on classModel being declared before
// classIU in the class, since members are initialised in declaration order. The class expression
// must not be null.
NaiveBayesPredict::NaiveBayesPredict(std::unique_ptr<Operator>&& modelInput, std::unique_ptr<Operator>&& probeSetInput, std::vector<AttributeMapping>&& mapping,
                                     std::unique_ptr<Expression>&& classModel, std::unique_ptr<Expression>&& prior)
   : BinaryOperator(std::move(modelInput), std::move(probeSetInput)), mapping(std::move(mapping)), classModel(std::move(classModel)), prior(std::move(prior)),
     // Without model rows there is no class to predict: the prediction is NULL.
     classIU(std::make_unique<IU>(this->classModel->getType().withNullable(true))) {}

// Both inputs stay null until read() has run. Methods such as getProduced() and
// estimateOutputCardinality() dereference them, so they must not be called before that.
NaiveBayesPredict::NaiveBayesPredict(PlanReader&) : BinaryOperator(nullptr, nullptr) {}

NaiveBayesPredict::~NaiveBayesPredict() = default;

void NaiveBayesPredict::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // The row counts are passed as functions, so an input is estimated only if the callback asks.
   // They capture this and must not outlive the operator.
   auto modelRows = [this] { return left->estimateOutputCardinality(); };
   auto probeRows = [this] { return right->estimateOutputCardinality(); };
   callback(classModel, modelRows);
   callback(prior, modelRows);
   // Each expression is paired with the rows it is evaluated over. With 3 model rows, 1000 probe
   // rows and two attributes, the callback sees eight slots: six with a count of 3 and the two
   // probe expressions with 1000.
   for (auto& entry : mapping) {
      callback(entry.modelMean, modelRows);
      callback(entry.modelStddev, modelRows);
      callback(entry.probe, probeRows);
   }
}

void NaiveBayesPredict::getProduced(IUSet& out) const {
   right->getProduced(out);
   out.insert(classIU.get());
}

void NaiveBayesPredict::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // Neither input is unnested from here: either resolveOuter() settles the whole slot or the
   // statement fails.
   if (info.resolveOuter(slot)) return;
   throw RuntimeException(makeSqlstate("0A000"),
                          LocalizedString("norda/cts/algebra/NaiveBayesPredict", "Correlated queries involving naive Bayes prediction are not supported."));
}

void NaiveBayesPredict::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // The model's context has to be derived first and from the const parent, which leaves the
   // required IUs in place. Moving them out is reserved for the second call; in the opposite order
   // the left input would see an emptied set and could lose columns that are still read.
   left->optimize(pass, left, OptimizerContext::forInput(std::as_const(context), *this, OptimizerContext::DuplicateMode::Sensitive));
   // Each probe row gives one output row, so the parent's indifference to duplicates carries over
   // to the probe set. With the parent's flag set, the left input gets false and the right one
   // true.
   right->optimize(pass, right, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Inherit));
}

double NaiveBayesPredict::estimateOutputCardinality() const {
   // A negative cardinality means not estimated yet. Later calls return here, so the distribution
   // of the class IU is set once per estimate.
   if (cardinality >= 0) return cardinality;
   // The model has no influence on the row count: 3 classes and 1000 probe rows give 1000.
   cardinality = right->estimateOutputCardinality();
   classIU->setDistribution(std::make_shared<ValueDistribution::Unknown>());
   return cardinality;
}

void NaiveBayesPredict::estimateCostBounds(double& lower, double& upper) const {
   double modelLower = 0, modelUpper = 0, probeLower = 0, probeUpper = 0;
   left->estimateCostBounds(modelLower, modelUpper);
   right->estimateCostBounds(probeLower, probeUpper);
   // With model bounds of 2 and 5 and probe bounds of 100 and 400, lower becomes 100 and upper 5 +
   // 400 + 100 = 505.
   lower = probeLower;
   upper = modelUpper + probeUpper + probeLower;
}

void NaiveBayesPredict::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("modelInput", left, json::Required);
   io.field("probeSetInput", right, json::Required);
   io.field("classModel", classModel, json::Required);
   io.field("prior", prior, json::Required);
   // Every element goes through the ValueIO specialisation above, which insists on all three of
   // its expressions.
   io.field("mapping", mapping, json::Required);
   // The class IU is taken from the plan and not derived from the class expression as in the other
   // constructor, so its type is whatever the plan states.
   io.field("classIU", classIU, json::Required);
}

void NaiveBayesPredict::write(json::IO& io) const {
   // The returned state has to be handed to endOperatorObject(). The keys in between must match
   // those in read(), which requires every one of them.
   auto state = beginOperatorObject(io, *this);
   io.field("modelInput", left);
   io.field("probeSetInput", right);
   io.field("classModel", classModel);
   io.field("prior", prior);
   io.field("mapping", mapping);
   io.field("classIU", classIU);
   endOperatorObject(io, *this, state);
}

}
