// An aggregate operation of a grouping: its function, whether it reads distinct values, and for a
// user-defined aggregate the catalog entry that defines it; with its JSON form in plans.
#pragma once

#include <cstdint>

namespace norda {
class EnumMapper;
class Schema;
namespace json {
class IO;
template <typename T>
struct ValueIO;
}
}

namespace norda::algebra {

struct AggregateOperation {
   // "keep" carries a grouping key's value out of the group.
   enum class Function : uint32_t {
      Keep = 0,
      Any = 1,
      Min = 2,
      Max = 3,
      Sum = 4,
      Count = 5,
      Avg = 6,
      VarPop = 7,
      VarSamp = 8,
      StddevPop = 9,
      StddevSamp = 10,
      BitAnd = 11,
      BitOr = 12,
      ArrayAgg = 13,
      Collect = 14,
      UserDefined = 15,
      // Over pairs of values: the entry's key names the second value as well.
      CovarPop = 16,
      CovarSamp = 17,
      Corr = 18
   };
   static constexpr uint32_t noAggregateId = 0xFFFFFFFF;

   Function function = Function::Keep;
   bool distinct = false;
   // The catalog and id of a user-defined aggregate; unset for the built-in functions.
   const Schema* aggregateSchema = nullptr;
   uint32_t aggregateId = noAggregateId;
   bool canBeParallel = true;
};

const EnumMapper& enumMapperOf(AggregateOperation::Function);

}

namespace norda::json {

// {"aggregate": function name, "distinct": true (only when set), and for "userdefined" only:
// "aggregateId", "aggregateSchema" and "canBeParallel"}.
template <>
struct ValueIO<algebra::AggregateOperation> {
   static void input(IO& io, algebra::AggregateOperation& value);
   static void output(IO& io, const algebra::AggregateOperation& value);
};

}
