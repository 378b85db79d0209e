// SPDX-License-Identifier: Apache-2.0
// Chip names of the adapters by PCI device ID and revision ID, shown wherever a message names an
// adapter. Every name is padded with blanks to CHIP_NAME_WIDTH characters; a revision above the
// row's highest named one is shown as "<family>(Rev <revision in decimal>)", without padding.
#pragma once

#include "types.h"

#define CHIP_NAME_WIDTH 14
// Most revisions any row names (Elmwood_1, Elmwood_2, Larch_1, Larch_2: revisions 0..6).
#define MAX_CHIP_REVISIONS 7

// Highest revision ID with a name, per device.
#define MAX_REVID_ALDER 3
#define MAX_REVID_BIRCH 3
#define MAX_REVID_CEDAR_1 5
#define MAX_REVID_CEDAR_2 5
#define MAX_REVID_CEDAR_3 5
#define MAX_REVID_DOGWOOD_1 2
#define MAX_REVID_DOGWOOD_2 2
#define MAX_REVID_ELMWOOD_1 6
#define MAX_REVID_ELMWOOD_2 6
#define MAX_REVID_ELMWOOD_3 3
#define MAX_REVID_ELMWOOD_4 3
#define MAX_REVID_ELMWOOD_5 3
#define MAX_REVID_ELMWOOD_6 3
#define MAX_REVID_LARCH_1 6
#define MAX_REVID_LARCH_2 6
#define MAX_REVID_LARCH_3 3

typedef struct {
  U16 deviceID;
  U8 maxRevID;         // highest revision ID with a name
  const CHAR* family;  // fallback text: family "(Rev %d)"
  const CHAR* names[MAX_CHIP_REVISIONS];
} CHIP_NAME_ROW;

// One row per known device ID. Any other device ID has the empty name.
// clang-format off
inline constexpr CHIP_NAME_ROW chipNameTable[] = {
    {0x0070, MAX_REVID_ALDER, "Alder", {"Alder(A0)     ", "Alder(B0)     ", "Alder(B1)     ", "Alder(B2)     "}},
    {0x0072, MAX_REVID_BIRCH, "Birch", {"Birch(A0)     ", "Birch(B0)     ", "Birch(B1)     ", "Birch(B2)     "}},
    {0x0074, MAX_REVID_CEDAR_1, "Cedar_1", {"Cedar_1(A0)   ", "Cedar_1(B0)   ", "Cedar_1(B1)   ", "Cedar_1(B2)   ", "Cedar_1(B3)   ", "Cedar_1(B4)   "}},
    {0x0076, MAX_REVID_CEDAR_2, "Cedar_2", {"Cedar_2(A0)   ", "Cedar_2(B0)   ", "Cedar_2(B1)   ", "Cedar_2(B2)   ", "Cedar_2(B3)   ", "Cedar_2(B4)   "}},
    {0x0077, MAX_REVID_CEDAR_3, "Cedar_3", {"Cedar_3(A0)   ", "Cedar_3(B0)   ", "Cedar_3(B1)   ", "Cedar_3(B2)   ", "Cedar_3(B3)   ", "Cedar_3(B4)   "}},
    {0x0064, MAX_REVID_DOGWOOD_1, "Dogwood_1", {"Dogwood_1(A0) ", "Dogwood_1(B0) ", "Dogwood_1(B1) "}},
    {0x0065, MAX_REVID_DOGWOOD_2, "Dogwood_2", {"Dogwood_2(A0) ", "Dogwood_2(B0) ", "Dogwood_2(B1) "}},
    {0x0080, MAX_REVID_ELMWOOD_1, "Elmwood_1", {"Elmwood_1(A0) ", "Elmwood_1(B0) ", "Elmwood_1(C0) ", "Elmwood_1(C1) ", "Elmwood_1(D0) ", "Elmwood_1(D1) ", "Elmwood_1(E0) "}},
    {0x0081, MAX_REVID_ELMWOOD_2, "Elmwood_2", {"Elmwood_2(A0) ", "Elmwood_2(B0) ", "Elmwood_2(C0) ", "Elmwood_2(C1) ", "Elmwood_2(D0) ", "Elmwood_2(D1) ", "Elmwood_2(E0) "}},
    {0x0082, MAX_REVID_ELMWOOD_3, "Elmwood_3", {"Elmwood_3(A0) ", "Elmwood_3(B0) ", "Elmwood_3(B1) ", "Elmwood_3(B2) "}},
    {0x0083, MAX_REVID_ELMWOOD_4, "Elmwood_4", {"Elmwood_4(A0) ", "Elmwood_4(B0) ", "Elmwood_4(B1) ", "Elmwood_4(B2) "}},
    {0x0084, MAX_REVID_ELMWOOD_5, "Elmwood_5", {"Elmwood_5(A0) ", "Elmwood_5(B0) ", "Elmwood_5(B1) ", "Elmwood_5(B2) "}},
    {0x0085, MAX_REVID_ELMWOOD_6, "Elmwood_6", {"Elmwood_6(A0) ", "Elmwood_6(B0) ", "Elmwood_6(B1) ", "Elmwood_6(B2) "}},
    {0x0086, MAX_REVID_LARCH_1, "Larch_1", {"Larch_1(A0)   ", "Larch_1(B0)   ", "Larch_1(C0)   ", "Larch_1(C1)   ", "Larch_1(D0)   ", "Larch_1(D1)   ", "Larch_1(E0)   "}},
    {0x0087, MAX_REVID_LARCH_2, "Larch_2", {"Larch_2(A0)   ", "Larch_2(B0)   ", "Larch_2(C0)   ", "Larch_2(C1)   ", "Larch_2(D0)   ", "Larch_2(D1)   ", "Larch_2(E0)   "}},
    {0x006E, MAX_REVID_LARCH_3, "Larch_3", {"Larch_3(A0)   ", "Larch_3(B0)   ", "Larch_3(B1)   ", "Larch_3(B2)   "}},
};
// clang-format on
