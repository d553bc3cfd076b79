// The class types of the query's resources, transaction, schema, execution input, external source and partitions, built once
// per process from
// the run-time classes' own size and alignment.
#include "cts/codegen/QueryContextProxy.hpp"

#include "cts/infra/Schema.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"

#include <bit>

namespace norda::codegen::proxy {

namespace {

template <class T>
ir::ClassDescriptor opaqueDescriptor(const char* name) {
   return {name, sizeof(T), static_cast<uint32_t>(std::countr_zero(alignof(T))), {ir::Type(ir::Type::Int8).arrayOf(sizeof(T))}};
}

}

ir::Type QueryResources::getType() {
   static const ir::ClassDescriptor descriptor = opaqueDescriptor<norda::QueryResources>("norda::QueryResources");
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type Transaction::getType() {
   static const ir::ClassDescriptor descriptor = opaqueDescriptor<norda::Transaction>("norda::Transaction");
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type Schema::getType() {
   static const ir::ClassDescriptor descriptor = opaqueDescriptor<norda::Schema>("norda::Schema");
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type ExecutionInputInfo::getType() {
   static const ir::ClassDescriptor descriptor = opaqueDescriptor<norda::ExecutionInputInfo>("norda::ExecutionInputInfo");
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type ExternalFormatSource::getType() {
   static const ir::ClassDescriptor descriptor = opaqueDescriptor<norda::ExternalFormatSource>("norda::ExternalFormatSource");
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type Partition::getType() {
   static const ir::ClassDescriptor descriptor = opaqueDescriptor<norda::Partition>("norda::Partition");
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
