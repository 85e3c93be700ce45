#include "report/catalog.h"

#include <cstring>

void Translate(char kind, const char* context, const char* src, char* dst) {
  (void)kind;
  (void)context;
  // No catalogue is loaded yet: every text stands as it is.
  if (dst != src) {
    strncpy(dst, src, kMessageSize - 1);
    dst[kMessageSize - 1] = 0;
  }
}
