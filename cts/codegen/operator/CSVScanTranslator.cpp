// The code of CSV and TEXT scans: the worker's output record, the launch of the run-time scan and
// the conversion of one raw field, with its NULL test and TEXT unescaping.
#include "cts/codegen/operator/CSVScanTranslator.hpp"

#include "cts/algebra/operator/CSVScan.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/proxy/CSVScanProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/value/ValueTextInput.hpp"

#include <span>

namespace norda::codegen {

namespace {

// Turns delimited text into typed SQL values, with a run-time scan that splits the input and
// generated code that interprets each field. Static initialization registers the translator for
// its operator kind. Each worker's state holds an output record, which is declared first, then
// initialized, and reached by the scan through its offset. The scan calls back into generated
// code, where drivePipeline publishes the row's line number, source name and logging flag in
// members while emitRow runs. convertColumn reads those members and works in a fixed order: NULL
// test on the raw bytes, TEXT unescaping, UTF-8 check, truncation, conversion.
const bool registered = ExternalFormatScanTranslator::registerFor<CSVScanTranslator>(algebra::OperatorKind::CSVScan);

}

CSVScanTranslator::CSVScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source,
                                     CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : ExternalFormatScanTranslator(op, std::move(source), ExternalFieldInput::Form::Text, context, pipeline, requiredIUs) {}

const algebra::CSVScan& CSVScanTranslator::csvScan() const { return static_cast<const algebra::CSVScan&>(op); }

void CSVScanTranslator::declareThreadState(PipelineContext& pipelineContext) {
   // Size and alignment come from the run-time type, because the run time works directly on this
   // memory. The member id kept here is what set-up, release and drivePipeline use to find the
   // record, so the declaration has to come first.
   output = pipelineContext.getThreadStateLayout().declareObject("output", sizeof(norda::CSVScan::Output), alignof(norda::CSVScan::Output));
}

void CSVScanTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The column count and the required-column flags go in together; drivePipeline later passes the
   // same requiredColumns.size() to the scan, and the two must agree.
   proxy::CSVScanOutput::Cinitialize::call(raw(pipelineContext.getStateFieldPtr(output)), raw(getQueryResources()),
                                           raw(builder.constInt32(static_cast<int32_t>(requiredColumns.size()))), emitRequiredColumns());
}

void CSVScanTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   proxy::CSVScanOutput::Cdestroy::call(values::RawValue{&getCodeGen(), pipelineContext.getStateFieldPtr(output)});
}

void CSVScanTranslator::drivePipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const CSVOptions& options = csvScan().getOptions();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   auto byte = [&](char c) { return raw(builder.constInt8(static_cast<int8_t>(c))); };
   // An offset is passed rather than a pointer because every worker has its own thread state: the
   // offset is the same for all of them, while the address of the record differs. The order of
   // this list has to match the parameters of executeScan.
   std::vector<values::RawValue> arguments{raw(builder.constInt64(pipelineContext.getThreadStateLayout().getOffset(output))),
                                           getSource(),
                                           raw(builder.constInt32(static_cast<int32_t>(requiredColumns.size()))),
                                           byte(options.delimiter),
                                           byte(options.quote),
                                           byte(options.escape),
                                           raw(builder.constInt1(options.header)),
                                           raw(builder.constInt1(options.format == CSVFormat::Csv))};
   using P = proxy::CSVScanOutput;
   // The lambda emits the body of the function that the run-time scan calls back. Its parameters
   // are the output record, the flag for logging invalid UTF-8 and the line number, in the order
   // the callback signature fixes.
   pipeline.launchWorker(
      pipelineContext, proxy::CSVScan::CexecuteScan::declareIn(codegen), std::move(arguments),
      [&](ConsumerContext& context, std::span<const ir::IRValue> parameters) {
         // Index 0 stays at the record itself and the second index picks its columns member. The
         // loaded value is a pointer to the array of column records that convertColumn indexes by
         // column number.
         const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(P::columns.index))};
         ir::IRValue columns = builder.load(P::getType(), parameters[0], path, P::columns.name);
         logInvalidUtf8Flag = parameters[1];
         lineNumber = parameters[2];
         const std::string& name = scan().getSource()->getFrom();
         sourceName = codegen.createStringConstant(name, true).value;
         emitRow(context, columns);
         // These values belong to the callback function just generated. Resetting them keeps code
         // emitted later in another function from picking up a value that is not defined there.
         logInvalidUtf8Flag = ir::IRValue::None;
         lineNumber = ir::IRValue::None;
         sourceName = ir::IRValue::None;
      },
      proxy::CSVScan::CexecuteScan::getCallbackSignature());
}

ir::IRValue CSVScanTranslator::emitNullMatch(ir::IRValue candidate, ir::IRValue data) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const std::string& nullText = csvScan().getOptions().null;
   ir::IRFunction function = builder.currentFunction();
   // Remembered before the branch, since the phi at the end needs the block from which the direct
   // edge to nullCompared leaves.
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId compare = values::BasicBlock::inFunction(codegen, "compareNull", function).getId();
   ir::BlockId compared = values::BasicBlock::inFunction(codegen, "nullCompared", function).getId();
   // A field that is no candidate skips the comparison and yields false. With a NULL text of two
   // bytes, a five-byte field takes this edge and its bytes are not read.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, candidate}), compare, compared);
   codegen.setInsertBlock(compare);
   // The field has the NULL text's length here, so that many of its bytes may be read; an empty NULL text
   // matches by its length alone.
   ir::IRValue match = builder.constInt1(true);
   if (!nullText.empty()) {
      const values::Int32 order = codegen.memcmp({&codegen, data}, codegen.createStringConstant(nullText, false),
                                                 values::UInt64::constant(codegen, nullText.size()));
      match = order.eq(values::Int32::constant(codegen, 0)).value;
   }
   // Asked for again rather than taken from compare, because the phi must name the block that
   // really branches to nullCompared, even if emitting the comparison moved the insertion point.
   ir::BlockId compareEnd = codegen.getCurrentBlock();
   codegen.br(compared);
   codegen.setInsertBlock(compared);
   ir::IRValue isNull = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "isNull").value;
   codegen.setPhiIncoming({&codegen, isNull}, 0, {&codegen, builder.constInt1(false)}, before);
   codegen.setPhiIncoming({&codegen, isNull}, 1, {&codegen, match}, compareEnd);
   return isNull;
}

// Builds an if without an else around compute, which is called once while generating and emits its
// code into the conditional block. The phi then picks the computed length or, on the direct edge,
// the incoming one, so callers can chain steps by assigning the result back to their length.
ir::IRValue CSVScanTranslator::emitLengthIf(ir::IRValue condition, ir::IRValue length, std::string_view name,
                                            const std::function<ir::IRValue()>& compute) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId then = values::BasicBlock::inFunction(codegen, name, function).getId();
   ir::BlockId joined = values::BasicBlock::inFunction(codegen, std::string(name) + "Done", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), then, joined);
   codegen.setInsertBlock(then);
   ir::IRValue computed = compute();
   // compute may itself have moved to another block, so the phi's second edge is taken from
   // wherever its code ended.
   ir::BlockId thenEnd = codegen.getCurrentBlock();
   codegen.br(joined);
   codegen.setInsertBlock(joined);
   ir::IRValue merged = codegen.createPhi(ir::Type(ir::Type::Int32), 2, "length").value;
   codegen.setPhiIncoming({&codegen, merged}, 0, {&codegen, length}, before);
   codegen.setPhiIncoming({&codegen, merged}, 1, {&codegen, computed}, thenEnd);
   return merged;
}

SqlValue CSVScanTranslator::convertColumn(ConsumerContext&, ir::IRValue columns, uint32_t column) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const CSVOptions& options = csvScan().getOptions();
   const auto& value = scan().getValues()[column];
   const Type& type = value.iu->getType();
   // Columns without options of their own take none.
   const CSVColumnOptions flags = column < options.columnOptions.size() ? options.columnOptions[column] : CSVColumnOptions{};
   const bool text = options.format == CSVFormat::Text;
   using C = proxy::CSVScanColumn;
   // Loads one member of this column's record: the first index selects the record in the array,
   // the second the member within it.
   auto field = [&](const proxy::NamedField& named) {
      const ir::IRValue path[] = {builder.constInt32(static_cast<int32_t>(column)), builder.constInt32(static_cast<int32_t>(named.index))};
      return builder.load(C::getType(), columns, path, named.name);
   };
   ir::IRValue data = field(C::data);
   ir::IRValue length = field(C::length);
   ir::IRValue quotedOrEscaped = field(C::quotedOrEscaped);

   // Where the field may stand for NULL: by its length, and in CSV only unquoted unless forced.
   ir::IRValue lengthMatches = builder.eq(length, builder.constInt32(static_cast<int32_t>(options.null.size())), "nullLength");
   // None means that no NULL test is emitted at all. Take a CSV field whose bytes equal the NULL
   // text: without flags it is NULL only when unquoted, with forceNull it is NULL quoted or not,
   // with forceNotNull it never is, and with both flags it is NULL only when quoted. TEXT goes by
   // length alone, escaped or not, since its NULL text is compared before escapes are resolved.
   ir::IRValue candidate = ir::IRValue::None;
   if (flags.forceNull && flags.forceNotNull)
      candidate = builder.bitAnd(quotedOrEscaped, lengthMatches);
   else if (flags.forceNull || text)
      candidate = flags.forceNotNull ? ir::IRValue::None : lengthMatches;
   else if (!flags.forceNotNull)
      candidate = builder.bitAnd(builder.bitNot(quotedOrEscaped), lengthMatches);
   ir::IRValue isNull = builder.constInt1(false);
   if (candidate != ir::IRValue::None) {
      isNull = emitNullMatch(candidate, data);
      // A NULL cannot be represented in a column of a type that is not nullable, so the row is
      // refused with the column's name, line number and zero-based index.
      if (!type.isNullable()) {
         ir::IRFunction function = builder.currentFunction();
         ir::BlockId refuse = values::BasicBlock::inFunction(codegen, "nullInNotNullColumn", function).getId();
         ir::BlockId accepted = values::BasicBlock::inFunction(codegen, "notNull", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, isNull}), refuse, accepted);
         codegen.setInsertBlock(refuse);
         ir::IRValue name = codegen.createStringConstant(value.name, true).value;
         proxy::RuntimeException::CthrowExternalScanNullException::call(values::RawValue{&codegen, name}, values::RawValue{&codegen, lineNumber},
                                                                        values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(column))});
         // The throwing call does not return, so the block ends here and notNull is entered only
         // by fields that passed the test.
         codegen.unreachable();
         codegen.setInsertBlock(accepted);
         // Every field that gets past the branch is known not to be NULL, which lets the code
         // below treat the test as settled.
         isNull = builder.constInt1(false);
      }
   }

   auto raw = [&](ir::IRValue v) { return values::RawValue{&codegen, v}; };
   // Escaped fields lie in the column's own buffer and are resolved there.
   if (text)
      length = emitLengthIf(quotedOrEscaped, length, "unescape", [&] {
         // Rewrites the bytes at data and gives back their new length; the pointer stays the same.
         // This has to follow the NULL test, which compares the raw bytes, and precede the UTF-8
         // check and truncation, which must see the resolved ones.
         return proxy::CSVScan::CunescapeTextStringInPlace::call(raw(data), raw(length)).value;
      });
   if (type.isDynamicString()) {
      ir::IRFunction function = builder.currentFunction();
      const ir::Type lengthType(ir::Type::Int32);
      // The repair call reports its new length through this stack slot, as its return value is
      // already taken by the data pointer. Without sanitizing no slot is needed.
      ir::IRValue resultLength = options.sanitize ? codegen.createAlloca(lengthType, "resultLen").value : ir::IRValue::None;
      // Taken only now because unescaping above may have ended in a new block; an earlier one
      // would be the wrong predecessor for the phis below.
      ir::BlockId before = codegen.getCurrentBlock();
      ir::BlockId validate = values::BasicBlock::inFunction(codegen, "validateUtf8", function).getId();
      ir::BlockId validated = values::BasicBlock::inFunction(codegen, "utf8Validated", function).getId();
      // The run time sets needsValidation for each field, so fields without it go straight to
      // utf8Validated with data and length unchanged.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, field(C::needsValidation)}), validate, validated);
      codegen.setInsertBlock(validate);
      if (options.sanitize) {
         // A repaired field lives in the string allocator, with its own length.
         builder.store(lengthType, resultLength, length, {});
         ir::IRValue repaired = proxy::StringRuntime::CcorrectUtf8::call(raw(proxy::emitStringAllocatorAddress(codegen, getQueryResources())), raw(data),
                                                                        raw(resultLength), raw(logInvalidUtf8Flag))
                                   .value;
         ir::IRValue repairedLength = builder.load(lengthType, resultLength, {}, "resultLen");
         ir::BlockId validateEnd = codegen.getCurrentBlock();
         codegen.br(validated);
         codegen.setInsertBlock(validated);
         // Data and length are merged as a pair: a repaired pointer used with the old length, or
         // the reverse, would describe the wrong bytes.
         ir::IRValue mergedData = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "data").value;
         codegen.setPhiIncoming({&codegen, mergedData}, 0, {&codegen, data}, before);
         codegen.setPhiIncoming({&codegen, mergedData}, 1, {&codegen, repaired}, validateEnd);
         ir::IRValue mergedLength = codegen.createPhi(ir::Type(ir::Type::Int32), 2, "length").value;
         codegen.setPhiIncoming({&codegen, mergedLength}, 0, {&codegen, length}, before);
         codegen.setPhiIncoming({&codegen, mergedLength}, 1, {&codegen, repairedLength}, validateEnd);
         data = mergedData;
         length = mergedLength;
      } else {
         // The check leaves data and length as they are, so this path needs no phis. Source name
         // and line number go along to locate the field in a message.
         proxy::StringRuntime::CvalidateUtf8RawInFileLine::call(raw(data), raw(length), raw(sourceName), raw(lineNumber));
         codegen.br(validated);
         codegen.setInsertBlock(validated);
      }
      // A field of at most n bytes has at most n characters and stays as it is.
      const uint32_t limit = type.getTag() == TypeTag::Char || type.getTag() == TypeTag::Varchar || type.getTag() == TypeTag::Clob
                                ? type.getFirstModifier()
                                : 0;
      // A limit of 0 stands for a type without one, and no truncation code is emitted for it.
      if (flags.truncate && limit != 0) {
         // The byte length is a cheap first test. With a limit of 10, a field of 10 bytes skips
         // the call, while one of 11 bytes makes it even if multi-byte characters keep it within
         // 10 characters. Only the length is replaced; data still points to the start of the
         // field.
         length = emitLengthIf(builder.ugt(length, builder.constInt32(static_cast<int32_t>(limit))), length, "truncate", [&] {
            return proxy::StringRuntime::ClimitRawString::call(raw(data), raw(length), raw(builder.constInt32(static_cast<int32_t>(limit))),
                                                              raw(builder.constInt1(type.getTag() == TypeTag::Char)))
               .value;
         });
      }
   }

   // Kept as a callable so that the same code can be emitted directly or placed by
   // selectUnlessNull under its NULL condition.
   auto convert = [&] {
      // A type whose reading checks no UTF-8 goes to its own reader. The UTF-8 of string fields was checked
      // above, or while the run time parsed them; TEXT escapes may have made bytes of any value since, so an
      // escaped field is checked again.
      const norda::CSVScan::TextInput fixed = valuetextinput::fixedReaderFor(type.getTag());
      const norda::CSVScan::TextInput checked = fixed ? fixed : &ExternalFieldInput::inputCheckedTextRaw;
      ir::IRValue input = builder.constPtr(reinterpret_cast<const void*>(checked), fixed ? "textReader" : "checkedTextInput");
      if (text && !fixed) {
         const norda::CSVScan::TextInput unchecked = &ExternalFieldInput::inputTextRaw;
         input = builder.select(quotedOrEscaped, builder.constPtr(reinterpret_cast<const void*>(unchecked), "textInput"), input, "input");
      }
      // The reader gets the type without its nullability, since NULL has been decided by now;
      // valueOfFieldWord then builds the value with the column's full type.
      ir::IRValue word = proxy::CSVScan::CinputField::call(raw(proxy::emitStringAllocatorAddress(codegen, getQueryResources())), raw(data),
                                                           raw(length), codegen.getTypeConstant(type.withNullable(false)),
                                                           raw(input), raw(sourceName),
                                                           raw(lineNumber), raw(builder.constInt32(static_cast<int32_t>(column))))
                            .value;
      return valueOfFieldWord(word, type);
   };
   // In both cases isNull is the constant false: either a NULL was refused above, or forceNotNull
   // alone left no candidate. The conversion therefore needs no branch.
   if (!type.isNullable() || (flags.forceNotNull && !flags.forceNull)) return convert();
   return selectUnlessNull(isNull, type, convert);
}

}
