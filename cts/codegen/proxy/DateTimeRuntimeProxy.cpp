// The start-up binding of the date/time run time's proxies.
#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = DateTimeRuntime;

// One list serves the proxies of three run-time classes, DateTimeCalls, DateTimeArithmetic and
// DateTimeIO, since the header gathers them in one struct. It holds every proxy declared there but
// not in the same order: CtransactionTimestamp and CstartupTimestamp, for example, come after
// CnegateInterval here and before CzoneOffset there, so compare the two by name when changing
// either. The Pure and ReadOnly flags are given at the declaration and are not repeated here. C++
// fixes no order between the dynamic initializers of different source files, so another file's
// static initializer must not count on this one having run.
const RuntimeFunctionUnitBinding startupBinding{
   &P::CextractCentury::binding, &P::CextractDecade::binding, &P::CextractMillennium::binding,
   &P::CextractDow::binding, &P::CextractIsoDow::binding, &P::CextractDoy::binding,
   &P::CextractIsoWeek::binding, &P::CextractIsoYear::binding, &P::CzoneOffset::binding, &P::CwallClock::binding,
   &P::CutcToLocal::binding,           &P::ClocalToUtc::binding,           &P::CdatePart::binding,
   &P::CdateTrunc::binding,            &P::CdatePartByUnit::binding,       &P::CdateTruncByUnit::binding,            &P::CcompareInterval::binding, &P::CintervalLength::binding,
   &P::CinputDate::binding,            &P::CinputDateMask::binding,        &P::CinputDateKnownSafe::binding,
   &P::CinputInstant::binding,         &P::CinputInstantMask::binding,     &P::CinputInstantKnownSafe::binding,
   &P::CinputInterval::binding,        &P::CinputIntervalMask::binding,    &P::CinputIntervalKnownSafe::binding,
   &P::CinputPGBinaryDate::binding, &P::CinputPGBinaryTime::binding, &P::CinputPGBinaryTimestamp::binding, &P::CinputPGBinaryInterval::binding,
   &P::CinputBinaryDateRaw::binding, &P::CinputBinaryTimeRaw::binding, &P::CinputBinaryTimestampRaw::binding, &P::CinputBinaryIntervalRaw::binding,
   &P::CaddDays::binding,              &P::CaddInterval::binding,          &P::CsubtractInterval::binding,
   &P::CaddIntervalInZone::binding,    &P::CsubtractIntervalInZone::binding, &P::CaddIntervalToTime::binding,
   &P::CsubtractIntervalFromTime::binding,    &P::CsubtractTimestamps::binding,   &P::CsubtractTimes::binding,
   &P::CaddIntervals::binding,         &P::CmultiplyInterval::binding,     &P::CdivideInterval::binding,
   &P::CnegateInterval::binding,       &P::CtransactionTimestamp::binding, &P::CstartupTimestamp::binding,
   &P::CabsInterval::binding, &P::CmultiplyIntervalByInteger::binding, &P::CextractIntervalEpoch::binding, &P::CdatePartInterval::binding,
   &P::CdateTruncInterval::binding, &P::CdatePartTime::binding, &P::CmakeDate::binding, &P::CmakeTime::binding, &P::CmakeTimestamp::binding,
   &P::CepochToTimestamp::binding, &P::Cage::binding, &P::CjustifyDays::binding, &P::CjustifyHours::binding,
   &P::CjustifyInterval::binding};

}

}
