// The JSON form of external-format options, as plans carry them: {"format": name, "formatOptions": {...}}.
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

// The format's own options are keyed by their field names; reading takes the alternative the format uses.
template <>
struct ValueIO<ExternalFormatOptions> {
   static void input(IO& io, ExternalFormatOptions& value);
   static void output(IO& io, const ExternalFormatOptions& value);
};

}
