// The process-wide list of system tables and the row writers of their scans.
#include "cts/infra/VirtualTableBase.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace norda {

// Registers system tables in a doubly linked list and encodes their rows as packed bytes.
// Constructors link a table at the head, and the destructor unlinks it. For a row, beginRow must
// come first to record where it starts, then one writer for each column in column order, since the
// bytes carry no column marks. Nullable values follow a flag byte, and values of variable length
// follow their 32-bit byte length.
VirtualTableBase* VirtualTableBase::head = nullptr;
// The destructor does not lower this count, so a counted id is not given out twice.
uint32_t VirtualTableBase::constructed = 0;

VirtualTableBase::VirtualTableBase(std::string name, AccessScope scope) : VirtualTableBase(std::move(name), 0, scope) {}

// An explicitId of 0 asks for a counted id. Explicit ids advance the count too: if only the second
// table has one, the first and third get firstCountedId + 1 and firstCountedId + 3.
VirtualTableBase::VirtualTableBase(std::string name, Id explicitId, AccessScope scope, Home home)
   : next(head), name(std::move(name)), id(explicitId != 0 ? explicitId : firstCountedId + constructed + 1), scope(scope),
     home(home) {
   // Static initialisers run on one thread, so the list needs no lock.
   ++constructed;
   if (head) head->previous = this;
   head = this;
}

VirtualTableBase::~VirtualTableBase() {
   if (previous) previous->next = next;
   else head = next;
   if (next) next->previous = previous;
}

void VirtualTableBase::beginRow(const VirtualTableRowData& rows, VirtualTableRowOffsets& offsets) {
   // Only the start of a row must fit in 32 bits: 4294967295 passes, 4294967296 throws. Rows of 10
   // and 7 bytes start at 0 and 10.
   if (rows.size() > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString("norda/cts/infra/VirtualTableBase", "the rows of a system table exceed 4 GiB"));
   offsets.push_back(static_cast<uint32_t>(rows.size()));
}

namespace virtualtable {

namespace {

template <class T>
void appendBytes(VirtualTableRowData& rows, T value) {
   uint8_t bytes[sizeof(T)];
   // Copies the value in the machine's byte order with no padding before it, so readers must not
   // assume alignment.
   std::memcpy(bytes, &value, sizeof(T));
   rows.insert(rows.end(), bytes, bytes + sizeof(T));
}

void appendPresent(VirtualTableRowData& rows) {
   // The flag is 0 for present and 1 for null: a nullable true is the bytes 0, 1, and a null is
   // the single byte 1.
   rows.push_back(0);
}

void appendLength(VirtualTableRowData& rows, uint64_t length) {
   if (length > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"),
         LocalizedString("norda/cts/infra/VirtualTableBase", "a value of a system table exceeds 4 GiB"));
   appendBytes(rows, static_cast<uint32_t>(length));
}

uint32_t qualified(const Schema& schema, uint32_t objectId) {
   return OidRuntime::createQualifiedOId(schema.isTransient(), objectId);
}

}

void writeNull(VirtualTableRowData& rows) {
   rows.push_back(1);
}

void writeBoolean(VirtualTableRowData& rows, bool value) {
   rows.push_back(value ? 1 : 0);
}

void writeNullableBoolean(VirtualTableRowData& rows, bool value) {
   appendPresent(rows);
   writeBoolean(rows, value);
}

void writeSmallInt(VirtualTableRowData& rows, int16_t value) {
   appendBytes(rows, value);
}

void writeInteger(VirtualTableRowData& rows, int32_t value) {
   appendBytes(rows, value);
}

void writeNullableInteger(VirtualTableRowData& rows, int32_t value) {
   appendPresent(rows);
   appendBytes(rows, value);
}

void writeBigInt(VirtualTableRowData& rows, int64_t value) {
   appendBytes(rows, value);
}

void writeNullableBigInt(VirtualTableRowData& rows, int64_t value) {
   appendPresent(rows);
   appendBytes(rows, value);
}

void writeDouble(VirtualTableRowData& rows, double value) {
   appendBytes(rows, value);
}

void writeNullableDouble(VirtualTableRowData& rows, double value) {
   appendPresent(rows);
   appendBytes(rows, value);
}

void writeOid(VirtualTableRowData& rows, const Schema& schema, uint32_t objectId) {
   appendBytes(rows, qualified(schema, objectId));
}

void writeNullableOid(VirtualTableRowData& rows, const Schema& schema, uint32_t objectId) {
   appendPresent(rows);
   writeOid(rows, schema, objectId);
}

void writeOidVector(VirtualTableRowData& rows, const Schema& schema, std::vector<uint32_t>&& objectIds) {
   for (uint32_t& id : objectIds) id = qualified(schema, id);
   // The length counts bytes, not elements: three ids give 12. Widening before the multiplication
   // lets appendLength check the true size.
   appendLength(rows, 4 * uint64_t{objectIds.size()});
   for (uint32_t id : objectIds) appendBytes(rows, id);
   objectIds.clear();
}

void writeInt2Vector(VirtualTableRowData& rows, const std::vector<int16_t>& values) {
   appendLength(rows, 2 * uint64_t{values.size()});
   for (int16_t value : values) appendBytes(rows, value);
}

void writeNullableSmallIntArray(VirtualTableRowData& rows, const std::vector<int16_t>& values) {
   // No values means NULL here, whereas writeNullableTextArray marks an empty list as present.
   if (values.empty()) return writeNull(rows);
   appendPresent(rows);
   std::vector<uint8_t> value = ArrayRuntime::constructArray(values, {1}, {static_cast<uint32_t>(values.size())});
   appendLength(rows, value.size());
   rows.insert(rows.end(), value.begin(), value.end());
}

void writeNullableTextArray(VirtualTableRowData& rows, const std::vector<std::string>& values) {
   appendPresent(rows);
   std::string value = ArrayRuntime::constructStringArray(values);
   appendLength(rows, value.size());
   rows.insert(rows.end(), value.begin(), value.end());
}

void writeNullableAclArray(VirtualTableRowData& rows, const Schema& schema, const SchemaEntry& entry) {
   if (!entry.permissionsSet) return writeNull(rows);
   appendPresent(rows);
   // A grantor is named as its role entry names itself; the owner's grants name the owner, and an
   // owner without a role slot (a built-in entry) names none.
   const SchemaEntryStorage<Role>& roles = schema.getRoles();
   auto grantorOf = [&](const RolePermissions& permission) {
      uint32_t grantor = permission.grantor == RolePermissions::ownerGrantor ? entry.owner : permission.grantor;
      return grantor < roles.size() ? roles[grantor].id : noSchemaObjectId;
   };
   // A role left without privileges (PUBLIC's slot before any grant to it) has no item, as PostgreSQL keeps none.
   auto granted = [](const RolePermissions& permission) { return permission.permissions != 0; };
   // The length and the count precede the items, so the grants are counted first, by the same test
   // the loop below skips with.
   const auto count = static_cast<uint64_t>(std::count_if(entry.permissions.begin(), entry.permissions.end(), granted));
   // A header of 12 bytes, 16 bytes an item, and one bit an item rounded up to whole bytes: 3
   // items take 12 + 48 + 1 = 61, 9 take 12 + 144 + 2 = 158. The writes below must add up to
   // exactly this.
   appendLength(rows, 12 + 16 * count + (count + 7) / 8);
   appendBytes(rows, uint32_t{1});
   appendBytes(rows, uint32_t{1});
   appendBytes(rows, static_cast<uint32_t>(count));
   for (const RolePermissions& permission : entry.permissions) {
      if (!granted(permission)) continue;
      // The grantor fills the low 32 bits and the role the high 32, so neither overlaps the other.
      appendBytes(rows, uint64_t{grantorOf(permission)} | (uint64_t{permission.role} << 32));
      appendBytes(rows, uint64_t{permission.permissions});
   }
   rows.insert(rows.end(), (count + 7) / 8, 0);
}

void writeText(VirtualTableRowData& rows, std::string_view text) {
   // No terminator is written: "abc" takes 4 + 3 bytes, and an empty text is a zero length, not
   // NULL.
   appendLength(rows, text.size());
   rows.insert(rows.end(), text.begin(), text.end());
}

void writeNullableText(VirtualTableRowData& rows, std::string_view text) {
   appendPresent(rows);
   writeText(rows, text);
}

}

}
