// The function names of aggregate operations and their plan JSON form.
#include "cts/algebra/aggregation/AggregateOperation.hpp"

#include "cts/algebra/TableIdJSON.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::algebra {

namespace {
// Converts aggregate operations to and from the JSON objects of a plan. The name table gives each
// function's spelling together with its enum value, and the mapper built on it is handed out
// through enumMapperOf. Reading and writing treat the catalog fields alike: they belong to the
// user-defined function alone, so a built-in aggregate is finished after its name and the distinct
// flag.
constexpr EnumMapper::Entry functionNames[] = {{"keep", 0}, {"any", 1}, {"min", 2}, {"max", 3}, {"sum", 4}, {"count", 5}, {"avg", 6}, {"varpop", 7},
                                               {"varsamp", 8}, {"stddevpop", 9}, {"stddevsamp", 10}, {"bitand", 11}, {"bitor", 12}, {"arrayagg", 13},
                                               {"collect", 14}, {"userdefined", 15},
                                               {"covarpop", 16}, {"covarsamp", 17}, {"corr", 18}};
constexpr EnumMapper functionMapper(functionNames);
}

const EnumMapper& enumMapperOf(AggregateOperation::Function) { return functionMapper; }

}

namespace norda::json {

void ValueIO<algebra::AggregateOperation>::input(IO& io, algebra::AggregateOperation& value) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   // Fields missing from the JSON keep these defaults: distinct false, canBeParallel true, no
   // catalog and noAggregateId. Keys compare the catalog and id too, so leftovers from an earlier
   // value would make two equal built-in aggregates differ.
   value = {};
   io.field("aggregate", value.function, Required);
   io.field("distinct", value.distinct, Optional);
   if (value.function != algebra::AggregateOperation::Function::UserDefined) return;
   algebra::ioUInt32(io, "aggregateId", value.aggregateId);
   algebra::ioSchemaReference(io, "aggregateSchema", value.aggregateSchema);
   io.field("canBeParallel", value.canBeParallel, Optional);
}

void ValueIO<algebra::AggregateOperation>::output(IO& io, const algebra::AggregateOperation& value) {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   auto function = value.function;
   io.field("aggregate", function);
   // Left out when false, which reads back as false through the reset in input.
   if (value.distinct) {
      bool distinct = true;
      io.field("distinct", distinct);
   }
   if (value.function == algebra::AggregateOperation::Function::UserDefined) {
      uint32_t id = value.aggregateId;
      algebra::ioUInt32(io, "aggregateId", id);
      const Schema* schema = value.aggregateSchema;
      // The reference can only be written from a catalog entry, so a user-defined operation whose
      // catalog was not set ends the writing with an exception.
      if (!schema) throw JSONException(LocalizedString("norda/cts/algebra/PlanWriter", "user-defined aggregate without its catalog"));
      algebra::ioSchemaReference(io, "aggregateSchema", schema);
      bool parallel = value.canBeParallel;
      io.field("canBeParallel", parallel);
   }
   io.getWriter().endObject(state);
}

}
