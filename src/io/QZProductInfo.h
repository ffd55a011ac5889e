// The product texts that encoders write into files (text chunks, tags,
// comments) and that messages name: build settings of the library.
#ifndef PXV_IO_QZPRODUCTINFO_H
#define PXV_IO_QZPRODUCTINFO_H

struct QZProductInfo {
  const char* productName;
  const char* companyName;
  const char* webAddress;
  const char* mailAddress;
};

// Never null; the texts live as long as the program.
const QZProductInfo& QZGetProductInfo();

#endif
