// Amounts that are absolute or relative to a total (memory limits, core counts), resolved when used.
#pragma once

#include "infra/util/SettingInterpreter.hpp"

#include <cstdint>
#include <string>

namespace norda {

class EnumMapper;

namespace json {
class IO;
template <typename T>
struct ValueIO;
}

class BoundedQuantity {
   public:
   enum class Unit : uint8_t { Relative = 0, Absolute = 1 };
   static constexpr uint64_t unbounded = ~uint64_t{0};

   // Absolute and unbounded: no limit.
   constexpr BoundedQuantity() noexcept : BoundedQuantity(Unit::Absolute, unbounded, 0, unbounded) {}

   // A fraction of the total (0.5 is half).
   static BoundedQuantity relative(double fraction, uint64_t minValue = 0, uint64_t maxValue = unbounded) noexcept;
   // An amount, clamped into [minValue, maxValue].
   static BoundedQuantity absolute(uint64_t amount, uint64_t minValue = 0, uint64_t maxValue = unbounded) noexcept;

   Unit getUnit() const noexcept { return unit; }
   bool isRelative() const noexcept { return unit == Unit::Relative; }
   // Valid for an absolute quantity.
   uint64_t getAmount() const noexcept { return value.amount; }
   // Valid for a relative quantity.
   double getFraction() const noexcept { return value.fraction; }
   uint64_t getMinValue() const noexcept { return minValue; }
   uint64_t getMaxValue() const noexcept { return maxValue; }

   // The amount, or ceil(total x fraction); then at most maxValue and at least minValue (the
   // lower bound wins when the bounds cross).
   uint64_t resolve(uint64_t total) const noexcept;
   // A hash of all four fields, for comparing plan values.
   uint64_t signature() const noexcept;

   bool operator==(const BoundedQuantity& other) const noexcept;

   protected:
   constexpr BoundedQuantity(Unit unit, uint64_t amount, uint64_t minValue, uint64_t maxValue) noexcept
      : unit(unit), value{amount}, minValue(minValue), maxValue(maxValue) {}

   private:
   union Value {
      uint64_t amount;
      double fraction;
   };

   Unit unit;
   Value value;
   uint64_t minValue;
   uint64_t maxValue;
};

// "relative" and "absolute".
const EnumMapper& enumMapperOf(BoundedQuantity::Unit);

// The value of every memory limit and threshold setting.
class MemoryLimit : public BoundedQuantity {
   public:
   constexpr MemoryLimit() noexcept = default;
   constexpr MemoryLimit(const BoundedQuantity& quantity) noexcept : BoundedQuantity(quantity) {}

   // A percentage ("50%") or a size with an optional k, m, g or t suffix. A size of 0 means no
   // limit unless zeroIsLimit.
   static SettingInterpretationResult<MemoryLimit> fromString(const char* text, bool zeroIsLimit);
   // A size as the size interpreter shows it, a fraction as the percentage interpreter does.
   std::string toString() const;
   // The text form as a JSON string.
   std::string toJSON() const;
};

// The interpreter of memory-limit settings. zeroIsLimit makes "0" a limit of zero bytes;
// without it "0" means no limit.
class MemoryLimitSettingInterpreter : public SettingInterpreter<MemoryLimit> {
   public:
   explicit MemoryLimitSettingInterpreter(bool zeroIsLimit = true) : zeroIsLimit(zeroIsLimit) {}

   SettingInterpretationResult<MemoryLimit> interpret(const char* text) const override {
      return MemoryLimit::fromString(text, zeroIsLimit);
   }
   std::string toString(const MemoryLimit& value) const override { return value.toString(); }
   std::string toJSON(const MemoryLimit& value) const override { return value.toJSON(); }

   private:
   bool zeroIsLimit;
};

// The value of core-count settings: a number of cores or a fraction of the logical cores.
class CoreCount : public BoundedQuantity {
   public:
   constexpr CoreCount() noexcept = default;
   constexpr CoreCount(const BoundedQuantity& quantity) noexcept : BoundedQuantity(quantity) {}
};

// {"unit", "value", "minValue", "maxValue"}; reading requires every key, and "unit" decides how
// "value" is read.
template <>
struct json::ValueIO<BoundedQuantity> {
   static void input(IO& io, BoundedQuantity& value);
   static void output(IO& io, const BoundedQuantity& value);
};

template <>
struct json::ValueIO<MemoryLimit> {
   static void input(IO& io, MemoryLimit& value);
   static void output(IO& io, const MemoryLimit& value);
};

template <>
struct json::ValueIO<CoreCount> {
   static void input(IO& io, CoreCount& value);
   static void output(IO& io, const CoreCount& value);
};

}
