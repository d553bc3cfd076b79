// What the caller of one statement execution hands to the statement: values stored under tags,
// and, in the caller's own subclass, where results go.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace norda {

class ExecutionInputInfo {
   public:
   ExecutionInputInfo() = default;
   ExecutionInputInfo(const ExecutionInputInfo&) = delete;
   ExecutionInputInfo& operator=(const ExecutionInputInfo&) = delete;
   virtual ~ExecutionInputInfo();

   // A later value under the same tag replaces the earlier one.
   void storeUInt64(uint32_t tag, uint64_t value);
   std::optional<uint64_t> findUInt64(uint32_t tag) const;

   private:
   std::vector<std::pair<uint32_t, uint64_t>> values;
};

}
