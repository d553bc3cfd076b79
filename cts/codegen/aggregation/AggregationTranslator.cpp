// The aggregation code generator: building the group record's layout and emitting the code of its states.
#include "cts/codegen/aggregation/AggregationTranslator.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <tuple>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/aggregation/AggregationTranslator";

[[noreturn]] void refuse(const char* message) { throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, message)); }

}

bool AggregationTranslator::OperationOrder::operator()(const Operation& a, const Operation& b) const {
   return std::tie(a.function, a.distinct, a.aggregateSchema, a.aggregateId) < std::tie(b.function, b.distinct, b.aggregateSchema, b.aggregateId);
}

AggregationTranslator::AggregationTranslator(Transaction* transaction) : transaction(transaction) {}

AggregationTranslator::~AggregationTranslator() = default;

void AggregationTranslator::initialize(const algebra::AggregationLogic&) { refuse("aggregation code is not generated yet"); }

void AggregationTranslator::initializeFromSources(const std::map<uint32_t, OperationSet>&, std::span<const Type>,
                                                  std::span<const Collator* const>, bool) {
   refuse("aggregation code is not generated yet");
}

void AggregationTranslator::initializeGroupRecord(CodeGen&, ir::IRValue) const { refuse("aggregation code is not generated yet"); }

void AggregationTranslator::initializeGroupFromTuple(CodeGen&, ir::IRValue, ir::IRValue, ir::IRValue, std::span<const InputValue>) const {
   refuse("aggregation code is not generated yet");
}

void AggregationTranslator::initializeGroupFromDistinct(CodeGen&, ir::IRValue, ir::IRValue, uint32_t, const SqlValue&) const {
   refuse("aggregation code is not generated yet");
}

void AggregationTranslator::updateGroup(CodeGen&, ir::IRValue, ir::IRValue, ir::IRValue, std::span<const InputValue>) const {
   refuse("aggregation code is not generated yet");
}

void AggregationTranslator::updateDistinct(CodeGen&, ir::IRValue, ir::IRValue, uint32_t, const SqlValue&) const {
   refuse("aggregation code is not generated yet");
}

void AggregationTranslator::mergeGroupRecords(CodeGen&, ir::IRValue, ir::IRValue, ir::IRValue) const {
   refuse("aggregation code is not generated yet");
}

AggregationTranslator::Results AggregationTranslator::computeResults(CodeGen&, ir::IRValue, ir::IRValue, std::span<const SqlValue>) const {
   refuse("aggregation code is not generated yet");
}

SqlValue AggregationTranslator::computeSingleRowAggregate(CodeGen&, ir::IRValue, const AggregateKey&, Type, const SqlValue&, ir::IRValue) const {
   refuse("aggregation code is not generated yet");
}

void AggregationTranslator::reusePreviousWindowFrame(CodeGen&, ir::IRValue, ir::IRValue) const { refuse("aggregation code is not generated yet"); }

}
