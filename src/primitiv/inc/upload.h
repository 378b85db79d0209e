// The region upload shared by the upload operations (their dispatched entries are in
// operations.h): one flash region, byte for byte, into the current command's first file.
#pragma once

#include "types.h"

// Uploads the region of imageType (a size query, then pieces of at most 64 KiB) and writes all of
// it to the command's first file. FALSE, with the file left empty, when the upload fails, the
// region is erased (size 0) or the write fails. Prints only the upload's own error line.
BOOLEAN UploadImageToFile(U32 pciHandle, U8 imageType, U16* status, U32* logInfo);
