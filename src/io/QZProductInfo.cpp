#include "io/QZProductInfo.h"

#ifndef PXV_PRODUCT_NAME
#define PXV_PRODUCT_NAME "Pixorvane"
#endif
#ifndef PXV_COMPANY_NAME
#define PXV_COMPANY_NAME ""
#endif
#ifndef PXV_WEB_ADDRESS
#define PXV_WEB_ADDRESS ""
#endif
#ifndef PXV_MAIL_ADDRESS
#define PXV_MAIL_ADDRESS ""
#endif

const QZProductInfo& QZGetProductInfo() {
  static const QZProductInfo info = {PXV_PRODUCT_NAME, PXV_COMPANY_NAME, PXV_WEB_ADDRESS,
                                     PXV_MAIL_ADDRESS};
  return info;
}
