// The recipe of the sample image tarvex6-sample writes: the default 512 KB
// image with the setup structure of a plausible board (seven pages, the
// main-menu list, groups up to four levels deep, numeric, show-only and
// disabled items, value lists of two to eight names, a multi-language page).
// Everything in it is synthetic.
#pragma once

#include "image_builder.h"

ImageSpec sampleImageSpec();
