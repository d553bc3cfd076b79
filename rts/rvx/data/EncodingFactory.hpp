// Wraps a column's stored stream in the decoder its "encoding" property names.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <string>

class EncodingFactory {
   public:
   // "none" gives the stream itself; "rle", "for", "delta", "dict" and "affine" their streams.
   static std::shared_ptr<DataStream> CreateEncodingStream(std::shared_ptr<DataStream> stored, const std::u16string& encoding);
};

// The first encoded stream of a chain of wrapping streams (the stream itself first), or null.
DataStream* FindEncodedStream(const std::shared_ptr<DataStream>& stream);
// "rle", "for", "delta", "dict" or "affine" for that stream; "none" when the chain has none.
std::u16string GetEncodingName(const std::shared_ptr<DataStream>& stream);
