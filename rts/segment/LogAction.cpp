// Field encoding of page log actions and the table of their prototypes.
#include "rts/segment/LogAction.hpp"

#include "rts/segment/PageBytes.hpp"

#include <cstring>
#include <mutex>
#include <vector>

namespace norda {

namespace {

using Table = std::vector<std::vector<std::unique_ptr<LogAction>>>;

Table& table() {
   static Table prototypes;
   return prototypes;
}

std::mutex& tableMutex() {
   static std::mutex mutex;
   return mutex;
}

}

LogAction::~LogAction() = default;

namespace logfield {

uint8_t* put(uint8_t* out, uint32_t value) {
   page::write32(out, value);
   return out + 4;
}

uint8_t* put(uint8_t* out, ByteString value) {
   out = put(out, value.length);
   if (value.length != 0) std::memcpy(out, value.data, value.length);
   return out + value.length;
}

const uint8_t* get(const uint8_t* in, uint32_t& value) {
   value = page::read32(in);
   return in + 4;
}

const uint8_t* get(const uint8_t* in, ByteString& value) {
   in = get(in, value.length);
   value.data = in;
   return in + value.length;
}

}

void LogActionRegistry::add(uint32_t kind, uint32_t number, std::unique_ptr<LogAction> prototype) {
   std::lock_guard lock(tableMutex());
   Table& prototypes = table();
   if (prototypes.size() <= kind) prototypes.resize(kind + 1);
   auto& actions = prototypes[kind];
   if (actions.size() <= number) actions.resize(number + 1);
   actions[number] = std::move(prototype);
}

const LogAction* LogActionRegistry::find(uint32_t kind, uint32_t number) {
   std::lock_guard lock(tableMutex());
   Table& prototypes = table();
   if (kind >= prototypes.size() || number >= prototypes[kind].size()) return nullptr;
   return prototypes[kind][number].get();
}

}
