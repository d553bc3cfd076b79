// Wraps a column's stored stream in the decoder its "encoding" property names.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <string>

class EncodingFactory {
   public:
   // "none" gives the stream itself; "rle", "for", "delta", "dict" and "affine" their streams.
   static std::shared_ptr<DataStream> CreateEncodingStream(std::shared_ptr<DataStream> stored, const std::u16string& encoding);
};
