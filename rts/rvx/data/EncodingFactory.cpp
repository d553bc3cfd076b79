/*
 * Maps encoding names to decoding streams and back. CreateEncodingStream puts the named decoder
 * around a stored stream, while GetEncodingName recovers the name by walking a chain of wrappers
 * with FindEncodedStream. Both directions must know the same encodings, so a new one needs a
 * branch in CreateEncodingStream and one in encodingOf.
 */
#include "rts/rvx/data/EncodingFactory.hpp"

#include "rts/rvx/data/AffineDataStream.hpp"
#include "rts/rvx/data/DeltaDataStream.hpp"
#include "rts/rvx/data/DictionaryDataStream.hpp"
#include "rts/rvx/data/FORDataStream.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/RunLengthDataStream.hpp"

std::shared_ptr<DataStream> EncodingFactory::CreateEncodingStream(std::shared_ptr<DataStream> stored,
   const std::u16string& encoding) {
   // Names match exactly, letter case included; an unknown or empty name ends in the exception.
   if (encoding == u"none") return stored;
   if (encoding == u"rle") return std::make_shared<RunLengthDataStream>(std::move(stored));
   if (encoding == u"for") return std::make_shared<FORDataStream>(std::move(stored));
   if (encoding == u"delta") return std::make_shared<DeltaDataStream>(std::move(stored));
   if (encoding == u"dict") return std::make_shared<DictionaryDataStream>(std::move(stored));
   if (encoding == u"affine") return std::make_shared<AffineDataStream>(std::move(stored));
   throw norda::rvx::RVX_InvalidArgument(40138, "EncodingFactory::CreateEncodingStream: Unknown encoding");
}

namespace {

const char16_t* encodingOf(DataStream* stream) {
   if (dynamic_cast<RunLengthDataStream*>(stream)) return u"rle";
   if (dynamic_cast<FORDataStream*>(stream)) return u"for";
   if (dynamic_cast<DeltaDataStream*>(stream)) return u"delta";
   if (dynamic_cast<DictionaryDataStream*>(stream)) return u"dict";
   if (dynamic_cast<AffineDataStream*>(stream)) return u"affine";
   return nullptr;
}

}

// The result is a plain pointer that owns nothing, so the caller must keep the chain alive while
// using it. A null stream gives null.
DataStream* FindEncodedStream(const std::shared_ptr<DataStream>& stream) {
   for (std::shared_ptr<DataStream> link = stream; link;) {
      // Tested before unwrapping, so the outermost encoded stream wins.
      if (encodingOf(link.get())) return link.get();
      auto wrapper = std::dynamic_pointer_cast<DelegatedDataStream>(link);
      link = wrapper ? wrapper->GetStream() : nullptr;
   }
   return nullptr;
}

std::u16string GetEncodingName(const std::shared_ptr<DataStream>& stream) {
   DataStream* encoded = FindEncodedStream(stream);
   // encodingOf cannot give null here, because FindEncodedStream returns only streams it has a
   // name for.
   return encoded ? encodingOf(encoded) : u"none";
}
