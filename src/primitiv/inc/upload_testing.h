// The NVDATA step of "-unvdata" on its own, for the tests and the fuzz target: the extraction from
// an uploaded firmware image and the write, without the controller.
#pragma once

#include "types.h"

// Finds the NVDATA extended image in the fwImageSize bytes of fwImage and writes its ImageSize
// bytes, from its extended header on, to file. FALSE, with its line and nothing left in the file,
// when there is no NVDATA image, its ImageSize is smaller than its header or reaches past the
// image, or the write fails.
BOOLEAN WriteNvdataImage(const U8* fwImage, U32 fwImageSize, U32 file);
