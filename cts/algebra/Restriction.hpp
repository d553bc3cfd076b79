// One predicate on one column that a scan hands to the storage layer while it reads.
#pragma once

#include <cstdint>
#include <memory>

namespace norda {
struct Collator;
namespace json {
class IO;
}
}

namespace norda::algebra {

class Expression;

struct Restriction {
   // By JSON name: "false", "=", "is", "<", "<=", ">", ">=", "[]", "(]", "[)", "()", "lambda".
   enum class Mode : uint8_t { False = 0, Equal, Is, Less, LessOrEqual, Greater, GreaterOrEqual, Closed, LeftOpen, RightOpen, Open, Lambda };
   static constexpr uint32_t noAttribute = 0xFFFFFFFF;

   Restriction();
   Restriction(Restriction&&) noexcept;
   Restriction& operator=(Restriction&&) noexcept;
   ~Restriction();

   // The range modes bound the column between value and value2.
   bool isRange() const { return mode >= Mode::Closed && mode <= Mode::Open; }
   // {"attribute", "mode", "collate" when set, "value" unless "false", "value2" for the range modes and
   // "lambda" (null there)}.
   void io(json::IO& io);

   // Narrows the restriction to its intersection with the bounds (a null pointer or an empty slot for none; lower
   // and upper may be the same slot). Bounds are ordered only where both are constants that compare; a result
   // that cannot be represented returns false and leaves the restriction and the bounds as they were. True, with
   // the bounds it keeps moved out of their slots, when the result is represented, "false" included.
   bool intersect(std::unique_ptr<Expression>* lower, bool lowerExclusive, std::unique_ptr<Expression>* upper, bool upperExclusive);

   // Index into the scan's values.
   uint32_t attribute = noAttribute;
   Mode mode = Mode::False;
   // The comparison value, the lower bound of a range, or the whole predicate of "lambda".
   std::unique_ptr<Expression> value;
   std::unique_ptr<Expression> value2;
   const Collator* collate = nullptr;
};

}
