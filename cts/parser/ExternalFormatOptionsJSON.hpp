// The JSON form of external-format options, as plans and the catalog carry them:
// {"format": name, "formatOptions": {"formatOptionsType": alternative, the record's keys}}.
// The records alone (without the alternative's name) are the "options" of the format scans.
#pragma once

#include "cts/parser/ExternalFormatOptions.hpp"
#include "infra/util/JSONMapping.hpp"

namespace norda {

// "apachearrow", "csv", "json", "nordabinary", "parquet", "binary", "rcfile", "sequence", "rvx", "text".
const EnumMapper& enumMapperOf(ExternalFormat);
// "csv" and "text".
const EnumMapper& enumMapperOf(CSVFormat);

}

namespace norda::json {

// Reading takes the record of the alternative the object names, whatever the format; records
// are read into their reading defaults and refuse keys they do not know.
template <>
struct ValueIO<ExternalFormatOptions> {
   static void input(IO& io, ExternalFormatOptions& value);
   static void output(IO& io, const ExternalFormatOptions& value);
};

// One record as an object of its keys. "sanitize" is the text "true" or "false"; separator
// characters are one-character strings (NUL as ""); "fileOrder" and "scanOnce" may be absent
// (false). Reading starts from the reading defaults.
template <>
struct ValueIO<CSVOptions> {
   static void input(IO& io, CSVOptions& value);
   static void output(IO& io, const CSVOptions& value);
};
template <>
struct ValueIO<ApacheArrowOptions> {
   static void input(IO& io, ApacheArrowOptions& value);
   static void output(IO& io, const ApacheArrowOptions& value);
};
template <>
struct ValueIO<ParquetOptions> {
   static void input(IO& io, ParquetOptions& value);
   static void output(IO& io, const ParquetOptions& value);
};
template <>
struct ValueIO<BinaryOptions> {
   static void input(IO& io, BinaryOptions& value);
   static void output(IO& io, const BinaryOptions& value);
};
template <>
struct ValueIO<HiveOptions> {
   static void input(IO& io, HiveOptions& value);
   static void output(IO& io, const HiveOptions& value);
};
template <>
struct ValueIO<RVXOptions> {
   static void input(IO& io, RVXOptions& value);
   static void output(IO& io, const RVXOptions& value);
};

}
