// Page log actions: the changes that segments make to their pages, able to redo, undo and serialise themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <tuple>

namespace norda {

// Fields serialise in their declared order, each u32 as big-endian 32 bits and each byte string
// as its big-endian 32-bit length followed by the bytes.
class LogAction {
   public:
   virtual ~LogAction();
   // Returns the position after the written fields.
   virtual uint8_t* serialize(uint8_t* out) const = 0;
   // Byte strings are referenced in place, so in must outlive the action; returns the position
   // after the read fields.
   virtual const uint8_t* deserialize(const uint8_t* in) = 0;
   virtual void redo(uint8_t* page) const = 0;
   virtual void undo(uint8_t* page) const = 0;
};

// A byte string field: the bytes belong to whoever made the action.
struct ByteString {
   const uint8_t* data = nullptr;
   uint32_t length = 0;
};

namespace logfield {

uint8_t* put(uint8_t* out, uint32_t value);
uint8_t* put(uint8_t* out, ByteString value);
const uint8_t* get(const uint8_t* in, uint32_t& value);
const uint8_t* get(const uint8_t* in, ByteString& value);

// All fields in order.
template <class... Fields>
uint8_t* putAll(uint8_t* out, const Fields&... fields) {
   ((out = put(out, fields)), ...);
   return out;
}
template <class... Fields>
const uint8_t* getAll(const uint8_t* in, Fields&... fields) {
   ((in = get(in, fields)), ...);
   return in;
}

}

// Serialises the fields that Action::fields(self) ties, in their order.
template <class Action>
class FieldAction : public LogAction {
   public:
   uint8_t* serialize(uint8_t* out) const override {
      return std::apply([out](const auto&... fields) { return logfield::putAll(out, fields...); },
         Action::fields(static_cast<const Action&>(*this)));
   }
   const uint8_t* deserialize(const uint8_t* in) override {
      return std::apply([in](auto&... fields) { return logfield::getAll(in, fields...); }, Action::fields(static_cast<Action&>(*this)));
   }
};

// The process-wide prototypes of every action class, by segment kind and action number.
class LogActionRegistry {
   public:
   // Made by a static initialiser of each action's unit; kept until exit.
   static void add(uint32_t kind, uint32_t number, std::unique_ptr<LogAction> prototype);
   // Null for a kind or number without an action.
   static const LogAction* find(uint32_t kind, uint32_t number);
};

// Registers a prototype of Action when the program starts.
template <class Action>
struct LogActionRegistration {
   LogActionRegistration(uint32_t kind, uint32_t number) { LogActionRegistry::add(kind, number, std::make_unique<Action>()); }
};

}
