// The code of COPY TO: the export and its target in the query state, the header and trailer of the
// format, and per tuple the fields printed through the types' output functions.
#include "cts/codegen/operator/ExternalFormatExportTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/ExternalFormatExport.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/OutputFunctionProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/operator/ExternalFormatTargetTranslator.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <sstream>

namespace norda::codegen {

namespace {

// Emits the code that writes rows to an external target. The constructor turns away formats and
// types that cannot be written, then sets up the target and the input. The query-state hooks build
// the target before the export that points to it and take them down in reverse. Within the
// translator's pipeline, beginPipeline prints the header, consume one row and endPipeline the
// trailer. Each field goes through writeValueBody, for nullable values by way of writeUnlessNull,
// to the output function of its type.
constexpr const char* modulePath = "norda/cts/codegen/operator/ExternalFormatExportTranslator";
using Format = TypeLogic::OutputFormat;
using E = proxy::ExternalFormatExport;

// The variable exists for its initialiser, which enters the translator for this operator kind
// during static initialisation.
const bool registered = TranslationMapping::registerClass<ExternalFormatExportTranslator>(algebra::OperatorKind::ExternalFormatExport);

// Only these two formats carry CSVOptions, so this test also guards each access to them; the
// others are treated as binary.
bool isText(ExternalFormat format) { return format == ExternalFormat::Csv || format == ExternalFormat::Text; }

// Csv and Text share the textual output functions; quoting and separators are left to the run-time
// export. A new binary format needs its own line here, or its values would be printed as text.
Format outputFormatOf(ExternalFormat format) {
   if (format == ExternalFormat::Binary) return Format::PGBinary;
   if (format == ExternalFormat::NordaBinary) return Format::Binary;
   return Format::Text;
}

// The engine's binary form of an enum value is its label, but the engine's binary COPY format frames the column by
// the value's 4-byte storage width, so that the label cannot be written there without corrupting the row.
bool canWrite(ExternalFormat format, const Type& type) {
   if (format == ExternalFormat::NordaBinary && type.getTag() == TypeTag::Enum) return false;
   // The lookup uses the same outputFormatOf as writeValueBody, so a type that passes here has an
   // output function when its field is emitted.
   return proxy::findOutputFunction(type, outputFormatOf(format)) != nullptr;
}

std::string typeName(const Type& type) {
   std::ostringstream out;
   type.format(out, true, false);
   return out.str();
}

// The IUs the output expressions read, all the export needs of its input.
algebra::IUSet inputIUsOf(const algebra::ExternalFormatExport& exporter) {
   algebra::IUSet ius;
   for (const auto& value : exporter.getOutput()) ius.insertAll(value->collectInputs());
   return ius;
}

}

// Both refusals come before the target is created and before the input is compiled. The input is
// asked for the IUs of the output expressions, not for the requiredIUs passed in.
ExternalFormatExportTranslator::ExternalFormatExportTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
   const algebra::IUSet& requiredIUs)
   : TypedStatefulOperatorTranslator<proxy::ExternalFormatExport>("ExternalFormatExport", op, context, pipeline, requiredIUs),
     format(exportOperator().getOptions().format) {
   if (!algebra::ExternalFormatExport::supportsFormat(format))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The specified COPY TO format is not supported."));
   for (const auto& value : exportOperator().getOutput())
      if (!canWrite(format, value->getType()))
         throw RuntimeException(makeSqlstate("0A000"),
            LocalizedString(modulePath, "Columns of type {0} cannot be written in this external format yet.", typeName(value->getType())));
   const auto& destination = exportOperator().getTarget();
   // Null when the destination is not a file; the target translator is then created without a file
   // name.
   const auto* file = std::get_if<algebra::ExternalFormatExport::FileTarget>(&destination);
   target = ExternalFormatTargetTranslator::create(file ? &file->fileName : nullptr);
   // One thread prints, in the input's order.
   pipeline.setParallelismMode(0);
   target->declareState(context);
   // The input is compiled into this same pipeline, so its tuples arrive in consume.
   context.createOperatorTranslator(*exportOperator().getInput(), pipeline, inputIUsOf(exportOperator()));
}

// Defined here because the header only forward-declares ExternalFormatTargetTranslator, and
// unique_ptr needs the complete type to delete it.
ExternalFormatExportTranslator::~ExternalFormatExportTranslator() = default;

// The cast relies on the registration above, which ties this class to the ExternalFormatExport
// kind.
const algebra::ExternalFormatExport& ExternalFormatExportTranslator::exportOperator() const {
   return static_cast<const algebra::ExternalFormatExport&>(op);
}

values::RawValue ExternalFormatExportTranslator::exporter() { return {&getCodeGen(), getState()}; }

// The target comes first, since Cinitialize receives its pointer. For binary formats the NULL text
// stays empty, the characters stay zero and the header flag false: their options are not
// CSVOptions to be read here.
void ExternalFormatExportTranslator::initializeQueryState(InitialState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const bool binary = !isText(format);
   target->initializeState(codegen, state, context, exportOperator().getOutput().size(), binary);
   std::string null;
   char delimiter = 0, quote = 0, escape = 0;
   bool header = false;
   if (!binary) {
      const auto& text = std::get<CSVOptions>(exportOperator().getOptions().formatOptions);
      null = text.null;
      delimiter = text.delimiter;
      quote = text.quote;
      escape = text.escape;
      header = text.header;
   }
   auto raw = [&](ir::IRValue v) { return values::RawValue{&codegen, v}; };
   // Passed without a length, unlike the header names, so the terminating zero has to mark its
   // end.
   ir::IRValue nullString = codegen.createStringConstant(null, true).value;
   E::Cinitialize::call(exporter(), raw(getQueryResources()), raw(target->getTargetPointer(context)), raw(nullString),
      raw(builder.constInt8(delimiter)), raw(builder.constInt8(quote)), raw(builder.constInt8(escape)), raw(builder.constInt1(header)),
      raw(builder.constInt1(format == ExternalFormat::Csv)));
   // Has to follow Cinitialize, as it alters the object set up there. Exactly one output column
   // triggers it; two columns or none do not.
   if (exportOperator().getOutput().size() == 1) E::CsetSingleColumn::call(exporter());
}

// The export goes first, while the target it was given a pointer to still exists.
void ExternalFormatExportTranslator::tearDownQueryState() {
   E::Cdestroy::call(exporter());
   target->tearDownState(context);
}

void ExternalFormatExportTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The hook acts for the translator's own pipeline only; otherwise the start and the header
   // would be emitted again for another pipeline.
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   E::CbeginExport::call(exporter());
   if (format == ExternalFormat::Binary) E::CprintPGBinaryHeader::call(exporter());
   if (format == ExternalFormat::NordaBinary) E::CprintBinaryHeader::call(exporter());
   // The format is tested first, so that std::get is reached only when the options hold
   // CSVOptions; for another alternative it would throw.
   if (!isText(format) || !std::get<CSVOptions>(exportOperator().getOptions().formatOptions).header) return;
   const auto& names = exportOperator().getColumnNames();
   // A separator precedes every name but the first: names a, b and c give two separators and then
   // the newline.
   for (size_t i = 0; i < names.size(); ++i) {
      if (i) E::CprintSeparator::call(exporter());
      ir::IRValue name = codegen.createStringConstant(names[i], true).value;
      E::CprintHeaderName::call(exporter(), values::RawValue{&codegen, name},
         values::RawValue{&codegen, builder.constInt64(static_cast<int64_t>(names[i].size()))});
   }
   E::CprintNewline::call(exporter());
}

void ExternalFormatExportTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   CodeGen& codegen = getCodeGen();
   // PostgreSQL's binary format ends with a field count of -1 where the next row's count would
   // stand. It must be printed before CfinishExport closes the output.
   if (format == ExternalFormat::Binary)
      E::CprintPgBinaryFieldCount::call(exporter(), values::RawValue{&codegen, codegen.getIRBuilder().constInt16(-1)});
   E::CfinishExport::call(exporter());
}

// The generated code calls the type's output function, which gets the address of the format's sink
// and the export state and delivers the bytes there. The caller must have ruled out NULL.
void ExternalFormatExportTranslator::writeValueBody(const SqlValue& value) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const void* sink = nullptr;
   switch (format) {
      case ExternalFormat::Binary: sink = E::CprintPGBinaryValue::binding().address; break;
      case ExternalFormat::NordaBinary: {
         sink = E::CprintBinaryValue::binding().address;
         // Emitted ahead of the output call, so that the length of a dynamic string precedes its
         // bytes.
         if (value.type.isDynamicString()) E::CprintBinaryStringLength::call(exporter(), values::RawValue{&codegen, value.data.value});
         break;
      }
      default: sink = E::CprintValue::binding().address; break;
   }
   ir::IRValue writer = builder.constPtr(sink, "valueSink");
   proxy::emitOutputCall(codegen, value, outputFormatOf(format), getStringAllocator(), writer, getState());
}

void ExternalFormatExportTranslator::writeUnlessNull(const SqlValue& value, const std::function<void()>& onNull) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue null = value.nullIndicator.value;
   // A missing indicator or a constant false needs no branch, so the value is printed straight
   // away. A constant true still takes the branching path below.
   if (null == ir::IRValue::None || null == builder.constInt1(false)) {
      writeValueBody(value);
      return;
   }
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId isNull = values::BasicBlock::inFunction(codegen, "fieldNull", function).getId();
   ir::BlockId notNull = values::BasicBlock::inFunction(codegen, "fieldValue", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "fieldDone", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, null}), isNull, notNull);
   codegen.setInsertBlock(isNull);
   // The callback runs once, while code is generated; what it emits is executed for each NULL
   // field.
   onNull();
   codegen.br(done);
   codegen.setInsertBlock(notNull);
   writeValueBody(value);
   codegen.br(done);
   // Both paths meet here, and the code of the next field is appended to this block.
   codegen.setInsertBlock(done);
}

void ExternalFormatExportTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const auto& outputs = exportOperator().getOutput();
   std::vector<SqlValue> values;
   // All expressions are evaluated before any field is printed, outside the branches on NULL, so
   // their values are available in every later block.
   for (const auto& output : outputs) values.push_back(evaluateExpression(context, consumerContext, *output));
   switch (format) {
      case ExternalFormat::Binary: {
         // A row is its field count followed by the fields; a NULL is a size of -1 with no bytes.
         // The row (7, NULL) gives count 2, the field for 7, then -1.
         E::CprintPgBinaryFieldCount::call(exporter(), values::RawValue{&codegen, builder.constInt16(static_cast<int16_t>(values.size()))});
         for (const SqlValue& value : values)
            writeUnlessNull(value, [&] { E::CprintPgBinaryFieldSize::call(exporter(), values::RawValue{&codegen, builder.constInt32(-1)}); });
         break;
      }
      case ExternalFormat::NordaBinary: {
         for (size_t i = 0; i < values.size(); ++i) {
            const SqlValue& value = values[i];
            // The operator's framing decides, not the value's indicator: a column framed as not
            // nullable gets no indicator at all.
            if (!exportOperator().isFramedAsNullable(i)) {
               writeValueBody(value);
               continue;
            }
            ir::IRValue null = value.nullIndicator.value;
            // A column framed as nullable writes an indicator even when its expression cannot be
            // NULL, so that the layout is the same in every row.
            if (null == ir::IRValue::None) null = builder.constInt1(false);
            E::CprintBinaryNullIndicator::call(exporter(), values::RawValue{&codegen, null});
            // Nothing is printed for a NULL here, as the indicator before it already says so.
            writeUnlessNull(value, [] {});
         }
         break;
      }
      default: {
         for (size_t i = 0; i < values.size(); ++i) {
            if (i) E::CprintSeparator::call(exporter());
            writeUnlessNull(values[i], [&] { E::CprintNull::call(exporter()); });
         }
         E::CprintNewline::call(exporter());
         break;
      }
   }
   // Emitted after all the NULL branches have joined, so it is reached for every printed row
   // whatever its NULLs.
   consumerContext.leaveOperator();
}

}
