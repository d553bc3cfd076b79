// The blocks of the extract scan: the flow's windows turned into the storage words of the query's
// types, one kernel per column family of the column-format selection, with NULL flags.
#include "rts/operator/RVXScanData.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/DateText.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/LateStrings.hpp"
#include "rts/rvx/scan/NumericKernels.hpp"
#include "rts/rvx/scan/ScanLogic.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/LeafTable.hpp"
#include "rts/rvx/schema/Scan.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstring>
#include <map>
#include <optional>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/operator/RVXScan";
constexpr int64_t microsecondsPerTick = 1000000 / rvx::ticksPerSecond;

uint64_t readUnsigned(const uint8_t* bytes, uint32_t width) {
   uint64_t value = 0;
   std::memcpy(&value, bytes, width);
   return value;
}

int64_t readSigned(const uint8_t* bytes, uint32_t width) {
   switch (width) {
      case 1: return static_cast<int8_t>(bytes[0]);
      case 2: {
         int16_t value;
         std::memcpy(&value, bytes, 2);
         return value;
      }
      case 4: {
         int32_t value;
         std::memcpy(&value, bytes, 4);
         return value;
      }
      default: {
         int64_t value;
         std::memcpy(&value, bytes, 8);
         return value;
      }
   }
}

// The storage word of a fixed-width stored date or time.
data128_t wordOf(const rvx::KernelMember& member, const uint8_t* bytes) {
   data128_t word;
   switch (member.family) {
      // The engine's days and ticks count from the day before Julian day 1; the query's from Julian day 0.
      // Only the value's own bytes are read, whatever their count: the last row of a window ends with them.
      case rvx::ScanFamily::Date: word.low = readUnsigned(bytes, member.valueSize) + 1; break;
      case rvx::ScanFamily::Timestamp:
         word.low = static_cast<uint64_t>((readSigned(bytes, member.valueSize) + rvx::ticksPerDay) * microsecondsPerTick);
         break;
      case rvx::ScanFamily::Time: word.low = static_cast<uint64_t>(readSigned(bytes, member.valueSize) * microsecondsPerTick); break;
      default: RuntimeException::throwAssertionFailed("an extract column family without a fixed-width kernel");
   }
   return word;
}

}

// The numeric kernel set of a column and the facts its input carries, chosen once per reader.
RVXScan::ScanData::NumericKernels RVXScan::ScanData::numericKernelsOf(const ColumnInfo& info, const rvx::Column& column) const {
   NumericKernels chosen;
   const bool unsignedIntegers = column.GetDatatypeClass() == rvx::datatype_class::index;
   const std::optional<rvx::NumericForm> form = rvx::numericFormOf(info.format.member, unsignedIntegers);
   if (!form) return chosen;
   chosen.set = rvx::numericKernelSet(*form);
   if (!chosen.set) RuntimeException::throwAssertionFailed("an extract column format without a numeric kernel set");
   const rvx::typed_value& nullValue = column.GetNullValue();
   if (nullValue.data && nullValue.length == form->valueWidth) {
      std::memcpy(&chosen.input.sentinel, nullValue.data, form->valueWidth);
      chosen.input.hasSentinel = true;
   }
   chosen.input.file = configuration.path.c_str();
   chosen.input.column = info.name.c_str();
   return chosen;
}

RVXScan::ScanData::ScanData(QueryResources& resources, const Configuration& configuration, std::shared_ptr<rvx::Scan> flow,
   std::vector<std::shared_ptr<rvx::Column>> columns)
   : resources(resources), configuration(configuration), flow(std::move(flow)), columns(std::move(columns)) {
   values.resize(this->columns.size());
   nulls.resize(this->columns.size());
   numericKernels.resize(this->columns.size());
   buffers.resize(this->columns.size());
   for (size_t i = 0; i < this->columns.size(); ++i) {
      // Text this scan copies or parses out of the heap needs no heap kept in memory; other heap formats do.
      const rvx::KernelMember& member = configuration.columns[i].format.member;
      const bool copied = member.family == rvx::ScanFamily::Text && member.conversion != rvx::HeapConversion::InPlace &&
         member.conversion != rvx::HeapConversion::InPlaceTrimmed;
      if (!copied) rvx::ScanLogic::checkColumn(configuration.columns[i].format, *this->columns[i]);
      values[i].resize(blockSize);
      nulls[i].resize(blockSize);
      buffers[i] = {values[i].data(), nulls[i].data()};
      numericKernels[i] = numericKernelsOf(configuration.columns[i], *this->columns[i]);
   }
   output.output = buffers.empty() ? nullptr : buffers.data();
}

RVXScan::ScanData::~ScanData() = default;

std::unique_ptr<RVXScan::ScanData> RVXScan::ScanData::fork() const {
   const auto& table = static_cast<const rvx::LeafTable&>(*flow->GetTable());
   std::map<std::u16string, std::shared_ptr<rvx::Column>> forks;
   for (const std::u16string& name : flow->GetColumnNames()) forks[name] = flow->GetColumn(name)->Fork(true);
   auto forkedTable = std::make_shared<rvx::LeafTable>(table.GetTableName(), std::move(forks), table.GetFirstRow(), table.GetEndRow());
   forkedTable->Build();
   auto forkedFlow = std::make_shared<rvx::Scan>(forkedTable, flow->GetColumnNames());
   std::vector<std::shared_ptr<rvx::Column>> forkedColumns;
   for (const ColumnInfo& column : configuration.columns) forkedColumns.push_back(forkedFlow->GetColumn(column.flowName));
   return std::make_unique<ScanData>(resources, configuration, std::move(forkedFlow), std::move(forkedColumns));
}

void RVXScan::ScanData::seek(uint64_t row) { flow->SetCursor(row); }

const RVXScan::ScanOutput& RVXScan::ScanData::scan() {
   if (columns.empty()) {
      output.numTuplesInCurBlock = chunkSize;
      return output;
   }
   // A window holds the rows its pages have resident: a block may take several steps.
   uint32_t filled = 0;
   while (filled < chunkSize) {
      uint32_t rows = flow->Next(static_cast<uint32_t>(chunkSize - filled), configuration.options.scanOnce);
      if (rows == 0)
         throw RuntimeException(makeSqlstate("XX001"),
            LocalizedString(modulePath, "The RVX file {0} holds fewer rows than its table {1} says.", configuration.path, configuration.options.table));
      materialize(rows, filled);
      filled += rows;
   }
   output.numTuplesInCurBlock = filled;
   return output;
}

void RVXScan::ScanData::materialize(uint32_t count, uint32_t at) {
   for (size_t i = 0; i < columns.size(); ++i) materializeColumn(i, count, at);
}

void RVXScan::ScanData::materializeColumn(size_t index, uint32_t count, uint32_t at) {
   const rvx::Column& column = *columns[index];
   const rvx::ColumnFormat& format = configuration.columns[index].format;
   const rvx::KernelMember& member = format.member;
   const rvx::input_column input = column.GetInput(0);
   // The rows of the window must hold what the format reads of them.
   if (input.count < count || !input.data || input.width < (member.path == rvx::AccessPath::Direct ? member.valueSize : member.referenceWidth))
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "The column {0} of the RVX file {1} has a window unlike its format.", configuration.columns[index].name, configuration.path));
   data128_t* words = values[index].data() + at;
   uint8_t* isNull = nulls[index].data() + at;
   const rvx::ValueHeap* heap = column.GetHeap();
   if (const NumericKernels& numeric = numericKernels[index]; numeric.set) {
      // Exactly the elements the set was chosen for, and the heap its tokens name.
      if (input.width != (member.path == rvx::AccessPath::Direct ? member.valueSize : member.referenceWidth) ||
          (member.path != rvx::AccessPath::Direct && !heap))
         throw RuntimeException(makeSqlstate("XX001"),
            LocalizedString(modulePath, "The column {0} of the RVX file {1} has a window unlike its format.", configuration.columns[index].name, configuration.path));
      rvx::KernelInput kernelInput = numeric.input;
      kernelInput.window = input;
      numeric.set->materializeAll(kernelInput, count, nullptr, count, {words, isNull});
      return;
   }
   if (member.family == rvx::ScanFamily::Text) {
      if (!heap) RuntimeException::throwAssertionFailed("a text column of an extract file without a heap");
      StringAllocator& allocator = resources.stringAllocator;
      bool trim = member.conversion == rvx::HeapConversion::InPlaceTrimmed || member.conversion == rvx::HeapConversion::CopiedTrimmed ||
         member.conversion == rvx::HeapConversion::FromUTF16Trimmed;
      bool utf16 = member.conversion == rvx::HeapConversion::FromUTF16 || member.conversion == rvx::HeapConversion::FromUTF16Trimmed;
      auto handling = configuration.sanitize ? rvx::InvalidStringHandling::Correct : rvx::InvalidStringHandling::Reject;
      const Type& type = configuration.columns[index].type;
      for (uint32_t row = 0; row < count; ++row) {
         uint64_t token = readUnsigned(input.data + uint64_t(row) * input.width, member.referenceWidth);
         RuntimeString text;
         bool null = utf16 ? rvx::LateStrings::lateMaterializeStringUTF16(allocator, *heap, token, text, trim, handling)
                           : rvx::LateStrings::lateMaterializeStringUTF8(allocator, *heap, token, text, trim);
         // UTF-8 from the file is checked, or corrected where the scan sanitizes; UTF-16 was checked as it was converted.
         if (!null && !utf16) {
            if (configuration.sanitize)
               text = StringRuntime::correctUtf8RuntimeString(allocator, text, &configuration.logInvalidUTF8);
            else
               StringRuntime::validateUtf8(text);
         }
         isNull[row] = null;
         if (null) {
            words[row] = {};
         } else if (member.conversion == rvx::HeapConversion::ParseChar1) {
            // character(1) and interval columns hold their values' text, read as the type's input reads it.
            words[row] = {};
            words[row].low = StringRuntime::inputChar1(&allocator, type, text);
         } else if (member.conversion == rvx::HeapConversion::ParseInterval) {
            words[row] = DateTimeCalls::inputInterval(&allocator, type, text);
         } else {
            std::memcpy(static_cast<void*>(&words[row]), &text, sizeof(data128_t));
         }
      }
      return;
   }
   const rvx::typed_value& nullValue = column.GetNullValue();
   auto isNullBytes = [&](const uint8_t* bytes) {
      return member.nullable && nullValue.data && nullValue.length == member.valueSize && std::memcmp(bytes, nullValue.data, member.valueSize) == 0;
   };
   for (uint32_t row = 0; row < count; ++row) {
      const uint8_t* at = input.data + uint64_t(row) * input.width;
      std::optional<std::vector<uint8_t>> entry;
      if (member.path != rvx::AccessPath::Direct) {
         // A heap reference: the heap's entry holds the value; a reference past the heap is NULL.
         if (!heap) RuntimeException::throwAssertionFailed("a compressed column of an extract file without a heap");
         entry = heap->GetValue(readUnsigned(at, member.referenceWidth));
         if (!entry || entry->size() < member.valueSize) {
            isNull[row] = 1;
            words[row] = {};
            continue;
         }
         at = entry->data();
      }
      if (isNullBytes(at)) {
         isNull[row] = 1;
         words[row] = {};
         continue;
      }
      isNull[row] = 0;
      words[row] = wordOf(member, at);
   }
}

}
