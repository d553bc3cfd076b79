// The code of EXPLAIN ANALYZE: tuple counters in the query state, the explained plan run in its own pipeline,
// and the annotated plan text produced line by line.
#include "cts/codegen/operator/ExplainAnalyzeTranslator.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/ExplainAnalyze.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace norda::codegen {

namespace {

// Generates code for two pipelines that meet in Int64 members of the query state, the figures: the
// explained plan counts into them, and the output pipeline loads them and builds the text. The
// constructor declares the counters, creates the plan's translators while the hooks are set, and
// cuts the written plan into lines with gaps for the figures. In an execution the figures are
// zeroed first, then filled by the input pipeline, and read only after it has ended. The
// constructor's order matters, since metrics are accepted only for operators that already have a
// counter and shown only if registered before the text is written.
const bool registered = TranslationMapping::registerClass<ExplainAnalyzeTranslator>(algebra::OperatorKind::ExplainAnalyze);

const algebra::ExplainAnalyze& explainAnalyze(const algebra::Operator& op) { return static_cast<const algebra::ExplainAnalyze&>(op); }

// The pipeline of the explained plan may run in parallel.
constexpr uint8_t inputParallelism = 1;

}

ExplainAnalyzeTranslator::ExplainAnalyzeTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                   const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs), inputPipeline(context.createPipeline(inputParallelism)), hooks(*this) {
   // The text goes out in line order.
   pipeline.setDriver(*this, 0);
   // This translator stands in both pipelines: it drives the output one and ends the input one,
   // where its empty consume lets the rows vanish.
   inputPipeline.addTranslator(*this);
   const algebra::ExplainAnalyze& analyze = explainAnalyze(op);
   // The counters come before the plan's translators, because registerMetric ignores an operator
   // without one.
   for (const algebra::Operator* counted : analyze.getTupleCountOperators()) counterOf.emplace(counted, addFigure("tupleCounter"));
   // The plan's own execution target delivers nothing: what its outputs read is all its input must produce.
   const algebra::Operator* explained = analyze.getInput();
   // Stays empty when the plan has no execution target on top; its input is then asked for no
   // columns and only has to run.
   algebra::IUSet explainedRequired;
   if (explained->getKind() == algebra::OperatorKind::ExecutionTarget) {
      const auto& target = static_cast<const algebra::ExecutionTarget&>(*explained);
      for (const auto& output : target.getOutputs()) output->collectInputs(explainedRequired);
      explained = target.getInput();
   }
   // The hooks stay for the code generation that follows (EXPLAIN ANALYZE cannot be nested).
   context.setAnalysisHooks(&hooks);
   // Creation starts below the execution target, but the plan text is written from the target
   // down.
   context.createOperatorTranslator(*explained, inputPipeline, explainedRequired);
   writePlanText();
}

// The returned index is valid in figureMembers and figureIUs alike, so both must grow together. It
// also keeps member names apart: after tupleCounter0 to tupleCounter2 the first metric becomes
// operatorMetric3.
uint32_t ExplainAnalyzeTranslator::addFigure(const std::string& name) {
   uint32_t index = static_cast<uint32_t>(figureMembers.size());
   figureMembers.push_back(context.getQueryState().declareMember(name + std::to_string(index), ir::Type::Int64));
   figureIUs.push_back(std::make_unique<algebra::IU>(Type(TypeTag::BigInt, false)));
   return index;
}

ExplainAnalyzeTranslator::~ExplainAnalyzeTranslator() {
   // The hooks are a member of this object, so a pointer left in the context would dangle. Hooks
   // that someone else has set since are left alone.
   if (context.getAnalysisHooks() == &hooks) context.setAnalysisHooks(nullptr);
}

void ExplainAnalyzeTranslator::writePlanText() {
   LeanStringStream<4096> text;
   // The places of the counters in the text, in writing order, which is text order.
   std::vector<std::pair<uint64_t, uint32_t>> places;
   // The callback runs for written operators and adds the "analyze" object to those with a
   // counter; others appear without it.
   algebra::writePlan(text, *explainAnalyze(op).getInput(), TransactionBase::getCurrentTransaction(), algebra::PlanWriter::Verbosity::Verbose,
                      [&](algebra::PlanWriter& writer, const algebra::Operator& written) {
                         auto counter = counterOf.find(&written);
                         if (counter == counterOf.end()) return;
                         writer.objectEntry("analyze");
                         JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
                         writer.objectEntry("tuplecount");
                         // A shared operator written a second time is written as a reference only.
                         auto placeFigure = [&](uint32_t figure) {
                            if (uint64_t place = writer.placeholderValue()) places.emplace_back(place, figure);
                         };
                         placeFigure(counter->second);
                         // The map is sorted by name, so metrics follow the tuple count in
                         // alphabetical order, whatever order they were registered in.
                         if (auto metrics = metricsOf.find(&written); metrics != metricsOf.end())
                            for (const auto& [name, figure] : metrics->second) {
                               writer.objectEntry(name);
                               placeFigure(figure);
                            }
                         writer.endObject(state);
                      });
   std::string_view all = text.view();
   // Without this the loop below would add an empty last row for the final line break.
   if (!all.empty() && all.back() == '\n') all.remove_suffix(1);
   size_t lineStart = 0;
   auto place = places.begin();
   // With "<=" an empty text still gives one line with one empty piece, so a line has a first
   // piece in every case.
   while (lineStart <= all.size()) {
      // find returns npos on the last line, which min turns into the end of the text.
      size_t lineEnd = std::min(all.find('\n', lineStart), all.size());
      Line line;
      size_t pieceStart = lineStart;
      // A place is an offset at which the text has a gap of no characters. For a line from 0 to 10
      // with a place at 6, the pieces are [0,6) and [6,10) with one counter between them. A place
      // right at the line's end belongs to this line too and leaves an empty last piece.
      for (; place != places.end() && place->first <= lineEnd; ++place) {
         line.pieces.emplace_back(all.substr(pieceStart, place->first - pieceStart));
         line.counters.push_back(place->second);
         pieceStart = place->first;
      }
      // The rest of the line is added even when empty, which keeps the pieces one more than the
      // counters, as makeLineExpression relies on.
      line.pieces.emplace_back(all.substr(pieceStart, lineEnd - pieceStart));
      lines.push_back(std::move(line));
      lineStart = lineEnd + 1;
   }
}

// Runs while code is generated, not per tuple: it emits an addition at the current insert
// position, and that addition runs for the tuples passing there.
void ExplainAnalyzeTranslator::Hooks::tupleProduced(const algebra::Operator& producer, Pipeline&) {
   auto counter = owner.counterOf.find(&producer);
   if (counter == owner.counterOf.end()) return;
   CodeGen& codegen = owner.getCodeGen();
   const values::Ptr<values::Int64> address(
      &codegen, owner.context.getQueryState().emitMemberPointer(values::RawValue{&codegen, owner.context.getQueryStatePointer()}, owner.figureMembers[counter->second]).value);
   // Workers of a parallel pipeline count into the same counter.
   address.atomicAdd(values::Int64::constant(codegen, 1));
}

void ExplainAnalyzeTranslator::Hooks::registerMetric(const algebra::Operator& op, const std::string& name) {
   // A figure registered twice keeps its first place; only a counted operator's figures are shown.
   if (!owner.counterOf.contains(&op)) return;
   auto& metrics = owner.metricsOf[&op];
   // The check comes before addFigure, since the argument of emplace is evaluated even if the name
   // exists and would declare a member that nothing shows.
   if (!metrics.contains(name)) metrics.emplace(name, owner.addFigure("operatorMetric"));
}

// A value for an operator or name that was not registered is dropped without an error, and no code
// is emitted for it.
void ExplainAnalyzeTranslator::Hooks::setMetric(const algebra::Operator& op, const std::string& name, ir::IRValue value) {
   auto metrics = owner.metricsOf.find(&op);
   if (metrics == owner.metricsOf.end()) return;
   auto figure = metrics->second.find(name);
   if (figure == metrics->second.end()) return;
   CodeGen& codegen = owner.context.getCodeGen();
   // A plain store, unlike the counters' atomic addition: a later value replaces the earlier one
   // and nothing is summed up.
   owner.context.getQueryState().emitStore(values::RawValue{&codegen, owner.context.getQueryStatePointer()}, owner.figureMembers[figure->second], values::RawValue{&codegen, value});
}

void ExplainAnalyzeTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   // This covers the metrics as well, so one whose store is not reached in an execution shows 0.
   for (QueryStateLayout::MemberId member : figureMembers)
      context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, member, values::Int64::constant(codegen, 0));
}

// The text must not be produced while workers still count.
void ExplainAnalyzeTranslator::declarePipelineDependencies() { pipeline.addDependency(inputPipeline); }

std::unique_ptr<algebra::Expression> ExplainAnalyzeTranslator::makeLineExpression(const Line& line) const {
   const uint32_t concat = algebra::FunctionDescriptor::find("concat")->id;
   const Type text(TypeTag::Varchar, false);
   std::unique_ptr<algebra::Expression> result = algebra::Const::createString(std::string(line.pieces[0]));
   // Each call wraps the result so far, so the nesting grows to the left: pieces "a" and "b"
   // around a figure f become concat(concat("a", f as text), "b").
   auto append = [&](std::unique_ptr<algebra::Expression> next) {
      algebra::BuiltinExpression::Arguments arguments;
      arguments.push_back(std::move(result));
      arguments.push_back(std::move(next));
      result = std::make_unique<algebra::BuiltinExpression>(std::move(arguments), concat, nullptr);
   };
   for (size_t i = 0; i < line.counters.size(); ++i) {
      // The reference points to an IU owned by figureIUs, so that IU has to outlive the
      // expression.
      append(std::make_unique<algebra::Cast>(std::make_unique<algebra::IURef>(figureIUs[line.counters[i]].get()), text, algebra::Cast::Mode::Trap));
      if (!line.pieces[i + 1].empty()) append(algebra::Const::createString(std::string(line.pieces[i + 1])));
   }
   return result;
}

void ExplainAnalyzeTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      // All figures are loaded once, ahead of the first line, and the contexts derived per line
      // see these same values.
      for (size_t i = 0; i < figureMembers.size(); ++i) {
         ir::IRValue figure = context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, figureMembers[i]).value;
         consumerContext.setIUValue(*figureIUs[i], SqlValue{{&codegen, figure}, {}, figureIUs[i]->getType()});
      }
      const algebra::IU& plan = *explainAnalyze(op).getPlanIU();
      for (const Line& line : lines) {
         // Handing on the previous line may have closed the block; no code may follow its
         // terminator.
         if (codegen.isBlockTerminated()) break;
         lineExpressions.push_back(makeLineExpression(line));
         // The loop runs at compile time and emits one hand-over per line, so the code grows with
         // the plan text. Every line binds the same IU, hence a context of its own for each.
         ConsumerContext lineContext = ConsumerContext::derive(consumerContext, false);
         lineContext.setIUValue(plan, evaluateExpression(context, lineContext, *lineExpressions.back()));
         lineContext.leaveOperator();
      }
   });
}

}
