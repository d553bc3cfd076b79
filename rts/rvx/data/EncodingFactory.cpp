#include "rts/rvx/data/EncodingFactory.hpp"

#include "rts/rvx/data/AffineDataStream.hpp"
#include "rts/rvx/data/DeltaDataStream.hpp"
#include "rts/rvx/data/DictionaryDataStream.hpp"
#include "rts/rvx/data/FORDataStream.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/RunLengthDataStream.hpp"

std::shared_ptr<DataStream> EncodingFactory::CreateEncodingStream(std::shared_ptr<DataStream> stored,
   const std::u16string& encoding) {
   if (encoding == u"none") return stored;
   if (encoding == u"rle") return std::make_shared<RunLengthDataStream>(std::move(stored));
   if (encoding == u"for") return std::make_shared<FORDataStream>(std::move(stored));
   if (encoding == u"delta") return std::make_shared<DeltaDataStream>(std::move(stored));
   if (encoding == u"dict") return std::make_shared<DictionaryDataStream>(std::move(stored));
   if (encoding == u"affine") return std::make_shared<AffineDataStream>(std::move(stored));
   throw norda::rvx::RVX_InvalidArgument(40138, "EncodingFactory::CreateEncodingStream: Unknown encoding");
}
