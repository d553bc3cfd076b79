/*
 * Turns a column's stored form and the SQL type a query expects into a ColumnFormat.
 * selectColumnFormat gathers the facts into a Selection, whose select first matches the stored
 * class against the target's family and then hands over to the rule of that family. The rules
 * build their result through valueMember for fixed-size values or heapMember for heap entries, and
 * lateString reworks what heapMember returns. A combination that no rule takes ends in one of two
 * 42804 errors. A finished format can still be refused as slow, and checkColumn tests later
 * whether a format's heap is in memory.
 */
#include "rts/rvx/scan/ScanLogic.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/RVXSchema.hpp"
#include "rts/rvx/scan/ScanSettings.hpp"
#include "rts/rvx/schema/Column.hpp"

#include <optional>
#include <sstream>

namespace norda::rvx {

namespace {

constexpr const char* modulePath = "rts/rvx/scan/ScanLogic";

bool isKernelWidth(uint64_t width) {
   return width == 1 || width == 2 || width == 4 || width == 8;
}

std::string typeText(Type type) {
   std::ostringstream out;
   type.format(out, true, true);
   return out.str();
}

// The facts of one column and its target that the rules read.
struct Selection {
   // Held by reference, so a Selection must not outlive the column it was built from.
   const Column& column;
   Type target;
   datatype_class dataType;
   uint32_t storageWidth;
   // The size of a value of the column's type, whereas storageWidth is the size of what each row
   // stores. An array-compressed column of 8-byte values with 2-byte references has 8 here and 2
   // there.
   uint64_t valueSize;
   int32_t scale;
   bool nullable;
   ColumnCompression compression;
   // A snapshot from construction; checkColumn asks the dictionary again, because the scan may
   // start later.
   bool heapResident;
   BasicType basic;

   // getCompression refuses an unknown compression, so building a Selection can already throw,
   // before any rule runs.
   Selection(const Column& column, Type target)
      : column(column), target(target), dataType(column.GetDatatypeClass()), storageWidth(column.GetStorageWidth()),
        valueSize(column.GetType()->size), scale(column.GetType()->scale), nullable(RVXSchema::isNullable(column)),
        compression(RVXSchema::getCompression(column)),
        heapResident(column.GetDictionary() && column.GetDictionary()->IsResident()), basic(target.getBasicType()) {}

   // Raised by select alone: the stored class is not one the target accepts, or the target has no
   // case at all.
   [[noreturn]] void incompatible() const {
      throw RuntimeException(makeSqlstate("42804"),
         LocalizedString(modulePath, "The RVX column type {0} is incompatible with the Norda column type {1}.",
            static_cast<int32_t>(dataType), typeText(target)));
   }
   // Raised by the rules once the class was accepted, when compression, widths, scale or basic
   // type rule the column out. The message carries the sizes and the basic type for diagnosis.
   [[noreturn]] void unreadable() const {
      throw RuntimeException(makeSqlstate("42804"),
         LocalizedString(modulePath,
            "Column {0}: The RVX column type {1} of storage width {2} and value size {3}{4}{5} cannot be read into the target "
            "basic type {6}.",
            toUtf8(column.GetName()), static_cast<int32_t>(dataType), storageWidth, valueSize,
            std::string(nullable ? " (nullable)" : " (not null)"),
            std::string(compression == ColumnCompression::Array ? " (indirect)" : " (direct)"), static_cast<uint32_t>(basic)));
   }

   // Uncompressed columns hold their values in the rows. The others go through the heap, and the
   // fast path needs both the setting and a heap that is resident now.
   AccessPath heapPath() const {
      if (compression == ColumnCompression::None) return AccessPath::Direct;
      return rvxFastHeap.get() && heapResident ? AccessPath::FastHeap : AccessPath::SlowHeap;
   }
   ColumnFormatKind kindOf(AccessPath path) const {
      return path == AccessPath::FastHeap ? ColumnFormatKind::FastHeapAccess : ColumnFormatKind::ValueAccess;
   }

   // A member over stored values of valueBytes, directly or through the heap by path.
   ColumnFormat valueMember(ScanFamily family, AccessPath path, uint64_t valueBytes) const {
      // valueBytes is the width of the value itself; the next check covers the width of the
      // references, which matters only when the rows hold references.
      if (!isKernelWidth(valueBytes)) unreadable();
      if (path != AccessPath::Direct && !isKernelWidth(storageWidth)) unreadable();
      ColumnFormat format;
      format.kind = kindOf(path);
      format.member.family = family;
      format.member.path = path;
      format.member.valueSize = static_cast<uint32_t>(valueBytes);
      format.member.output = basic;
      // Zero marks that there is no reference to follow. Example: 8-byte integers behind 2-byte
      // references give valueSize 8 and referenceWidth 2, the same integers stored directly give 8
      // and 0.
      format.member.referenceWidth = path == AccessPath::Direct ? 0 : storageWidth;
      format.member.nullable = nullable;
      return format;
   }

   // The members that turn heap entries into values: in place through the resident heap while
   // rvx_fast_heap is on, else through the usual heap access.
   ColumnFormat heapMember(ScanFamily family, HeapConversion conversion, bool cachedFilters) const {
      // The rows hold references here whatever the conversion, so their width is checked first.
      if (!isKernelWidth(storageWidth)) unreadable();
      ColumnFormat format;
      format.member.family = family;
      format.member.output = basic;
      format.member.referenceWidth = storageWidth;
      format.member.nullable = nullable;
      format.member.conversion = conversion;
      if (rvxFastHeap.get()) {
         format.kind = ColumnFormatKind::FastHeapAccess;
         format.member.path = AccessPath::FastHeap;
         format.member.prefixWidth = ValueHeap::prefixWidthFor(valueSize);
         // Only the fast path takes over the caller's wish for cached filters; on the slow path
         // the member keeps its default.
         format.member.cachedFilters = cachedFilters;
      } else {
         // Without the fast heap, only the in-place conversions get a kind that checkColumn tests
         // for residency. The copying ones become ValueAccess, which isSlow still counts as slow
         // on a compressed column.
         bool inPlace = conversion == HeapConversion::InPlace || conversion == HeapConversion::InPlaceTrimmed;
         format.kind = inPlace ? ColumnFormatKind::SlowHeapAccess : ColumnFormatKind::ValueAccess;
         format.member.path = AccessPath::SlowHeap;
      }
      return format;
   }

   // Heap references handed to the query, strings made for the surviving rows only.
   ColumnFormat lateString(bool trimmed) const {
      int64_t cardinality = RVXSchema::getDistinctCount(column);
      // Caching is chosen when a distinct string recurs more than 256 times on average: 1000
      // distinct values need more than 256000 rows. A column without a cardinality counts as 0 and
      // is cached as soon as it has a row.
      bool cached = rvxStringCache.get() && static_cast<uint64_t>(cardinality) * 256 < column.RowCount();
      HeapConversion conversion = scale == 1 ? (trimmed ? HeapConversion::CopiedTrimmed : HeapConversion::Copied)
                                             : (trimmed ? HeapConversion::FromUTF16Trimmed : HeapConversion::FromUTF16);
      ColumnFormat format = heapMember(ScanFamily::Text, conversion, cached);
      // Replaces the kind heapMember set. With a late-materialized kind, checkColumn lets the
      // format pass without asking for a resident heap.
      format.kind = scale == 1 ? ColumnFormatKind::LateMaterializedString : ColumnFormatKind::LateMaterializedUTF16String;
      format.heapCached = cached ? 1 : 0;
      format.referenceWidth = storageWidth;
      format.cardinality = static_cast<uint64_t>(cardinality);
      format.member.copiesReferences = true;
      return format;
   }

   ColumnFormat integers() const {
      // A range test, which relies on the order of the BasicType enumerators from Int16 to Int64.
      if (basic < BasicType::Int16 || basic > BasicType::Int64) unreadable();
      return valueMember(ScanFamily::Integer, heapPath(), valueSize);
   }
   ColumnFormat reals() const {
      // Both 4-byte and 8-byte stored reals are read, but always into Double.
      if (basic != BasicType::Double || (valueSize != 8 && valueSize != 4)) unreadable();
      return valueMember(ScanFamily::Real, heapPath(), valueSize);
   }
   // Dates and times: array-compressed ones through the heap, others directly by storage width.
   ColumnFormat temporal(ScanFamily family, std::optional<BasicType> wanted) const {
      if (wanted && basic != *wanted) unreadable();
      // Datetimes are 8-byte values, in heaps too.
      if (family == ScanFamily::Timestamp && (compression == ColumnCompression::Array ? valueSize : storageWidth) != 8) unreadable();
      // The value size counts only behind references. A date with 4-byte values and 1-byte
      // references is read with valueSize 4 and referenceWidth 1; an uncompressed one takes its
      // storage width as the value size.
      if (compression == ColumnCompression::Array) return valueMember(family, heapPath(), valueSize);
      return valueMember(family, AccessPath::Direct, storageWidth);
   }
   ColumnFormat booleans() const {
      if (compression == ColumnCompression::Array || basic != BasicType::Bool || storageWidth != 1) unreadable();
      return valueMember(ScanFamily::Boolean, AccessPath::Direct, 1);
   }
   ColumnFormat texts() const {
      if (compression != ColumnCompression::Dictionary) unreadable();
      // Targets whose basic type is no string, character(1) and interval, are parsed from the
      // text, which works for single-byte units only.
      if (basic == BasicType::UInt32 || basic == BasicType::Fixed128) {
         if (scale != 1) unreadable();
         return heapMember(ScanFamily::Text, basic == BasicType::UInt32 ? HeapConversion::ParseChar1 : HeapConversion::ParseInterval, false);
      }
      if (basic != BasicType::Varlen) unreadable();
      // character(n) drops trailing spaces; character varying and text keep them.
      bool trimmed = target.getTag() == TypeTag::Char;
      // The order of these tests is the preference: strings used in place in a resident heap come
      // first, then late strings if the setting allows, and last a copy or a UTF-16 conversion of
      // each string.
      if (scale == 1 && heapResident) return heapMember(ScanFamily::Text, trimmed ? HeapConversion::InPlaceTrimmed : HeapConversion::InPlace, false);
      if (rvxLateString.get()) return lateString(trimmed);
      if (scale == 1) return heapMember(ScanFamily::Text, trimmed ? HeapConversion::CopiedTrimmed : HeapConversion::Copied, false);
      if (scale == 2) return heapMember(ScanFamily::Text, trimmed ? HeapConversion::FromUTF16Trimmed : HeapConversion::FromUTF16, false);
      unreadable();
   }
   // In-place access has the same two conditions as for texts, but there is no late variant, so
   // everything else is copied.
   ColumnFormat geography() const {
      if (basic != BasicType::Varlen || compression != ColumnCompression::Dictionary) unreadable();
      return heapMember(ScanFamily::Geography, scale == 1 && heapResident ? HeapConversion::InPlace : HeapConversion::Copied, false);
   }

   // Each case checks the stored class before its rule runs, so a wrong class is reported as
   // incompatible even if the widths would not fit either.
   ColumnFormat select() const {
      auto accept = [&](std::initializer_list<datatype_class> accepted) {
         for (datatype_class one : accepted)
            if (dataType == one) return;
         incompatible();
      };
      // Object identifier types are tested ahead of the switch because they are a group of tags,
      // read like integers.
      if (OidRuntime::isObjectIdTag(target.getTag())) {
         accept({datatype_class::index, datatype_class::integer});
         return integers();
      }
      switch (target.getTag()) {
         case TypeTag::SmallInt:
         case TypeTag::Integer:
         case TypeTag::BigInt: accept({datatype_class::index, datatype_class::integer}); return integers();
         case TypeTag::Numeric:
            // A numeric with scale 0 comes from stored integers, any other from stored reals. So
            // numeric(10,0) over a real column is incompatible, and so is numeric(10,2) over an
            // integer column.
            if (target.getSecondModifier() == 0) {
               accept({datatype_class::integer});
               return integers();
            }
            accept({datatype_class::real});
            return reals();
         case TypeTag::Double: accept({datatype_class::real}); return reals();
         case TypeTag::Date: accept({datatype_class::date}); return temporal(ScanFamily::Date, BasicType::UInt32);
         case TypeTag::Time: accept({datatype_class::duration}); return temporal(ScanFamily::Time, BasicType::UInt64);
         case TypeTag::Timestamp: accept({datatype_class::datetime}); return temporal(ScanFamily::Timestamp, std::nullopt);
         case TypeTag::Bool: accept({datatype_class::boolean}); return booleans();
         case TypeTag::Char:
         case TypeTag::Char1:
         case TypeTag::Varchar:
         case TypeTag::Interval: accept({datatype_class::other}); return texts();
         case TypeTag::Geography: accept({datatype_class::spatial}); return geography();
         default: incompatible();
      }
   }
};

// Fast heap access never counts as slow, and plain value access only on a compressed column. The
// default catches the remaining kinds, including late-materialized strings, even when they go
// through the fast heap.
bool isSlow(const ColumnFormat& format, ColumnCompression compression) {
   switch (format.kind) {
      case ColumnFormatKind::ValueAccess: return compression != ColumnCompression::None;
      case ColumnFormatKind::FastHeapAccess: return false;
      default: return true;
   }
}

}

ColumnFormat ScanLogic::selectColumnFormat(const Column& column, Type target) {
   Selection selection(column, target);
   ColumnFormat format = selection.select();
   // Runs after the selection, so a column that cannot be read at all reports its type error and
   // not this one.
   if (rvxAbortIfSlow.get() && isSlow(format, selection.compression)) {
      std::ostringstream description;
      // The table name is not known here and is left empty; the verbose form puts the full column
      // facts into the error text.
      RVXSchema::describeColumn(description, "", column, target, format, true);
      RuntimeException error(makeSqlstate("0A000"),
         LocalizedString(modulePath,
            "Reading column {0} is disabled because the column format is considered slow. Please file a bug report for this RVX "
            "file. Here is the column information:\n{1}",
            toUtf8(column.GetName()), description.str()));
      error.hint = LocalizedString(modulePath, "To bypass this check, disable `rvx_abort_if_slow`.");
      throw error;
   }
   return format;
}

// Kinds other than these two pass untested. For these the heap must be resident now, even if it
// was when the format was selected.
void ScanLogic::checkColumn(const ColumnFormat& format, const Column& column) {
   if (format.kind != ColumnFormatKind::SlowHeapAccess && format.kind != ColumnFormatKind::FastHeapAccess) return;
   if (column.GetDictionary() && column.GetDictionary()->IsResident()) return;
   throw RuntimeException(makeSqlstate("XX000"),
      LocalizedString(modulePath, "The dictionary of the RVX direct string column is no longer memory-resident."));
}

}
