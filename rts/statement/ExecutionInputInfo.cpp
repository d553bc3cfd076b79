// The tagged values of an execution input, and its refusal of client streams.
#include "rts/statement/ExecutionInputInfo.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {
// Keeps the tagged values in a flat list searched from the front, with one entry per tag because
// storing overwrites a match before it would append. All reading goes through findUInt64:
// loadUInt64 turns an absent value into an error, and loadPointer reads the number as an address.
// The stream factories here only throw, so a caller with a client connection overrides them.
constexpr const char* modulePath = "rts/statement/ExecutionInputInfo";
}

ExecutionInputInfo::~ExecutionInputInfo() = default;

std::unique_ptr<ExternalSourceReader> ExecutionInputInfo::createStdinReader(uint16_t, bool) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString(modulePath, "COPY FROM STDIN needs a client connection to read from"));
}

std::unique_ptr<ExternalTargetWriter> ExecutionInputInfo::createStdoutWriter(uint64_t, bool) {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString(modulePath, "COPY TO STDOUT needs a client connection to write to"));
}

void ExecutionInputInfo::storeUInt64(uint32_t tag, uint64_t value) {
   for (auto& entry : values)
      if (entry.first == tag) {
         entry.second = value;
         return;
      }
   values.emplace_back(tag, value);
}

std::optional<uint64_t> ExecutionInputInfo::findUInt64(uint32_t tag) const {
   for (const auto& entry : values)
      if (entry.first == tag) return entry.second;
   return std::nullopt;
}

uint64_t ExecutionInputInfo::loadUInt64(uint32_t tag) const {
   std::optional<uint64_t> value = findUInt64(tag);
   // Tests for presence, not for zero: a stored 0 is returned like other values.
   if (!value) RuntimeException::throwAssertionFailed("an execution input value is missing");
   return *value;
}

void* ExecutionInputInfo::loadPointer(uint32_t tag) const { return reinterpret_cast<void*>(static_cast<uintptr_t>(loadUInt64(tag))); }

}
