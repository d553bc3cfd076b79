// The data partition description of a catalog relation: its id, column types and index kinds.
#include "cts/infra/Relation.hpp"
#include "rts/partition/DataPartition.hpp"

namespace norda {

std::vector<uint8_t> DataPartition::buildDescription(Compressor::Compression compression, uint8_t encryption,
   const Relation& relation) {
   RelationLayout layout;
   layout.relationId = static_cast<uint32_t>(relation.id);
   for (const Column& column : relation.attributes) layout.columns.push_back(column.type);
   if (!relation.primaryKey.attributes.empty()) layout.indexTypes.push_back(static_cast<uint32_t>(relation.primaryKey.type));
   for (const Relation::Index& index : relation.secondaryIndexes) layout.indexTypes.push_back(static_cast<uint32_t>(index.type));
   return buildDescription(compression, encryption, layout);
}

}
