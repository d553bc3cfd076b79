// The CSV and TEXT scan's entry: the buffered input over the source, the one task that parses it
// reader by reader on one thread, the output records of generated code and the TEXT unescaping.
#include "rts/operator/CSVScan.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/external/ExternalFormatInput.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/operator/CSVScanParser.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <atomic>
#include <cstring>
#include <new>

namespace norda {

namespace {

// Runs a CSV or TEXT scan as a single task over a buffered input and provides the helpers that
// turn raw fields into values. executeScan builds the input and the task; the task finds the
// output record inside the thread state, sets up one parser state and hands it to parseCSV or
// parseText for each reader in turn. The output record has to be initialized before the scan,
// since the parser is given its column array. inputField adds the place in the file to conversion
// errors, and unescapeTextStringInPlace resolves backslash sequences.
constexpr const char* modulePath = "rts/operator/CSVScan";

// The consumer's work after which the adaptive backend compiles it to cheap and to optimized machine code.
constexpr double cheapThreshold = 1048576.0;
constexpr double optimizedThreshold = 10485760.0;

// The whole scan in one run: the parse reads the input in order, so the first worker to come
// takes it and any other finds no work.
class ScanTask final : public QueryTask {
   public:
   ScanTask(QueryResources& resources, CSVScan::RowConsumer rowConsumer, ExternalFormatInput& input, void* state,
            ThreadStateContainer* container, uint64_t outputOffset, uint32_t columnCount, byte_t delimiter, byte_t quote, byte_t escape,
            bool header, bool csv)
      : QueryTask(resources, "csvScan"), rowConsumer(rowConsumer), input(input), state(state), container(container),
        outputOffset(outputOffset), columnCount(columnCount), delimiter(delimiter), quote(quote), escape(escape), header(header), csv(csv) {}

   bool run(unsigned slot) override {
      // The atomic exchange lets exactly one caller see false, even when several workers arrive
      // together.
      if (claimed.exchange(true)) return false;
      // A serial pipeline has one state, whichever worker runs the scan.
      uint64_t stateSlot = slot < container->getSlotCount() ? slot : 0;
      void* threadState = ThreadStateContainer::initializeThreadState(container, stateSlot, state);
      // The output record is part of the thread state, outputOffset bytes from its start, so the
      // state has to be initialized before the record's columns are read below.
      auto* output = reinterpret_cast<CSVScan::Output*>(static_cast<char*>(threadState) + outputOffset);
      bool consumerFlag = true;
      const char* sourceName = input.source.getName();
      CSVScanParserState parse{resources, rowConsumer, state, threadState, output, &consumerFlag, input, output->columns, columnCount,
                               delimiter, quote, escape, header, csv, sourceName, {}, {}, nullptr, nullptr, 1};
      // Done once for all readers, as the delimiter, quote and escape stay the same for the whole
      // scan.
      setStopChars(parse);
      while (input.openNextReader()) {
         // Each reader brings its own buffer, so the position is set anew, while the rest of the
         // parser state carries over from the reader before.
         parse.position = input.begin;
         CSVScanParseResult result = csv ? parseCSV(parse) : parseText(parse);
         // A stop ends the loop over the readers too, not just the current one.
         if (result == CSVScanParseResult::Stopped) break;
      }
      QueryRuntime::checkForCancelation(resources);
      return false;
   }

   private:
   CSVScan::RowConsumer rowConsumer;
   // Held by reference: the input is a local of executeScan and has to outlive the task.
   ExternalFormatInput& input;
   void* state;
   ThreadStateContainer* container;
   uint64_t outputOffset;
   uint32_t columnCount;
   byte_t delimiter;
   byte_t quote;
   byte_t escape;
   bool header;
   bool csv;
   std::atomic<bool> claimed{false};
};

// Gives 0 to 15 for a digit in either case, such as 11 for both b and B, and -1 for any other
// character, which the callers use as the end of the number.
int hexValue(char c) {
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

}

void CSVScan::Output::initialize(Output& output, QueryResources& resources, unsigned count, const bool* required) {
   // Placement new builds the record in bytes the caller provides, so no earlier record there is
   // destroyed.
   auto* built = new (&output) Output{nullptr, Columns(RegionAllocatorTS<Column>(&resources.memory))};
   built->store.reserve(count);
   for (unsigned i = 0; i < count; ++i) built->store.emplace_back(resources.memory, required[i]);
   // Taken only after the last column was added, because a vector that grows moves its elements.
   // Without columns the pointer is null.
   built->columns = built->store.empty() ? nullptr : built->store.data();
}

void CSVScan::Output::destroy(Output& output) noexcept {
   // The swap moves the columns into a local vector, which frees them on return, and leaves an
   // empty vector in the record. Both use the same allocator, as a swap of vectors requires.
   Columns released(output.store.get_allocator());
   released.swap(output.store);
}

void CSVScan::executeScan(QueryResources& resources, void* state, ThreadStateContainer* container, unsigned long long outputOffset,
                          ExternalFormatSource& source, unsigned columnCount, unsigned char delimiter, unsigned char quote,
                          unsigned char escape, bool header, bool csv, bool forceSerial, RowConsumer rowConsumer) {
   // The bytes read are the consumer's work.
   const RowConsumer* consumer = &rowConsumer;
   // The callback keeps a pointer to the parameter rowConsumer, which stays valid because the
   // input is destroyed before this function returns.
   ExternalFormatInput input(resources, source, true, [consumer](uint64_t bytes) {
      upgradeIfAdaptive(*consumer, static_cast<double>(bytes), cheapThreshold, optimizedThreshold);
   });
   // In TEXT mode the escape character is the backslash, whatever the caller passed.
   executeInlineTask<ScanTask>(resources, forceSerial, rowConsumer, input, state, container, outputOffset, columnCount, delimiter, quote,
                               csv ? escape : static_cast<unsigned char>('\\'), header, csv);
}

data128_t CSVScan::inputField(StringAllocator* allocator, const char* bytes, unsigned length, const Type& type, TextInput input,
                              const char* sourceName, unsigned long long line, unsigned column) {
   try {
      return input(allocator, type, bytes, length);
   } catch (RuntimeException& error) {
      // The SQL state is kept and only the message is extended. column is 0-based, so the first
      // one is reported as column 1.
      throw RuntimeException(error.state, LocalizedString(modulePath, "{0} file:'{1}' line:{2} column:{3}", std::move(error.message), sourceName,
                                                          line, column + 1));
   }
}

// Works within the field's own bytes, because each sequence takes at least two bytes and yields
// one, so write never overtakes read. The result has no terminator; its end is known only from the
// returned length.
unsigned CSVScan::unescapeTextStringInPlace(char* data, unsigned length) noexcept {
   const char* read = data;
   const char* end = data + length;
   char* write = data;
   while (read < end) {
      const char* escape = static_cast<const char*>(std::memchr(read, '\\', static_cast<size_t>(end - read)));
      const char* runEnd = escape ? escape : end;
      // Nothing is copied until the first escape has been shortened. After that source and target
      // can overlap, which memmove permits.
      if (write != read) std::memmove(write, read, static_cast<size_t>(runEnd - read));
      write += runEnd - read;
      if (!escape) break;
      read = escape + 1;
      // A lone backslash at the end of the field is dropped.
      if (read == end) break;
      char c = *read++;
      switch (c) {
         case 'b': *write++ = '\b'; break;
         case 'f': *write++ = '\f'; break;
         case 'n': *write++ = '\n'; break;
         case 'r': *write++ = '\r'; break;
         case 't': *write++ = '\t'; break;
         case 'v': *write++ = '\v'; break;
         case 'x': {
            // Without a digit after it, at the field's end too, the x stands for itself.
            int high = read < end ? hexValue(*read) : -1;
            if (high < 0) {
               *write++ = 'x';
               break;
            }
            ++read;
            int value = high;
            // At most two hex digits are taken: \x4A gives 74, while \x4g gives 4 and leaves the g
            // as an ordinary character.
            if (read < end && hexValue(*read) >= 0) value = value * 16 + hexValue(*read++);
            *write++ = static_cast<char>(value);
            break;
         }
         default:
            if (isOctal(c)) {
               int value = c - '0';
               // At most three octal digits count, the first being c itself: \101 gives 65. Three
               // digits can exceed a byte, so only the low eight bits are kept and \777, which is
               // 511, gives 255.
               for (int digits = 1; digits < 3 && read < end && isOctal(*read); ++digits) value = value * 8 + (*read++ - '0');
               *write++ = static_cast<char>(value & 0xFF);
            } else {
               *write++ = c;
            }
      }
   }
   return static_cast<unsigned>(write - data);
}

}
