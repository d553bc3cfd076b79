// Constant results: a row of values known at compile time, formatted once and sent without generated code.
#include "tools/nordad/LibpqConsumer.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/LibpqTarget.hpp"
#include "tools/nordad/Messages.hpp"

namespace server {

namespace {

// Result format codes other than the two binary forms are text.
int normalizeFormat(int code) { return code == 1 || code == 2 ? code : 0; }

class ConstantResult final : public norda::QueryInterfaceStatement {
   public:
   struct Value {
      bool null = false;
      std::vector<char> bytes;
   };

   // The values go out in format unless an execution's format codes ask for another.
   ConstantResult(norda::StatementKind kind, std::vector<norda::SqlValue> values, int format)
      : kind(kind), values(std::move(values)), format(format) {}

   uint64_t execute(norda::TransactionBase&, norda::ExecutionInputInfo& input) override {
      auto* libpq = dynamic_cast<LibpqExecutionInputInfo*>(&input);
      if (!libpq)
         throw norda::RuntimeException(norda::makeSqlstate("XX000"),
            norda::LocalizedString("tools/nordad/Query", "a constant result needs a client connection to send to"));
      // Formatted by each run: a prepared statement runs again under the session's time zone, styles and digits of
      // that run.
      std::vector<Value> row;
      row.reserve(values.size());
      for (size_t i = 0; i < values.size(); ++i)
         row.push_back(formatValue(values[i], libpq->resultFormatCodes ? normalizeFormat(libpq->resultFormatCodes[i]) : format));
      std::vector<const norda::byte_t*> pairs = pairsOf(row);
      alignas(WriteBuffer::QueryMessageBuffer) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
      auto& buffer = *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage);
      WriteBuffer::QueryMessageBuffer::init(buffer, *libpq->writeBuffer, 0);
      try {
         appendDataRow(buffer, pairs.data(), static_cast<uint32_t>(row.size()));
         buffer.finalFlushQueryEnd();
      } catch (...) {
         WriteBuffer::QueryMessageBuffer::destroy(buffer);
         throw;
      }
      WriteBuffer::QueryMessageBuffer::destroy(buffer);
      return 1;
   }
   norda::StatementKind getKindCode() const override { return kind; }
   bool allowsSpooling() const override { return false; }
   LatchRequirements getLatchRequirements() const override { return {LatchMode::Unlatched}; }

   private:
   static Value formatValue(const norda::SqlValue& value, int format) {
      if (value.isNull()) return {true, {}};
      return {false, value.toBytes(nullptr, format)};
   }

   // Two per column, as appendDataRow reads them.
   static std::vector<const norda::byte_t*> pairsOf(const std::vector<Value>& row) {
      // An empty value must not read as NULL: its pair points at an address that is never read.
      static const norda::byte_t empty = 0;
      std::vector<const norda::byte_t*> pairs;
      pairs.reserve(2 * row.size());
      for (const Value& value : row) {
         if (value.null) {
            pairs.insert(pairs.end(), {nullptr, nullptr});
         } else if (value.bytes.empty()) {
            pairs.insert(pairs.end(), {&empty, &empty});
         } else {
            auto* begin = reinterpret_cast<const norda::byte_t*>(value.bytes.data());
            pairs.insert(pairs.end(), {begin, begin + value.bytes.size()});
         }
      }
      return pairs;
   }

   norda::StatementKind kind;
   std::vector<norda::SqlValue> values;
   int format;
};

}

std::unique_ptr<norda::Statement> LibpqConsumer::createConstantResult(norda::StatementKind kind, const std::vector<std::string>&,
   const std::vector<norda::SqlValue>& values, norda::StringAllocator*) const {
   int format = normalizeFormat(norda::Session::getCurrent().getDefaultResultFormatCode());
   return std::make_unique<ConstantResult>(kind, values, format);
}

bool LibpqConsumer::isConstantResult(const norda::Statement& statement) {
   return dynamic_cast<const ConstantResult*>(&statement) != nullptr;
}

std::unique_ptr<norda::codegen::ExecutionTarget> LibpqConsumer::createExecutionTarget(const std::vector<norda::Type>& parameterTypes) {
   return std::make_unique<LibpqTarget>(parameterTypes);
}

}
