// The embedded time-zone table: case-insensitive lookup, zones built once on first use, and
// the TZif reader they are built with.
#include "rts/runtime/zone/ZoneInfo.hpp"

#include "rts/runtime/zone/ZoneTableData.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace norda {

namespace {

// Constant-initialised, so the table works during the static initialisation of any unit.
std::mutex tableMutex;
// Points to an array of zoneCount slots, one per table index. Both levels start out null:
// getByIndex creates the array on the first request and fills a slot when its zone is first asked
// for. Readers go through acquire loads without the mutex, so anything stored here must be
// complete before its release store.
std::atomic<std::atomic<const ZoneInfo*>*> table{nullptr};
// A borrowed pointer, since the table slot owns the zone. It is null until initializeStatics has
// run, and so is the result of getUTC.
const ZoneInfo* utcZone = nullptr;

// Magic (4), version (1), 15 reserved bytes and six 4-byte counts: 20 + 24 = 44.
constexpr uint32_t headerSize = 44;

uint32_t readLittleEndian32(const unsigned char* p) {
   // Each byte is widened before its shift, as a promoted int shifted by 24 could reach the sign
   // bit. Reading byte by byte also lets p be unaligned.
   return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t readBigEndian32(const unsigned char* p) {
   return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
int64_t readBigEndian64(const unsigned char* p) {
   // The halves are joined as unsigned and only the result becomes signed, so instants before 1970
   // come out negative.
   return static_cast<int64_t>(uint64_t(readBigEndian32(p)) << 32 | readBigEndian32(p + 4));
}

// A view into the blob that owns nothing. The name has no terminator, so it must be used together
// with nameLength.
struct TableEntry {
   const char* name;
   uint32_t nameLength;
   const unsigned char* data;
   uint32_t dataLength;
};

TableEntry tableEntry(uint32_t index) {
   // The index is not checked here, so callers keep it below zoneCount; the element after the last
   // offset is an end mark, not an entry.
   const unsigned char* p = zonedata::zoneBlob + zonedata::zoneIndex[index];
   TableEntry entry;
   entry.nameLength = readLittleEndian32(p);
   entry.name = reinterpret_cast<const char*>(p + 4);
   entry.dataLength = readLittleEndian32(p + 4 + entry.nameLength);
   // For "UTC" the name length takes bytes 0 to 3, the name 4 to 6 and the data length 7 to 10, so
   // the data starts at 8 + 3 = 11.
   entry.data = p + 8 + entry.nameLength;
   return entry;
}

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The table's order: ASCII letters folded to lower case, byte by byte, a prefix first.
int compareNames(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
   uint32_t n = aLength < bLength ? aLength : bLength;
   for (uint32_t i = 0; i < n; ++i) {
      // Compared as unsigned, so bytes above 0x7F sort after ASCII. The generator sorts the table
      // by the same rule, and the binary search in lookup finds names only while the two agree.
      unsigned char x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y ? -1 : 1;
   }
   return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

TZInfoHeader readHeader(const unsigned char* p) {
   TZInfoHeader h;
   h.isutcnt = readBigEndian32(p + 20);
   h.isstdcnt = readBigEndian32(p + 24);
   h.leapcnt = readBigEndian32(p + 28);
   h.timecnt = readBigEndian32(p + 32);
   h.typecnt = readBigEndian32(p + 36);
   h.charcnt = readBigEndian32(p + 40);
   return h;
}

// The bytes of the data block after a header whose transition times are width bytes wide.
uint64_t blockSize(const TZInfoHeader& h, unsigned width) {
   // Computed in 64 bits, so no header counts can overflow the sum. A transition takes its time
   // plus a 1-byte type index, a type takes 6 bytes. With width 4, 2 transitions, 2 types and 8
   // characters: 2 * 5 + 2 * 6 + 8 = 30.
   return uint64_t(h.timecnt) * (width + 1) + uint64_t(h.typecnt) * 6 + h.charcnt + uint64_t(h.leapcnt) * (width + 4) +
          h.isstdcnt + h.isutcnt;
}

// A name of the POSIX TZ footer: letters, or anything inside angle brackets.
std::string readFooterName(const char*& p, const char* end) {
   // From "<+03>-3" this returns "+03" and leaves p at "-3". An empty result means that no name
   // was found; an unclosed bracket also uses up the rest of the text.
   const char* start = p;
   if (p < end && *p == '<') {
      const char* close = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
      if (!close) {
         p = end;
         return {};
      }
      p = close + 1;
      return std::string(start + 1, close);
   }
   while (p < end && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) ++p;
   return std::string(start, p);
}

// Skips a footer offset: an optional sign, hours, optional ":minutes" and ":seconds".
void skipFooterOffset(const char*& p, const char* end) {
   // Checks nothing: load only needs to get past the offset to the daylight name, and
   // readFooterRule reads the value later.
   if (p < end && (*p == '+' || *p == '-')) ++p;
   while (p < end && ((*p >= '0' && *p <= '9') || *p == ':')) ++p;
}

bool isDigit(const char* p, const char* end) { return p < end && *p >= '0' && *p <= '9'; }

// Digits as a number; false without a digit or past a few digits.
bool readFooterNumber(const char*& p, const char* end, int32_t& value) {
   if (!isDigit(p, end)) return false;
   value = 0;
   for (int digits = 0; isDigit(p, end); ++p, ++digits) {
      // At most six digits keep the value at 999999 or less, well inside int32_t; the callers
      // check the real range.
      if (digits == 6) return false;
      value = value * 10 + (*p - '0');
   }
   return true;
}

// An optional sign, hours, optional ":minutes" and ":seconds", as seconds.
bool readFooterTime(const char*& p, const char* end, int32_t& seconds) {
   // The sign is kept apart from the hours, so "-0:30" gives -1800 although its hours are zero.
   bool negative = p < end && *p == '-';
   if (p < end && (*p == '+' || *p == '-')) ++p;
   int32_t hours = 0, minutes = 0, rest = 0;
   if (!readFooterNumber(p, end, hours) || hours > 167) return false;
   if (p < end && *p == ':') {
      ++p;
      if (!readFooterNumber(p, end, minutes) || minutes > 59) return false;
      if (p < end && *p == ':') {
         ++p;
         if (!readFooterNumber(p, end, rest) || rest > 59) return false;
      }
   }
   seconds = hours * 3600 + minutes * 60 + rest;
   if (negative) seconds = -seconds;
   return true;
}

// ",rule" with its optional "/time".
bool readFooterRuleDate(const char*& p, const char* end, ZoneRule& rule) {
   // For ",M3.2.0/2" the result is month 3, week 2, day 0 and time 7200, with p behind the last
   // digit, ready for the next rule or the end.
   if (p >= end || *p != ',') return false;
   ++p;
   if (p < end && *p == 'M') {
      ++p;
      rule.kind = 'M';
      if (!readFooterNumber(p, end, rule.month) || rule.month < 1 || rule.month > 12 || p >= end || *p++ != '.') return false;
      if (!readFooterNumber(p, end, rule.week) || rule.week < 1 || rule.week > 5 || p >= end || *p++ != '.') return false;
      if (!readFooterNumber(p, end, rule.day) || rule.day > 6) return false;
   } else if (p < end && *p == 'J') {
      ++p;
      rule.kind = 'J';
      if (!readFooterNumber(p, end, rule.day) || rule.day < 1 || rule.day > 365) return false;
   } else {
      rule.kind = 'D';
      if (!readFooterNumber(p, end, rule.day) || rule.day > 365) return false;
   }
   // Set before the optional part, so a rule without "/time" means 02:00.
   rule.time = 7200;
   if (p < end && *p == '/') {
      ++p;
      if (!readFooterTime(p, end, rule.time)) return false;
   }
   return true;
}

}

// Holds bare pointers into the zone data, which must outlive it. attach must run before any
// accessor, and the accessors do not check their index. Those taking i go from a transition to its
// type through typeIndex; those taking t read the type directly.
template <unsigned Width>
class TZInfoBodyImpl final : public TZInfoBody {
   public:
   bool isStandardIndicator(uint32_t i) const override {
      uint32_t t = typeIndex(i);
      // Indicators are stored per type and the array may be empty; the count check then answers
      // false instead of reading the bytes that follow.
      return t < isstdcnt && standardIndicators[t] != 0;
   }
   bool isUtIndicator(uint32_t i) const override {
      uint32_t t = typeIndex(i);
      return t < isutcnt && utIndicators[t] != 0;
   }
   int64_t transitionTime(uint32_t i) const override {
      if constexpr (Width == 8)
         return readBigEndian64(transitions + 8 * uint64_t(i));
      else
         return static_cast<int32_t>(readBigEndian32(transitions + 4 * uint64_t(i)));
   }
   bool isDst(uint32_t i) const override { return typeIsDst(typeIndex(i)); }
   int32_t utOffset(uint32_t i) const override { return typeUtOffset(typeIndex(i)); }
   const char* abbreviation(uint32_t i) const override { return typeAbbreviation(typeIndex(i)); }
   uint32_t typeIndex(int64_t i) const override { return i < 0 ? 0 : typeIndexes[i]; }
   // A type record is 6 bytes: the offset in bytes 0 to 3, the daylight flag in 4, the
   // abbreviation's character index in 5.
   bool typeIsDst(uint32_t t) const override { return types[6 * t + 4] != 0; }
   int32_t typeUtOffset(uint32_t t) const override { return static_cast<int32_t>(readBigEndian32(types + 6 * t)); }
   const char* typeAbbreviation(uint32_t t) const override { return reinterpret_cast<const char*>(characters + types[6 * t + 5]); }

   void deriveNames(const TZInfoHeader& header, std::string& standardName, std::string& daylightName) const override {
      standardName.clear();
      daylightName.clear();
      int64_t now = static_cast<int64_t>(std::time(nullptr));
      // Walks back from the newest transition. The standard name comes from the first non-daylight
      // transition met, even a future one. Each future daylight transition overwrites the daylight
      // name, so the one nearest to now remains; without any, the name stays empty.
      for (int64_t i = int64_t(header.timecnt) - 1; i >= 0; --i) {
         bool past = transitionTime(static_cast<uint32_t>(i)) < now;
         // Older transitions can change nothing now: the standard name is set, and past daylight
         // transitions are ignored.
         if (past && !standardName.empty()) break;
         if (isDst(static_cast<uint32_t>(i))) {
            if (!past) daylightName = abbreviation(static_cast<uint32_t>(i));
         } else if (standardName.empty()) {
            standardName = abbreviation(static_cast<uint32_t>(i));
         }
      }
      if (standardName.empty()) standardName = typeAbbreviation(0);
   }

   const unsigned char* attach(const TZInfoHeader& header, const unsigned char* data) override {
      // The arrays lie back to back, so each starts where the one before ends and the order of
      // these lines follows the data. Nothing is checked here; the caller compares blockSize with
      // the remaining length first.
      typecnt = header.typecnt;
      isstdcnt = header.isstdcnt;
      isutcnt = header.isutcnt;
      transitions = data;
      typeIndexes = transitions + uint64_t(header.timecnt) * Width;
      types = typeIndexes + header.timecnt;
      characters = types + uint64_t(header.typecnt) * 6;
      leapSeconds = characters + header.charcnt;
      standardIndicators = leapSeconds + uint64_t(header.leapcnt) * (Width + 4);
      utIndicators = standardIndicators + header.isstdcnt;
      return utIndicators + header.isutcnt;
   }

   // Whether every index stays inside its array, so the accessors never read past the data.
   bool isConsistent(const TZInfoHeader& header) const {
      // The zero counts are tested first, as charcnt - 1 would wrap around. A final zero byte ends
      // every abbreviation inside the array, wherever its index points.
      if (header.typecnt == 0 || header.charcnt == 0 || characters[header.charcnt - 1] != 0) return false;
      if ((header.isstdcnt != 0 && header.isstdcnt != header.typecnt) || (header.isutcnt != 0 && header.isutcnt != header.typecnt))
         return false;
      for (uint32_t i = 0; i < header.timecnt; ++i)
         if (typeIndexes[i] >= header.typecnt) return false;
      for (uint32_t t = 0; t < header.typecnt; ++t)
         if (types[6 * t + 5] >= header.charcnt) return false;
      return true;
   }

   private:
   const unsigned char* transitions = nullptr;
   const unsigned char* typeIndexes = nullptr;
   const unsigned char* types = nullptr;
   const unsigned char* characters = nullptr;
   const unsigned char* leapSeconds = nullptr;
   const unsigned char* standardIndicators = nullptr;
   const unsigned char* utIndicators = nullptr;
   uint32_t typecnt = 0;
   uint32_t isstdcnt = 0;
   uint32_t isutcnt = 0;
};

ZoneInfo::~ZoneInfo() = default;

// Checks the lengths, attaches a body, then reads the footer. The body keeps pointing into data,
// so data must live as long as the zone, as the embedded blob does. header and body are set only
// once the block has proved consistent.
bool ZoneInfo::load(const unsigned char* data, uint64_t length) {
   if (length < headerSize || std::memcmp(data, "TZif", 4) != 0) return false;
   char version = static_cast<char>(data[4]);
   if (version != 0 && version != '2' && version != '3') return false;

   TZInfoHeader first = readHeader(data);
   uint64_t offset = headerSize;
   const unsigned char* blockEnd;
   if (version == 0) {
      // Subtracting from length cannot wrap, because the first check ensured at least headerSize
      // bytes.
      if (blockSize(first, 4) > length - offset) return false;
      auto impl = std::make_unique<TZInfoBodyImpl<4>>();
      blockEnd = impl->attach(first, data + offset);
      if (!impl->isConsistent(first)) return false;
      header = first;
      body = std::move(impl);
   } else {
      // Skip the 32-bit block; the 64-bit one follows behind its own header.
      if (length - offset < headerSize || blockSize(first, 4) > length - offset - headerSize) return false;
      // With a 30-byte first block the second header is at 44 + 30 = 74 and its data at 118. The
      // check above already left room for that header.
      offset += blockSize(first, 4);
      if (std::memcmp(data + offset, "TZif", 4) != 0) return false;
      TZInfoHeader second = readHeader(data + offset);
      offset += headerSize;
      if (blockSize(second, 8) > length - offset) return false;
      auto impl = std::make_unique<TZInfoBodyImpl<8>>();
      blockEnd = impl->attach(second, data + offset);
      if (!impl->isConsistent(second)) return false;
      header = second;
      body = std::move(impl);
   }

   // A POSIX TZ footer is the last line when the data ends in a newline after a non-newline.
   const char* footerEnd = reinterpret_cast<const char*>(data + length);
   const char* footer = reinterpret_cast<const char*>(blockEnd);
   // The footer must start with a newline right where the block ends, as in
   // "\nEST5EDT,M3.2.0,M11.1.0\n". An empty footer, two newlines, counts as none. footer <
   // footerEnd comes before the read because the block may fill the data to its end.
   bool hasFooter = version != 0 && length >= 2 && footerEnd[-1] == '\n' && footerEnd[-2] != '\n' && footer < footerEnd && *footer == '\n';
   if (!hasFooter) {
      body->deriveNames(header, standardName, daylightName);
      return true;
   }
   const char* p = footer + 1;
   const char* end = footerEnd - 1;
   std::string footerStandard = readFooterName(p, end);
   skipFooterOffset(p, end);
   std::string footerDaylight = readFooterName(p, end);
   // Must come before the assignment below: deriveNames clears and fills both names, and the
   // footer's standard name then replaces the derived one.
   if (footerDaylight.empty()) body->deriveNames(header, standardName, daylightName);
   standardName = std::move(footerStandard);
   if (!footerDaylight.empty()) daylightName = std::move(footerDaylight);
   // A footer whose rule does not parse leaves the zone with its transitions only.
   hasRule = readFooterRule(footer + 1, end);
   return true;
}

// A failure can leave the offsets and rules partly filled, so they mean something only when
// hasRule is true.
bool ZoneInfo::readFooterRule(const char* p, const char* end) {
   if (readFooterName(p, end).empty() || !readFooterTime(p, end, standardOffset)) return false;
   ruleHasDaylight = !readFooterName(p, end).empty();
   if (!ruleHasDaylight) return p == end;
   // The default is one hour ahead of standard time. Offsets count west as positive, so that is a
   // subtraction: EST5EDT gives 18000 - 3600 = 14400. An explicit offset overwrites it.
   daylightOffset = standardOffset - 3600;
   if (p < end && *p != ',' && !readFooterTime(p, end, daylightOffset)) return false;
   // Daylight time without its dates leaves the dates to the system: the transitions decide.
   return readFooterRuleDate(p, end, startRule) && readFooterRuleDate(p, end, endRule) && p == end;
}

void ZoneInfo::createByIndex(uint32_t index) {
   TableEntry entry = tableEntry(index);
   auto zone = std::make_unique<ZoneInfo>();
   if (!zone->load(entry.data, entry.dataLength)) return;
   zone->name.assign(entry.name, entry.nameLength);
   // The release store comes last, so a thread that finds the pointer without the lock sees a
   // finished zone. After a failed load the slot stays null, and the next request tries again.
   table.load(std::memory_order_relaxed)[index].store(zone.release(), std::memory_order_release);
}

const ZoneInfo* ZoneInfo::getByIndex(uint32_t index) {
   if (index >= zonedata::zoneCount) return nullptr;
   auto* slots = table.load(std::memory_order_acquire);
   if (!slots) {
      std::lock_guard<std::mutex> guard(tableMutex);
      // Looked up again under the lock, as another thread may have created the array in the
      // meantime.
      slots = table.load(std::memory_order_acquire);
      if (!slots) {
         slots = new std::atomic<const ZoneInfo*>[zonedata::zoneCount];
         for (uint32_t i = 0; i < zonedata::zoneCount; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
         // Published only after every slot is null, since readers use the slots without the lock.
         // The guard ends with this block, which matters because the same non-recursive mutex is
         // locked again below.
         table.store(slots, std::memory_order_release);
      }
   }
   // The usual path once a zone is built, without the lock.
   if (const ZoneInfo* zone = slots[index].load(std::memory_order_acquire)) return zone;
   std::lock_guard<std::mutex> guard(tableMutex);
   if (!slots[index].load(std::memory_order_acquire)) createByIndex(index);
   // Still null when the entry's data could not be loaded.
   return slots[index].load(std::memory_order_acquire);
}

const ZoneInfo* ZoneInfo::lookup(const char* name, uint32_t length) {
   // Searches the half-open range from lo to hi, so an empty table ends at once. Only names are
   // compared on the way; just the matching entry is built.
   uint32_t lo = 0, hi = zonedata::zoneCount, i = 0;
   bool found = false;
   while (lo != hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      TableEntry entry = tableEntry(mid);
      int c = compareNames(name, length, entry.name, entry.nameLength);
      if (c < 0) {
         hi = mid;
      } else if (c > 0) {
         lo = mid + 1;
      } else {
         i = mid;
         found = true;
         break;
      }
   }
   return found ? getByIndex(i) : nullptr;
}

const ZoneInfo* ZoneInfo::getUTC() { return utcZone; }

void ZoneInfo::releaseAll() {
   auto* slots = table.load(std::memory_order_acquire);
   if (!slots) return;
   // Empty slots are null, for which delete does nothing. Every zone pointer handed out earlier
   // becomes invalid here.
   for (uint32_t i = 0; i < zonedata::zoneCount; ++i) delete slots[i].load(std::memory_order_relaxed);
   delete[] table.exchange(nullptr);
}

void ZoneInfo::initializeStatics() {
   // The mutex is constant-initialised and never destroyed before the zones, so only the
   // release of the zones needs registering.
   std::atexit(&ZoneInfo::releaseAll);
   // Builds the zone right away, so getUTC needs neither a search nor a lock.
   utcZone = lookup("UTC", 3);
}

// A friend of ZoneInfo, so its constructor can reach the private initializeStatics; the object
// below runs it during static initialisation.
struct ZoneInfoStatics {
   ZoneInfoStatics() { ZoneInfo::initializeStatics(); }
};

namespace {
ZoneInfoStatics zoneInfoStatics;
}

}
