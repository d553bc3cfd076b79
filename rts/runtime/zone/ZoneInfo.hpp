// Time zones of the embedded tz database: the table by name and index, and the zone objects
// over their compiled TZif data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norda {

// The counts of a TZif header, in file order.
struct TZInfoHeader {
   uint32_t isutcnt = 0;
   uint32_t isstdcnt = 0;
   uint32_t leapcnt = 0;
   uint32_t timecnt = 0;
   uint32_t typecnt = 0;
   uint32_t charcnt = 0;
};

// Reads one TZif data block in place; the numbers are big-endian in the data.
class TZInfoBody {
   public:
   virtual ~TZInfoBody() = default;
   virtual bool isStandardIndicator(uint32_t i) const = 0;
   virtual bool isUtIndicator(uint32_t i) const = 0;
   // Transition i in seconds since 1970-01-01 UTC.
   virtual int64_t transitionTime(uint32_t i) const = 0;
   virtual bool isDst(uint32_t i) const = 0;
   // Seconds east of UTC.
   virtual int32_t utOffset(uint32_t i) const = 0;
   virtual const char* abbreviation(uint32_t i) const = 0;
   // The local time type of transition i; type 0 for i = -1, before the first transition.
   virtual uint32_t typeIndex(int64_t i) const = 0;
   virtual bool typeIsDst(uint32_t t) const = 0;
   virtual int32_t typeUtOffset(uint32_t t) const = 0;
   virtual const char* typeAbbreviation(uint32_t t) const = 0;
   // Fills the names from the transitions: the daylight name of the latest transition still in
   // the future, the standard name of the latest one not after now (type 0's as a fallback).
   virtual void deriveNames(const TZInfoHeader& header, std::string& standardName, std::string& daylightName) const = 0;
   // Points the arrays into the block at data, sized by the header; returns the block's end.
   virtual const unsigned char* attach(const TZInfoHeader& header, const unsigned char* data) = 0;
};

// Width 8: 64-bit transition times (TZif version 2 and 3); width 4: version 1.
template <unsigned Width>
class TZInfoBodyImpl;

// A daylight-saving rule of the POSIX footer, in the wall-clock time of the offset it ends.
struct ZoneRule {
   // 'M': the week-th weekday (0 Sunday; week 5 the last) of month. 'J': day 1 to 365, never
   // counting February 29. 'D': day 0 to 365, counting it.
   char kind = 0;
   int32_t month = 0;
   int32_t week = 0;
   int32_t day = 0;
   // Seconds after midnight; may be negative or pass a day.
   int32_t time = 7200;

   // The rule's moment in the year, in seconds since 1970-01-01 of the clock it is written in.
   int64_t getMoment(int64_t year) const;
};

class ZoneInfo {
   public:
   ZoneInfo() = default;
   ZoneInfo(const ZoneInfo&) = delete;
   ZoneInfo& operator=(const ZoneInfo&) = delete;
   ~ZoneInfo();

   // The zone of the name, compared with ASCII letters folded to lower case; null when there
   // is none. The name needs no terminator.
   static const ZoneInfo* lookup(const char* name, uint32_t length);
   // The zone of a table index; null for an index past the table. Built on first use and kept
   // until the process exits, so the pointer stays valid and identifies the zone.
   static const ZoneInfo* getByIndex(uint32_t index);
   // The zone "UTC", resolved before main.
   static const ZoneInfo* getUTC();

   // The name as spelled in the table.
   const std::string& getName() const { return name; }
   const std::string& getStandardName() const { return standardName; }
   const std::string& getDaylightName() const { return daylightName; }
   const TZInfoHeader& getHeader() const { return header; }
   const TZInfoBody& getBody() const { return *body; }

   // Seconds east of UTC in effect at an instant, given in seconds since 1970-01-01 UTC. After
   // the last transition the footer's rule decides, when the data has one.
   int32_t getUtcOffset(int64_t unixSeconds) const;
   // Seconds east of UTC that read a wall-clock time of the zone (seconds since 1970-01-01 on
   // that clock). A time that a jump forward skips is read in the offset before the jump; one
   // that a jump back repeats is read as the later instant.
   int32_t getLocalOffset(int64_t localSeconds) const;
   // Every instant has the same offset (UTC, Etc/GMT+5), so a time of day needs no date to read it in the zone.
   bool hasFixedOffset() const;
   // The abbreviation of the local time in effect at an instant ("CET", "CEST", "UTC"), as getUtcOffset finds it.
   std::string getAbbreviation(int64_t unixSeconds) const;
   // Engine timestamps between UTC and the zone's wall clock; 22003 when the result leaves the
   // timestamp range.
   uint64_t utcToLocal(uint64_t timestamp) const;
   uint64_t localToUtc(uint64_t timestamp) const;

   // The zone of the machine's local time zone; UTC when the table does not hold its name.
   static const ZoneInfo* getLocalTimeZone();

   private:
   // Builds the zone of the entry into its slot; the slot stays empty when the data is not
   // usable TZif data. Runs with the table's mutex held.
   static void createByIndex(uint32_t index);
   // Destroys every zone and the table; registered to run at exit.
   static void releaseAll();
   static void initializeStatics();
   friend struct ZoneInfoStatics;

   // Reads the data; false when it is not TZif data of a known version or is inconsistent.
   bool load(const unsigned char* data, uint64_t length);
   // Reads the offsets and rules of a footer line; false (and no rule) when it does not parse.
   bool readFooterRule(const char* p, const char* end);
   // The rule's offset at an instant and at a wall-clock time, in seconds east of UTC.
   int32_t getRuleOffset(int64_t unixSeconds) const;
   int32_t getRuleLocalOffset(int64_t localSeconds) const;

   std::string name;
   std::string standardName;
   std::string daylightName;
   TZInfoHeader header;
   std::unique_ptr<TZInfoBody> body;
   ZoneRule startRule;
   ZoneRule endRule;
   // Seconds west of UTC, as the footer writes them (EST5EDT: 18000 and 14400).
   int32_t standardOffset = 0;
   int32_t daylightOffset = 0;
   // The data carried a footer that parsed; ruleHasDaylight when it names daylight time.
   bool hasRule = false;
   bool ruleHasDaylight = false;
};

}
