// The code of extract-file scans: the compile-time check of the file's columns, the predicates of the
// lambda restrictions, the launch of the run-time scan with the file's coordinates as constants and
// the loop over each block's rows.
#include "cts/codegen/operator/RVXScanTranslator.hpp"

#include "cts/algebra/operator/ExternalFormatSource.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/RVXScan.hpp"
#include "cts/algebra/Restriction.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/builder/FrameBlock.hpp"
#include "cts/codegen/proxy/RVXScanProxy.hpp"
#include "cts/codegen/operator/LambdaRestrictionFunction.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/RVXScan.hpp"

#include <map>
#include <span>

namespace norda::codegen {

// The setting is read when a scan's translator is constructed, so a change affects queries
// translated afterwards.
Setting<bool> rvxParallelScan(0, "rvx_parallel_scan", "Enable parallel RVX scan? (otherwise, RVXs will always be scanned serially)", true);

namespace {

// The translator is registered with a factory of its own rather than through the external format
// registration, because its constructor takes no source translator: the run-time scan opens the
// file itself.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::RVXScan,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             return std::make_unique<RVXScanTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

constexpr const char* modulePath = "norda/cts/codegen/operator/RVXScanTranslator";

const algebra::RVXScan& rvxScanOf(const algebra::Operator& op) { return static_cast<const algebra::RVXScan&>(op); }

// A missing source and one of another kind are refused alike. The returned reference points into
// the operator's source and is valid as long as that is.
const std::string& pathOf(const algebra::Operator& op) {
   const algebra::ExternalFormatSource* source = rvxScanOf(op).getSource();
   if (!source || source->getKind() != algebra::ExternalFormatSource::Kind::File)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Data of the external format 'rvx' can only be read from a server file."));
   return static_cast<const algebra::FileSource&>(*source).getFrom();
}

// Serial when parallel extract scans are off; parallel when the scan is large; else as the pipeline's other operators ask.
uint8_t parallelismOf(const algebra::Operator& op) {
   if (!rvxParallelScan.get()) return 0;
   return op.getStoredCardinality() > 100000.0 ? Pipeline::parallelMode : static_cast<uint8_t>(Pipeline::Parallelism::Auto);
}

}

// The comma expression calls pathOf before the base class is constructed, so a source that is not
// a server file is refused first. The base gets a null source translator.
RVXScanTranslator::RVXScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : ExternalFormatScanTranslator((pathOf(op), op), nullptr, ExternalFieldInput::Form::Text, context, pipeline, requiredIUs, parallelismOf(op)) {
   const auto& values = scan().getValues();
   const RVXOptions& options = rvxScanOf(op).getOptions();
   norda::RVXScan::Configuration configuration(pathOf(op), algebra::runtimeOptionsOf(options), rvxScanOf(op).getMightScanDomain(), options.sanitize);
   // The 0 is merely a filler for columns that are not required; bufferOf has a meaning only where
   // requiredColumns is set.
   bufferOf.assign(values.size(), 0);
   std::map<std::string, uint32_t> indexOf;
   // Required columns are numbered without gaps: if the first and third of three are required,
   // they get the buffers 0 and 1. The map remembers these numbers by name for the restrictions
   // below.
   for (size_t i = 0; i < values.size(); ++i) {
      if (!requiredColumns[i]) continue;
      bufferOf[i] = static_cast<uint32_t>(configuration.columns.size());
      indexOf.emplace(values[i].name, bufferOf[i]);
      configuration.columns.push_back({values[i].name, values[i].iu->getType(), {}, {}});
   }
   // The count is taken before restricted columns are appended, so the columns in front of it have
   // output buffers and those behind it do not.
   configuration.outputColumns = static_cast<uint32_t>(configuration.columns.size());
   // A restricted column that no consumer reads is read for its restriction only, without a buffer.
   for (const algebra::Restriction& restriction : rvxScanOf(op).getRestrictions()) {
      if (restriction.mode != algebra::Restriction::Mode::Lambda)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Scans of extract files take only lambda restrictions."));
      // A restriction refers to a column by its position in the scan, so the position is checked
      // before it is used as an index.
      if (restriction.attribute >= values.size() || !values[restriction.attribute].iu)
         RuntimeException::throwAssertionFailed("a lambda restriction of an extract scan names no column of the scan");
      const algebra::ValueColumn& column = values[restriction.attribute];
      // emplace leaves an existing entry alone, so a restriction on a required column reuses its
      // index, and two restrictions on one unread column share a single entry. With two output
      // columns, the first unread restricted column gets the index 2.
      auto [entry, added] = indexOf.emplace(column.name, static_cast<uint32_t>(configuration.columns.size()));
      if (added) configuration.columns.push_back({column.name, column.iu->getType(), {}, {}});
      configuration.restrictions.push_back({entry->second, {}});
   }
   // The file's problems (missing, damaged, no such table or column, a type it cannot give) end the compilation.
   norda::RVXScan::readColumnFormats(configuration);
   // The encoding follows the check of the file, so constants are made only for a configuration
   // that has passed it. drivePipeline later places these bytes in the generated unit.
   constants = norda::RVXScan::encodeConstants(configuration);
}

void RVXScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The constants live in the unit as long as its code.
   ir::IRValue constantData = builder.addGlobalData(ir::Type::Int8, constants.data(), constants.size(), 8, "rvxScanConstants");
   // The run time tests each restriction's column values with its predicate, reached through the function's holder.
   const auto& restrictions = scan().getRestrictions();
   // Without restrictions the run time receives a null pointer instead of an array.
   ir::IRValue predicates = builder.constPtr(nullptr);
   if (!restrictions.empty()) {
      FrameBlock holders(codegen, restrictions.size() * sizeof(void*), "scanData");
      // The holders follow the order of the operator's restrictions, the same order in which the
      // constructor filled the configuration, so position i means the same restriction in both.
      // With pointers of eight bytes, the second holder lies at offset 8.
      for (size_t i = 0; i < restrictions.size(); ++i) {
         ir::IRFunction predicate = defineLambdaRestriction(context, pipeline, *restrictions[i].value);
         holders.store(i * sizeof(void*), ir::Type::Ptr, codegen.getFunctionPtr(predicate).value);
         // Nothing tracks the predicate's calls from the run time: it is compiled whenever the scan's caller is.
         builder.addDependency(predicate);
      }
      predicates = holders.address();
   }
   std::vector<values::RawValue> arguments{raw(constantData), raw(predicates)};
   using P = proxy::RVXScanOutput;
   // The run time calls the generated function, which fetches one block of rows and loops over it
   // itself, so the cost of a call is shared by the rows of the block.
   pipeline.launchWorker(
      pipelineContext, proxy::RVXScan::Cenumerate::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& context, std::span<const ir::IRValue> parameters) {
         ir::IRValue block = proxy::RVXScan::CscanNext::call(raw(parameters[0])).value;
         const ir::IRValue outputAt[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::output.index))};
         // The buffers and the row count are loaded once for the block, ahead of the loop, and
         // stay the same for all its rows.
         ir::IRValue buffers = builder.load(P::getType(), block, outputAt, P::output.name);
         const ir::IRValue countAt[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::numTuplesInCurBlock.index))};
         ir::IRValue count = builder.load(P::getType(), block, countAt, P::numTuplesInCurBlock.name);
         PhiLoopBuilder loop("OverRvxTuples", raw(count));
         const PhiLoopBuilder::LoopVariable row{ir::Type(ir::Type::Int64), raw(builder.constInt64(0)), "rowIndex"};
         // The loop tests at the bottom, so the guard skips a block without rows; otherwise row 0
         // would be read from empty buffers.
         loop.begin(raw(builder.isNotZero(count)), &row, 1);
         // convertColumn has no parameter for the row, so the index reaches it through this
         // member. It must be set before emitRow and is cleared after the loop, as the value is
         // valid only inside it.
         rowIndex = loop.getValue(0).value;
         emitRow(context, buffers);
         const values::RawValue next = raw(builder.add(rowIndex, builder.constInt64(1), "nextRowIndex"));
         // The next index is compared unsigned with the count: for a block of 3 the rows 0, 1 and
         // 2 are emitted, and the loop ends when the next index is 3.
         loop.next(raw(builder.ult(next.value, count)), &next);
         rowIndex = {};
      },
      proxy::RVXScan::Cenumerate::getCallbackSignature());
}

SqlValue RVXScanTranslator::convertColumn(ConsumerContext&, ir::IRValue buffers, uint32_t column) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const Type& type = scan().getValues()[column].iu->getType();
   using B = proxy::RVXScanColumnOutputBuffer;
   auto field = [&](const proxy::NamedField& named) {
      // The scan's column number is translated to its buffer number first, since the run time
      // fills buffers only for the columns that are output.
      const ir::IRValue at[] = {builder.constInt32(static_cast<int32_t>(bufferOf[column])), builder.constInt32(static_cast<int32_t>(named.index))};
      return builder.load(B::getType(), buffers, at, named.name);
   };
   const ir::IRValue rowAt[] = {rowIndex};
   auto convert = [&] {
      // A value takes a word of 16 bytes in the data buffer whatever its type, so row 2 starts at
      // byte 32; the type decides how the word is read.
      ir::IRValue word = builder.load(ir::Type(ir::Type::Data128), field(B::data), rowAt, "word");
      return valueOfFieldWord(word, type);
   };
   // NULLs are kept apart from the data, one byte for a row, and any byte other than 0 means NULL.
   ir::IRValue isNull = builder.isNotZero(builder.load(ir::Type(ir::Type::Int8), field(B::nulls), rowAt, "isNull"));
   if (!type.isNullable()) {
      // The type promises no NULL but the file may hold one, so the refusal is emitted before the
      // word is read as a value.
      refuseNull(isNull);
      return convert();
   }
   return selectUnlessNull(isNull, type, convert);
}

}
