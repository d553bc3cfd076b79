// The tagged values of an execution input.
#include "rts/statement/ExecutionInputInfo.hpp"

namespace norda {

ExecutionInputInfo::~ExecutionInputInfo() = default;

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

}
