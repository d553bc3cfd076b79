// Tests of the column-format selection: which access kind and kernel member each stored form gets
// for each target type and setting, and the refusals with their states and messages.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/scan/ScanLogic.hpp"
#include "rts/rvx/scan/ScanSettings.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/rvx/NonResidentStream.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace norda::rvx {
namespace {

using test::NonResidentStream;

// Drives ScanLogic with tables of cases. A case gives a stored form (the column's properties, its
// row count and whether its heap is in memory), a target type and settings. columnOf turns the
// stored form into a Column; select puts the settings in force, asks ScanLogic::selectColumnFormat
// and hands back the ColumnFormat. The tests compare that with a hand-written kind and kernel
// member, or compare the error's state and text. Two further tests cover checkColumn, which looks
// at the heap again when a scan starts, and the defaults of the settings that select overrides.
struct Stored {
   Stored(PropertyMap properties, uint32_t rows = 1000, bool residentHeap = true)
      : properties(std::move(properties)), rows(rows), residentHeap(residentHeap) {}

   PropertyMap properties;
   uint32_t rows;
   // Matters only together with a compression property, because columnOf creates no heap without
   // one.
   bool residentHeap;
};

std::shared_ptr<Column> columnOf(const Stored& stored) {
   InitializeTypeSystem();
   PropertyMap properties = stored.properties;
   properties.emplace(u"name", u"c");
   // A first column without streams serves to ask for the storage width, which depends on the
   // properties. The row stream can then be sized to match: 1000 rows of storage width 2 make 2000
   // bytes.
   Column description(properties, nullptr, nullptr);
   // The cast makes the product 64 bits wide, so a large row count cannot overflow it.
   std::vector<uint8_t> rows(uint64_t(stored.rows) * description.GetStorageWidth());
   std::shared_ptr<DataStream> dictionary;
   // Any compression word gets a heap, even an unknown one such as zip, so that case fails on the
   // word and not on a missing dictionary.
   if (properties.count(u"compression")) {
      std::vector<uint8_t> heap{1, 'a'};
      // Both branches hold the same bytes; the stream's type alone decides whether the dictionary
      // counts as memory-resident.
      if (stored.residentHeap) dictionary = std::make_shared<MemoryDataStream>(heap);
      else dictionary = std::make_shared<NonResidentStream>(heap);
   }
   return std::make_shared<Column>(properties, std::make_shared<MemoryDataStream>(rows), dictionary);
}

// insert keeps keys that are already there, so a factory or builtin entry passed in more would win
// over the ones added here.
PropertyMap builtin(const char16_t* code, PropertyMap more = {}) {
   more.insert({{u"factory", u"builtin"}, {u"builtin", code}});
   return more;
}

// Dictionary text with two-byte references. The cases use scale 1 for text that can be read in
// place and scale 2 for UTF-16. The cardinality matters for heap caching: among the late cases
// with 1000 rows, 3 is cached and 4 is not.
PropertyMap text(const char16_t* scale, const char16_t* cardinality = u"3") {
   return {{u"factory", u"varchar"}, {u"scale", scale}, {u"size", u"100"}, {u"compression", u"heap"}, {u"storagewidth", u"2"},
      {u"cardinality", cardinality}};
}

// The initial values equal the defaults that the last test demands of the real settings, so a case
// with defaults shows the behaviour of an unconfigured server.
struct Settings {
   bool fastHeap = true, lateString = true, stringCache = true, abortIfSlow = false;
};
const Settings defaults;
// The values are positional: fast heap, late string, string cache, abort if slow. A new field in
// the middle of Settings would silently shift the meaning of these constants.
const Settings fastHeapOff{false, true, true, false};
const Settings lateStringOff{true, false, true, false};
const Settings slowAndEarly{false, false, true, false};
const Settings stringCacheOff{true, true, false, false};
const Settings abortIfSlow{true, true, true, true};
const Settings abortIfSlowWithoutFastHeap{false, true, true, true};

// The defaults describe a nullable column read directly, without references or a heap, so simple
// cases give four arguments. Heap cases add the reference width, and text on the fast heap also a
// prefix width of 1; on the slow heap the prefix width is 0.
KernelMember member(ScanFamily family, AccessPath path, uint32_t valueSize, BasicType output, uint32_t referenceWidth = 0,
   uint32_t prefixWidth = 0, bool nullable = true, HeapConversion conversion = HeapConversion::InPlace, bool cachedFilters = false,
   bool copiesReferences = false) {
   KernelMember m;
   m.family = family;
   m.path = path;
   m.valueSize = valueSize;
   m.output = output;
   m.referenceWidth = referenceWidth;
   m.prefixWidth = prefixWidth;
   m.nullable = nullable;
   m.conversion = conversion;
   m.cachedFilters = cachedFilters;
   m.copiesReferences = copiesReferences;
   return m;
}

ColumnFormat select(const Stored& stored, Type target, const Settings& settings) {
   // The guards are locals, so they stay in force until the return expression has been evaluated.
   // A selection made outside this function would see the defaults.
   norda::test::ScopedSetting<bool> fast(rvxFastHeap, settings.fastHeap), late(rvxLateString, settings.lateString),
      cache(rvxStringCache, settings.stringCache), slow(rvxAbortIfSlow, settings.abortIfSlow);
   // The column is a temporary that is gone once this statement ends, so the tests use nothing but
   // the returned format.
   return ScanLogic::selectColumnFormat(*columnOf(stored), target);
}

// The two numbers depend on the type: precision and scale for Numeric, as in numeric(10,2), and
// the length for Char.
constexpr Type nullable(TypeTag tag, uint32_t first = 0, uint16_t second = 0) {
   return Type(tag, true, first, second);
}

TEST(ColumnFormats, FollowTheStoredFormAndTheTarget) {
   struct Case {
      const char* label;
      Stored stored;
      Type target;
      Settings settings;
      // Kind and access path are separate results. A slow heap path has kind SlowHeapAccess for
      // text read in place, but ValueAccess for array values and for text that is converted, such
      // as UTF-16 or an interval.
      ColumnFormatKind kind;
      // The member's nullable flag follows the stored column and not the target: the widened case
      // has a not-null column and a nullable target, and expects false.
      KernelMember member;
      uint32_t heapCached = 0;
   };
   using F = ScanFamily;
   using P = AccessPath;
   using B = BasicType;
   using H = HeapConversion;
   // Two-byte references to four-byte values, hence the value size 4 and reference width 2 in the
   // expected members.
   PropertyMap arrayLong = builtin(u"long", {{u"compression", u"array"}, {u"storagewidth", u"2"}});
   // Arrays use the fast heap only if it is enabled and the dictionary is resident. Resident text
   // of scale 1 is read in place; if its heap is not resident, it is copied late. UTF-16 text is
   // read late even with a resident heap, since it has to be converted. Text parsed into a
   // character(1) takes the fast heap without a resident dictionary, as no pointer into the heap
   // is left in the result. A date with heap compression is read directly from its two stored
   // bytes, without a reference.
   std::vector<Case> cases{
      {"integer", {builtin(u"long")}, nullable(TypeTag::Integer), defaults, ColumnFormatKind::ValueAccess, member(F::Integer, P::Direct, 4, B::Int32)},
      {"widened", {builtin(u"tiny", {{u"not-null", u""}})}, nullable(TypeTag::BigInt), defaults, ColumnFormatKind::ValueAccess,
         member(F::Integer, P::Direct, 1, B::Int64, 0, 0, false)},
      {"numeric of scale 0", {builtin(u"long")}, nullable(TypeTag::Numeric, 18, 0), defaults, ColumnFormatKind::ValueAccess,
         member(F::Integer, P::Direct, 4, B::Int64)},
      {"oid", {builtin(u"oid")}, nullable(TypeTag::Oid), defaults, ColumnFormatKind::ValueAccess, member(F::Integer, P::Direct, 8, B::UInt32)},
      {"regclass", {builtin(u"long")}, nullable(TypeTag::RegClass), defaults, ColumnFormatKind::ValueAccess,
         member(F::Integer, P::Direct, 4, B::UInt32)},
      {"float", {builtin(u"float")}, nullable(TypeTag::Double), defaults, ColumnFormatKind::ValueAccess, member(F::Real, P::Direct, 4, B::Double)},
      {"array on the fast heap", {arrayLong}, nullable(TypeTag::BigInt), defaults, ColumnFormatKind::FastHeapAccess,
         member(F::Integer, P::FastHeap, 4, B::Int64, 2)},
      {"array on the slow heap", {arrayLong}, nullable(TypeTag::BigInt), fastHeapOff, ColumnFormatKind::ValueAccess,
         member(F::Integer, P::SlowHeap, 4, B::Int64, 2)},
      {"array not resident", {arrayLong, 1000, false}, nullable(TypeTag::BigInt), defaults, ColumnFormatKind::ValueAccess,
         member(F::Integer, P::SlowHeap, 4, B::Int64, 2)},
      {"dictionary date read directly", {builtin(u"date", {{u"compression", u"heap"}, {u"storagewidth", u"2"}})},
         nullable(TypeTag::Date), defaults, ColumnFormatKind::ValueAccess, member(F::Date, P::Direct, 2, B::UInt32)},
      {"duration as time", {builtin(u"duration")}, nullable(TypeTag::Time), defaults, ColumnFormatKind::ValueAccess,
         member(F::Time, P::Direct, 8, B::UInt64)},
      {"datetime", {builtin(u"datetime")}, nullable(TypeTag::Timestamp), defaults, ColumnFormatKind::ValueAccess,
         member(F::Timestamp, P::Direct, 8, B::UInt64)},
      {"bit", {builtin(u"bit")}, nullable(TypeTag::Bool), defaults, ColumnFormatKind::ValueAccess, member(F::Boolean, P::Direct, 1, B::Bool)},
      {"resident text", {text(u"1")}, nullable(TypeTag::Varchar), defaults, ColumnFormatKind::FastHeapAccess,
         member(F::Text, P::FastHeap, 0, B::Varlen, 2, 1, true, H::InPlace)},
      {"resident text, slow heap", {text(u"1")}, nullable(TypeTag::Varchar), fastHeapOff, ColumnFormatKind::SlowHeapAccess,
         member(F::Text, P::SlowHeap, 0, B::Varlen, 2, 0, true, H::InPlace)},
      {"resident text as character(n)", {text(u"1")}, nullable(TypeTag::Char, 5), defaults, ColumnFormatKind::FastHeapAccess,
         member(F::Text, P::FastHeap, 0, B::Varlen, 2, 1, true, H::InPlaceTrimmed)},
      {"late text, cached", {text(u"1"), 1000, false}, nullable(TypeTag::Varchar), defaults, ColumnFormatKind::LateMaterializedString,
         member(F::Text, P::FastHeap, 0, B::Varlen, 2, 1, true, H::Copied, true, true), 1},
      {"late text, too many values to cache", {text(u"1", u"4"), 1000, false}, nullable(TypeTag::Varchar), defaults,
         ColumnFormatKind::LateMaterializedString, member(F::Text, P::FastHeap, 0, B::Varlen, 2, 1, true, H::Copied, false, true)},
      {"late text, cache off", {text(u"1"), 1000, false}, nullable(TypeTag::Char, 3), stringCacheOff,
         ColumnFormatKind::LateMaterializedString, member(F::Text, P::FastHeap, 0, B::Varlen, 2, 1, true, H::CopiedTrimmed, false, true)},
      {"resident UTF-16 text is read late", {text(u"2")}, nullable(TypeTag::Varchar), defaults, ColumnFormatKind::LateMaterializedUTF16String,
         member(F::Text, P::FastHeap, 0, B::Varlen, 2, 1, true, H::FromUTF16, true, true), 1},
      {"UTF-16 text, late off", {text(u"2"), 1000, false}, nullable(TypeTag::Varchar), slowAndEarly,
         ColumnFormatKind::ValueAccess, member(F::Text, P::SlowHeap, 0, B::Varlen, 2, 0, true, H::FromUTF16)},
      {"text as character(1)", {text(u"1"), 1000, false}, nullable(TypeTag::Char1), defaults, ColumnFormatKind::FastHeapAccess,
         member(F::Text, P::FastHeap, 0, B::UInt32, 2, 1, true, H::ParseChar1)},
      {"text as interval", {text(u"1")}, nullable(TypeTag::Interval), fastHeapOff, ColumnFormatKind::ValueAccess,
         member(F::Text, P::SlowHeap, 0, B::Fixed128, 2, 0, true, H::ParseInterval)},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      ColumnFormat format = select(c.stored, c.target, c.settings);
      EXPECT_EQ(format.kind, c.kind);
      EXPECT_EQ(format.heapCached, c.heapCached);
      // The members are compared as a whole, so the fields are printed by hand, in the order in
      // which member assigns them; otherwise a failure would not show which one differs.
      EXPECT_TRUE(format.member == c.member) << int(format.member.family) << " " << int(format.member.path) << " "
                                             << format.member.valueSize << " " << int(format.member.output) << " "
                                             << format.member.referenceWidth << " " << format.member.prefixWidth << " "
                                             << format.member.nullable << " " << int(format.member.conversion) << " "
                                             << format.member.cachedFilters << " " << format.member.copiesReferences;
      bool late = c.kind == ColumnFormatKind::LateMaterializedString || c.kind == ColumnFormatKind::LateMaterializedUTF16String;
      // Only late formats carry a reference width and a cardinality of their own; in the others
      // both must stay 0.
      EXPECT_EQ(format.referenceWidth, late ? 2u : 0u);
      // The property is looked up only for late cases. Most other columns have no cardinality, and
      // at() would throw for them.
      EXPECT_EQ(format.cardinality, late ? std::stoull(toUtf8(c.stored.properties.at(u"cardinality"))) : 0u);
   }
}

// The refusals come in two forms. A pair of types that does not fit is reported without the
// column's name, while a stored form that no kernel can read is reported with "Column c:" and its
// widths. A double shows both: numeric(10,0) is refused as a pair, whereas numeric(10,2) passes
// that check and fails on the basic type.
TEST(ColumnFormats, RefuseWhatTheyCannotRead) {
   struct Case {
      const char* label;
      Stored stored;
      Type target;
      Settings settings;
      const char* state;
      std::string message;
   };
   PropertyMap arrayLong = builtin(u"long", {{u"compression", u"array"}, {u"storagewidth", u"2"}});
   // Just the start of the message, which goes on with a description of the column that is checked
   // separately.
   std::string slow = "Reading column c is disabled because the column format is considered slow.";
   // The last two cases read without trouble as long as rvx_abort_if_slow is off. An array counts
   // as slow here because the fast heap is disabled, and late text counts as slow even with the
   // fast heap enabled.
   std::vector<Case> cases{
      {"real as smallint", {builtin(u"double")}, nullable(TypeTag::SmallInt), defaults, "42804",
         "The RVX column type 3 is incompatible with the Norda column type smallint."},
      {"real as numeric of scale 0", {builtin(u"double")}, nullable(TypeTag::Numeric, 10, 0), defaults, "42804",
         "The RVX column type 3 is incompatible with the Norda column type numeric(10,0)."},
      {"integer as text", {builtin(u"long")}, Type(TypeTag::Varchar, false), defaults, "42804",
         "The RVX column type 2 is incompatible with the Norda column type text not null."},
      {"integer as a uuid", {builtin(u"long")}, nullable(TypeTag::UUID), defaults, "42804",
         "The RVX column type 2 is incompatible with the Norda column type uuid."},
      {"real as numeric of scale 2", {builtin(u"double")}, nullable(TypeTag::Numeric, 10, 2), defaults, "42804",
         "Column c: The RVX column type 3 of storage width 8 and value size 8 (nullable) (direct) cannot be read into the target "
         "basic type 6."},
      {"array bit", {builtin(u"bit", {{u"compression", u"array"}, {u"not-null", u""}})}, nullable(TypeTag::Bool), defaults, "42804",
         "Column c: The RVX column type 1 of storage width 1 and value size 1 (not null) (indirect) cannot be read into the target "
         "basic type 1."},
      {"narrow datetime", {builtin(u"datetime", {{u"storagewidth", u"4"}})}, nullable(TypeTag::Timestamp), defaults, "42804",
         "Column c: The RVX column type 5 of storage width 4 and value size 8 (nullable) (direct) cannot be read into the target "
         "basic type 5."},
      {"uncompressed text", {{{u"factory", u"varchar"}, {u"scale", u"1"}, {u"size", u"10"}}}, nullable(TypeTag::Varchar), defaults,
         "42804", "Column c: The RVX column type 7 of storage width 10 and value size 252 (nullable) (direct) cannot be read into the "
                  "target basic type 8."},
      {"UTF-16 text as character(1)", {text(u"2")}, nullable(TypeTag::Char1), defaults, "42804",
         "Column c: The RVX column type 7 of storage width 2 and value size 252 (nullable) (direct) cannot be read into the target "
         "basic type 3."},
      {"unknown compression", {builtin(u"long", {{u"compression", u"zip"}})}, nullable(TypeTag::Integer), defaults, "42804",
         "Column c: The RVX column compression zip is not supported."},
      {"slow array", {arrayLong}, nullable(TypeTag::BigInt), abortIfSlowWithoutFastHeap, "0A000", slow},
      {"late text", {text(u"1"), 1000, false}, nullable(TypeTag::Varchar), abortIfSlow, "0A000", slow},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      try {
         select(c.stored, c.target, c.settings);
         // Records the failure and goes on, where FAIL would return and skip the remaining cases.
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.state);
         std::string message = error.message.localized();
         // Compares only the beginning. If the actual message is shorter, substr returns what
         // there is and the comparison fails without throwing.
         EXPECT_EQ(message.substr(0, c.message.size()), c.message);
         if (toString(error.state) == "0A000") {
            // The description is the verbose one with an empty table name, which is why a bare dot
            // stands before c.
            EXPECT_NE(message.find("Here is the column information:\n===== .c ======\n"), std::string::npos) << message;
            EXPECT_STREQ(error.hint.localized(), "To bypass this check, disable `rvx_abort_if_slow`.");
         }
      }
   }
   // Fast and uncompressed formats are never slow.
   EXPECT_EQ(select({builtin(u"long")}, nullable(TypeTag::Integer), abortIfSlow).kind, ColumnFormatKind::ValueAccess);
   // The same array is refused above when the fast heap is off, so it is the chosen path and not
   // the compression that makes a column slow.
   EXPECT_EQ(select({arrayLong}, nullable(TypeTag::Integer), abortIfSlow).kind, ColumnFormatKind::FastHeapAccess);
}

// A format can be chosen at one time and used for a scan later, when the heap may no longer be in
// memory. checkColumn therefore looks at the column again, as a value read in place would point
// into a heap that is not there.
TEST(ColumnFormats, ReadingInPlaceNeedsAResidentHeapWhenTheScanStarts) {
   auto resident = columnOf({text(u"1")});
   auto elsewhere = columnOf({text(u"1"), 1000, false});
   // With late strings off, even a heap that is not resident yields the fast format, so residency
   // has to be checked at the start of the scan.
   ColumnFormat fast = select({text(u"1"), 1000, false}, nullable(TypeTag::Varchar), lateStringOff);
   ASSERT_EQ(fast.kind, ColumnFormatKind::FastHeapAccess);
   EXPECT_NO_THROW(ScanLogic::checkColumn(fast, *resident));
   try {
      // The same format passed for the resident column, so the heap's residency alone causes this
      // error.
      ScanLogic::checkColumn(fast, *elsewhere);
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
      EXPECT_STREQ(error.message.localized(), "The dictionary of the RVX direct string column is no longer memory-resident.");
   }
   // These kinds do not hand out pointers into the heap, so they accept a dictionary that is not
   // resident.
   for (ColumnFormatKind kind : {ColumnFormatKind::ValueAccess, ColumnFormatKind::LateMaterializedString,
           ColumnFormatKind::LateMaterializedUTF16String}) {
      ColumnFormat format;
      format.kind = kind;
      EXPECT_NO_THROW(ScanLogic::checkColumn(format, *elsewhere));
   }
}

TEST(ScanSettings, DefaultToTheFastFormatsAndAreFixedAtStartUp) {
   struct Case {
      // A reference, so the test reads the live setting and not a copy.
      Setting<bool>& setting;
      const char* name;
      bool value;
   };
   // The values are the ones in force outside select, so an override that outlived its guard would
   // show up here as a wrong default.
   for (const Case& c : {Case{rvxFastHeap, "rvx_fast_heap", true}, Case{rvxLateString, "rvx_late_string", true},
           Case{rvxStringCache, "rvx_string_cache", true}, Case{rvxAbortIfSlow, "rvx_abort_if_slow", false}}) {
      EXPECT_EQ(c.setting.get(), c.value) << c.name;
      EXPECT_EQ(c.setting.getName(), c.name);
      // None of the three options may be set: the settings are neither public nor changeable at
      // run time or for a session.
      EXPECT_FALSE(c.setting.getOptions().has(SettingOptions::Public)) << c.name;
      EXPECT_FALSE(c.setting.getOptions().has(SettingOptions::Mutable)) << c.name;
      EXPECT_FALSE(c.setting.getOptions().has(SettingOptions::Session)) << c.name;
   }
}

}
}
