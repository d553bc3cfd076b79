// The kinds of DDL records: the value of a record's "operation" member.
#pragma once

#include "infra/util/EnumMapper.hpp"

#include <cstdint>

namespace norda {

// Values 10 and 22 have no record kind; they are never written or accepted.
enum class DdlOperation : uint8_t {
   AlterRole = 0,
   AlterSequence = 1,
   AlterTable = 2,
   AlterRenameFunction = 3,
   AlterRenameIndex = 4,
   AlterRenameRole = 5,
   AlterRenameSchema = 6,
   AlterRenameSequence = 7,
   AlterRenameTable = 8,
   AlterRenameView = 9,
   Comment = 11,
   CreateAggregate = 12,
   CreateExternalTable = 13,
   CreateFunction = 14,
   CreateIndex = 15,
   CreateRole = 16,
   CreateSchema = 17,
   CreateSequence = 18,
   CreateTable = 19,
   CreateType = 20,
   CreateView = 21,
   DropExternalTable = 23,
   DropFunction = 24,
   DropIndex = 25,
   DropRole = 26,
   DropSchema = 27,
   DropSequence = 28,
   DropTable = 29,
   DropType = 30,
   DropView = 31,
   GrantPermission = 32,
   RevokePermission = 33,
   GrantRole = 34,
   RevokeRole = 35
};

// The record names, matched exactly in table order.
const EnumMapper& enumMapperOf(DdlOperation);

}
