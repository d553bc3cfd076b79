// The proxies of the date/time run-time functions (norda::DateTimeCalls and norda::DateTimeArithmetic) that
// generated code calls.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"

namespace norda::codegen::proxy {

struct DateTimeRuntime {
   using C = norda::DateTimeCalls;
   using A = norda::DateTimeArithmetic;
   using IO = norda::DateTimeIO;
   // The calendar fields of a day number, one per field: pure, so that equal calls fold.
   NORDA_RUNTIME_FUNCTION_PROXY(CextractCentury, &C::extractCentury, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractDecade, &C::extractDecade, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractMillennium, &C::extractMillennium, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractDow, &C::extractDow, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractIsoDow, &C::extractIsoDow, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractDoy, &C::extractDoy, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractIsoWeek, &C::extractIsoWeek, ir::FunctionFlags::Pure);
   NORDA_RUNTIME_FUNCTION_PROXY(CextractIsoYear, &C::extractIsoYear, ir::FunctionFlags::Pure);
   // Fixed for the transaction, and for the server's run.
   NORDA_RUNTIME_FUNCTION_PROXY(CtransactionTimestamp, &C::transactionTimestamp, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CstartupTimestamp, &C::startupTimestamp, ir::FunctionFlags::ReadOnly);
   // The transaction's zone: read, never pure.
   NORDA_RUNTIME_FUNCTION_PROXY(CzoneOffset, &C::zoneOffset, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CwallClock, &C::wallClock, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CutcToLocal, &C::utcToLocal, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClocalToUtc, &C::localToUtc, 0);
   // date_part and date_trunc by the unit's text, or by the unit matched at compile time.
   NORDA_RUNTIME_FUNCTION_PROXY(CdatePart, &C::datePart, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdateTrunc, &C::dateTrunc, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdatePartByUnit, &C::datePartByUnit, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CdateTruncByUnit, &C::dateTruncByUnit, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareInterval, &C::compareInterval, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CintervalLength, &C::intervalLength, ir::FunctionFlags::Pure);
   // Text in the three error modes: (string allocator, type, text).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDate, &C::inputDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDateMask, &C::inputDateMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDateKnownSafe, &C::inputDateKnownSafe, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInstant, &C::inputInstant, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInstantMask, &C::inputInstantMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInstantKnownSafe, &C::inputInstantKnownSafe, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInterval, &C::inputInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputIntervalMask, &C::inputIntervalMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputIntervalKnownSafe, &C::inputIntervalKnownSafe, ir::FunctionFlags::ReadOnly);
   // PostgreSQL's binary forms of a string: (string allocator, type, bytes); the engine's of bytes and their length.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryDate, &IO::inputPGBinaryDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryTime, &IO::inputPGBinaryTime, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryTimestamp, &IO::inputPGBinaryTimestamp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryInterval, &IO::inputPGBinaryInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryDateRaw, &IO::inputBinaryDateRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryTimeRaw, &IO::inputBinaryTimeRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryTimestampRaw, &IO::inputBinaryTimestampRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryIntervalRaw, &IO::inputBinaryIntervalRaw, 0);
   // Arithmetic, raising 22008 for results out of range.
   NORDA_RUNTIME_FUNCTION_PROXY(CaddDays, &A::addDays, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CaddInterval, &C::addInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubtractInterval, &C::subtractInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CaddIntervalInZone, &C::addIntervalInZone, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubtractIntervalInZone, &C::subtractIntervalInZone, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CaddIntervalToTime, &C::addIntervalToTime, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubtractIntervalFromTime, &C::subtractIntervalFromTime, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubtractTimestamps, &A::subtractTimestamps, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CsubtractTimes, &A::subtractTimes, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CaddIntervals, &A::addIntervals, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmultiplyInterval, &A::multiplyInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdivideInterval, &A::divideInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CnegateInterval, &A::negateInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CabsInterval, &A::absInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmultiplyIntervalByInteger, &A::multiplyIntervalByInteger, 0);
   // Fields and truncation of intervals.
   NORDA_RUNTIME_FUNCTION_PROXY(CextractIntervalEpoch, &C::extractIntervalEpoch, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdatePartInterval, &C::datePartInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdateTruncInterval, &C::dateTruncInterval, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdatePartTime, &C::datePartTime, 0);
   // make_date, make_time, make_timestamp and to_timestamp of an epoch, raising 22008 for fields out of range.
   NORDA_RUNTIME_FUNCTION_PROXY(CmakeDate, &C::makeDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmakeTime, &C::makeTime, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmakeTimestamp, &C::makeTimestamp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CepochToTimestamp, &C::epochToTimestamp, 0);
   // age (a, b, zoned) and the justify functions of intervals.
   NORDA_RUNTIME_FUNCTION_PROXY(Cage, &C::age, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CjustifyDays, &C::justifyDays, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CjustifyHours, &C::justifyHours, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CjustifyInterval, &C::justifyInterval, 0);
};

}
