// Constant results: a row of values known at compile time, formatted once and sent without generated code.
#include "tools/nordad/LibpqConsumer.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/LibpqExecutionInputInfo.hpp"
#include "tools/nordad/LibpqTarget.hpp"
#include "tools/nordad/Messages.hpp"

namespace server {

namespace {

class ConstantResult final : public norda::Statement {
   public:
   struct Value {
      bool null = false;
      std::vector<char> bytes;
   };

   ConstantResult(norda::StatementKind kind, std::vector<Value> values) : kind(kind), values(std::move(values)) {
      // An empty value must not read as NULL: its pair points at an address that is never read.
      static const norda::byte_t empty = 0;
      for (const Value& value : this->values) {
         if (value.null) {
            pairs.insert(pairs.end(), {nullptr, nullptr});
         } else if (value.bytes.empty()) {
            pairs.insert(pairs.end(), {&empty, &empty});
         } else {
            auto* begin = reinterpret_cast<const norda::byte_t*>(value.bytes.data());
            pairs.insert(pairs.end(), {begin, begin + value.bytes.size()});
         }
      }
   }

   uint64_t execute(norda::TransactionBase&, norda::ExecutionInputInfo& input) override {
      auto* libpq = dynamic_cast<LibpqExecutionInputInfo*>(&input);
      if (!libpq)
         throw norda::RuntimeException(norda::makeSqlstate("XX000"),
            norda::LocalizedString("tools/nordad/Query", "a constant result needs a client connection to send to"));
      alignas(WriteBuffer::QueryMessageBuffer) unsigned char storage[sizeof(WriteBuffer::QueryMessageBuffer)];
      auto& buffer = *reinterpret_cast<WriteBuffer::QueryMessageBuffer*>(storage);
      WriteBuffer::QueryMessageBuffer::init(buffer, *libpq->writeBuffer, 0);
      try {
         appendDataRow(buffer, pairs.data(), static_cast<uint32_t>(values.size()));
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
   norda::StatementKind kind;
   std::vector<Value> values;
   // Two per column, as appendDataRow reads them.
   std::vector<const norda::byte_t*> pairs;
};

}

std::unique_ptr<norda::Statement> LibpqConsumer::createConstantResult(norda::StatementKind kind, const std::vector<std::string>&,
   const std::vector<norda::SqlValue>& values, norda::StringAllocator* allocator) const {
   uint16_t code = norda::Session::getCurrent().getDefaultResultFormatCode();
   // Codes other than the two binary forms are text.
   int format = code == 1 || code == 2 ? code : 0;
   std::vector<ConstantResult::Value> formatted;
   formatted.reserve(values.size());
   for (const norda::SqlValue& value : values) {
      if (value.isNull())
         formatted.push_back({true, {}});
      else
         formatted.push_back({false, value.toBytes(allocator, format)});
   }
   return std::make_unique<ConstantResult>(kind, std::move(formatted));
}

std::unique_ptr<norda::codegen::ExecutionTarget> LibpqConsumer::createExecutionTarget(const std::vector<norda::Type>& parameterTypes) {
   return std::make_unique<LibpqTarget>(parameterTypes);
}

}
