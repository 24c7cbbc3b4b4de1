#include "display/geometry.h"

int16_t maxX = 1023;
int16_t maxY = 767;
int16_t binCount = 697;
GrColor colours[256] = {};
