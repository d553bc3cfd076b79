/*
 * Serves decoded bytes from a stored stream cut into pages of equal stored length. The constructor
 * checks the header and derives the decoded page size that the rest relies on. Seek turns a byte
 * range into page numbers and has the derived class's decodePage fill the window page by page.
 * readStoredPage fetches the stored bytes through one buffer, so what it returns lasts only until
 * its next call.
 */
#include "rts/rvx/data/PagedDecodedStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>

using norda::rvx::RVX_InvalidArgument;

PagedDecodedStream::PagedDecodedStream(std::shared_ptr<DataStream> stored, const char* name, const Errors& errors,
   const norda::rvx::EncodedHeader& header, uint64_t storedPageBytes, uint64_t firstDataOffset)
   : DecodedWindowStream(std::move(stored), name), header(header), valueWidth(header.valueWidth),
     bitWidth(header.bitWidth), valuesPerPage(header.valuesPerPage), storedPageBytes(storedPageBytes), errors(errors) {
   size = header.decodedSize;
   uint32_t w = valueWidth;
   // Must come before the size check below, where a width of zero would divide by zero.
   if (w != 1 && w != 2 && w != 4 && w != 8) throw RVX_InvalidArgument(errors.decoderCode, errors.decoderMessage);
   if (bitWidth < 1 || bitWidth > 24) throw RVX_InvalidArgument(errors.bitsCode, errors.bitsMessage);
   if (valuesPerPage == 0 || valuesPerPage % 32 != 0 || valuesPerPage >= 65536 || size % w != 0 ||
      header.dataOffset < firstDataOffset)
      throw RVX_InvalidArgument(errors.headerCode, errors.headerMessage);
   uint64_t values = size / w;
   // Rounded up, so a partly filled last page counts: 1025 values at 1024 per page make 2 pages.
   uint64_t pages = (values + valuesPerPage - 1) / valuesPerPage;
   uint64_t storedSize = inner->GetSize();
   // Dividing the remaining bytes by the page count avoids a product that a corrupt header could
   // overflow. Without pages the division is skipped.
   if (header.dataOffset > storedSize || (pages && (storedSize - header.dataOffset) / pages < storedPageBytes))
      throw RVX_InvalidArgument(errors.headerCode, errors.headerMessage);
   pageBytes = static_cast<uint64_t>(w) * valuesPerPage;
   SetPageLimit(pageBytes);
   fields.resize(valuesPerPage);
   storedPage.resize(storedPageBytes);
}

uint64_t PagedDecodedStream::Seek(uint64_t offset, uint64_t length, bool) {
   if (seekWithinWindow(offset, length, errors.seekCode, errors.seekMessage)) return GetResidentLength();
   uint64_t end = wantedEnd(offset, length);
   uint64_t firstPage = offset / pageBytes;
   uint64_t lastPage = end > offset ? (end - 1) / pageBytes : firstPage;
   uint64_t start = std::min(size, firstPage * pageBytes);
   // Only real data is reported, though whole pages are reserved: with 4096-byte pages, a size of
   // 5000 and a wanted range of 4500 to 4600, the window starts at 4096 and reports 904 bytes.
   uint64_t stop = std::min(size, (lastPage + 1) * pageBytes);
   uint8_t* window = prepareWindow(start, (lastPage - firstPage + 1) * pageBytes);
   uint64_t totalValues = size / valueWidth;
   for (uint64_t page = firstPage; start < stop && page <= lastPage; ++page) {
      uint64_t firstValue = page * valuesPerPage;
      decodePage(page, std::min<uint64_t>(valuesPerPage, totalValues - firstValue), window + (page - firstPage) * pageBytes);
   }
   finishWindow(offset, stop - start);
   return GetResidentLength();
}

const uint8_t* PagedDecodedStream::readStoredPage(uint64_t page) {
   inner->ReadAt(header.dataOffset + page * storedPageBytes, storedPageBytes, storedPage.data());
   return storedPage.data();
}
