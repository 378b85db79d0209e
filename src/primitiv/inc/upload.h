// SPDX-License-Identifier: Apache-2.0
// The steps of the upload operations (their dispatched entries are in operations.h): one flash
// region, byte for byte, into the current command's first file; and the NVDATA image out of an
// uploaded firmware image into a file (also run on its own by the tests and the fuzz target).
#pragma once

#include "types.h"

// Uploads the region of imageType (a size query, then pieces of at most 64 KiB) and writes all of
// it to the command's first file. FALSE, with the file left empty, when the upload fails, the
// region is erased (size 0) or the write fails. Prints only the upload's own error line.
BOOLEAN UploadImageToFile(U32 pciHandle, U8 imageType, U16* status, U32* logInfo);

// Finds the NVDATA extended image in the fwImageSize bytes of fwImage and writes its ImageSize
// bytes, from its extended header on, to file. FALSE, with its line and nothing left in the file,
// when there is no NVDATA image, its ImageSize is smaller than its header or reaches past the
// image, or the write fails.
BOOLEAN WriteNvdataImage(const U8* fwImage, U32 fwImageSize, U32 file);
