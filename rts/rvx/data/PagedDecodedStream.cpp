#include "rts/rvx/data/PagedDecodedStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>

using norda::rvx::RVX_InvalidArgument;

PagedDecodedStream::PagedDecodedStream(std::shared_ptr<DataStream> stored, const char* name, const Errors& errors,
   const norda::rvx::EncodedHeader& header, uint64_t storedPageBytes, uint64_t firstDataOffset)
   : DelegatedDataStream(std::move(stored), name), header(header), valueWidth(header.valueWidth),
     bitWidth(header.bitWidth), valuesPerPage(header.valuesPerPage), storedPageBytes(storedPageBytes), errors(errors),
     size(header.decodedSize) {
   uint32_t w = valueWidth;
   if (w != 1 && w != 2 && w != 4 && w != 8) throw RVX_InvalidArgument(errors.decoderCode, errors.decoderMessage);
   if (bitWidth < 1 || bitWidth > 24) throw RVX_InvalidArgument(errors.bitsCode, errors.bitsMessage);
   if (valuesPerPage == 0 || valuesPerPage % 32 != 0 || valuesPerPage >= 65536 || size % w != 0 ||
      header.dataOffset < firstDataOffset)
      throw RVX_InvalidArgument(errors.headerCode, errors.headerMessage);
   uint64_t values = size / w;
   uint64_t pages = (values + valuesPerPage - 1) / valuesPerPage;
   uint64_t storedSize = inner->GetSize();
   if (header.dataOffset > storedSize || (pages && (storedSize - header.dataOffset) / pages < storedPageBytes))
      throw RVX_InvalidArgument(errors.headerCode, errors.headerMessage);
   pageLimit = static_cast<uint64_t>(w) * valuesPerPage;
   fields.resize(valuesPerPage);
   storedPage.resize(storedPageBytes);
}

const uint8_t* PagedDecodedStream::GetInputUnchecked(uint64_t offset) const {
   static const uint8_t placeholder = 0;
   uint64_t index = position - windowStart + offset;
   return index < window.size() ? window.data() + index : &placeholder;
}

uint64_t PagedDecodedStream::Seek(uint64_t offset, uint64_t length, bool releasePrevious) {
   if (offset > size) throw RVX_InvalidArgument(errors.seekCode, errors.seekMessage);
   uint64_t end = offset + std::min(length, size - offset);
   if (windowStart <= offset && end <= windowStart + windowLength) {
      position = offset;
      return GetResidentLength();
   }
   uint64_t pageBytes = pageLimit;
   uint64_t firstPage = offset / pageBytes;
   uint64_t lastPage = end > offset ? (end - 1) / pageBytes : firstPage;
   uint64_t start = firstPage * pageBytes;
   uint64_t stop = std::min(size, (lastPage + 1) * pageBytes);
   if (offset == size) start = stop = size;
   window.resize((lastPage - firstPage + 1) * pageBytes);
   uint64_t totalValues = size / valueWidth;
   for (uint64_t page = firstPage; start < stop && page <= lastPage; ++page) {
      uint64_t firstValue = page * valuesPerPage;
      uint64_t values = std::min<uint64_t>(valuesPerPage, totalValues - firstValue);
      decodePage(page, values, window.data() + (page - firstPage) * pageBytes);
   }
   if (releasePrevious) inner->Release();
   windowStart = start;
   windowLength = stop - start;
   position = offset;
   return GetResidentLength();
}

uint64_t PagedDecodedStream::Release() {
   uint64_t released = window.capacity();
   std::vector<uint8_t>().swap(window);
   windowStart = size;
   windowLength = 0;
   position = size;
   return released;
}

const uint8_t* PagedDecodedStream::readStoredPage(uint64_t page) {
   inner->ReadAt(header.dataOffset + page * storedPageBytes, storedPageBytes, storedPage.data());
   return storedPage.data();
}
