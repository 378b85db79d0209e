// The two dispatch tables: the basic one in force from the start, and the advanced one that "-o"
// switches to for the rest of the run. A null operation is one not built into this tool yet; the
// command manager treats it like a missing row ("Operation not found").
//
// A new option touches these places, in this order:
//   1. manager/inc/opcodes.h     its OP_CODE_ value, whose top byte is its order class;
//   2. intrfc/comline.cpp        its row of OpCodeStrMap (name, parameter kind) and the row count
//                                OP_CODE_STR_MAP_ROWS in intrfc/inc/comline.h;
//   3. the file of its operation (manager/ or primitiv/), and its declaration in
//      manager/inc/operations.h under that file's group;
//   4. this file: its row in opMapping (basic options) and/or opAdvancedMapping, and the row
//      counts OP_MAPPING_ROWS / OP_ADVANCED_MAPPING_ROWS in manager/inc/resint.h (a
//      static_assert below checks them);
//   5. manager/help.cpp          its usage text in helpStrings (with its *_HELP index there and
//                                HELP_STRING_COUNT) and its row of displayNodes
//                                (DISPLAY_NODE_ROWS), both counts in manager/inc/resint.h;
//   6. manager/manager.cpp       AllowedWithoutAdapter, only if it runs on a host without adapters;
//   7. its tests (unit tests in tests/unit/<folder>/<file>_test.cpp of the operation's file,
//      transcripts under tests/transcripts/) and the option list of README.md;
//   8. dist/man/ferrox.8.in (its entry under the table that runs it, and its order class) and
//      dist/completion/ferrox (what it takes); the `docs` test fails until both have it.
#include <iterator>

#include "manager.h"
#include "opcodes.h"
#include "operations.h"
#include "resint.h"

// clang-format off
const OP_FUNCTION_MAP opMapping[] = {
    {OP_CODE_CHOOSE_ADAP_NUM,         ChooseAdapterByNum},
    {OP_CODE_ADVANCED_OPS,            SetAdvancedMode},
    {OP_CODE_CHOOSE_ADAP_PCI_INFO,    ChooseAdapterByPci},
    {OP_CODE_FW_FLASH,                FlashOpEnter},
    {OP_CODE_SET_SBR,                 SetSbr},
    {OP_CODE_FORCE_MODE,              SetForceMode},
    {OP_CODE_SILENT_OUTPUT,           SetSilentOutput},
    {OP_CODE_DEBUG_OUTPUT,            SetDebugOutput},
    {OP_CODE_FW_FLASH_ALL,            FlashFwAllAdapters},
    {OP_CODE_BIOS_FLASH,              FlashNormalBios},
    {OP_CODE_BIOS_FLASH_ALL,          FlashBiosAllAdapters},
    {OP_CODE_LIST_CONTROLLER,         ListAdapter},
    {OP_CODE_LIST_ALL_CNTRLS,         ListAllAdapters},
    {OP_CODE_LIST_FULL,               ListFullAdapters},
    {OP_CODE_DISPLAY_HELP,            DisplayHelp},
    {OP_CODE_LOGGING_BUILD,           SetLogging},
    {OP_CODE_FERROX_VER,              ListFerroxVer},
    {OP_CODE_UPLOAD_FW,               UploadFWToFile},
    {OP_CODE_UPLOAD_BIOS,             UploadBIOSToFile},
    {OP_CODE_NO_RESET,                NoResetMethod},
    {OP_CODE_JSON_REPORT,             SetJsonReport},
    {OP_CODE_DRY_RUN,                 SetDryRun},
    {OP_CODE_INVALID,                 nullptr},
};
static_assert(std::size(opMapping) == OP_MAPPING_ROWS, "basic dispatch table: row count");

// No row for OP_CODE_ADVANCED_OPS: once advanced, a further "-o" has nothing to do.
const OP_FUNCTION_MAP opAdvancedMapping[] = {
    {OP_CODE_CHOOSE_ADAP_NUM,         ChooseAdapterByNum},
    {OP_CODE_CHOOSE_ADAP_PCI_INFO,    ChooseAdapterByPci},
    {OP_CODE_CHECK_SSID,              CheckAdapterBySsid},
    {OP_CODE_SILENT_OUTPUT,           SetSilentOutput},
    {OP_CODE_DEBUG_OUTPUT,            SetDebugOutput},
    {OP_CODE_FW_FLASH_ALL,            FlashFwAllAdapters},
    {OP_CODE_BIOS_FLASH,              FlashNormalBios},
    {OP_CODE_BIOS_FLASH_ALL,          FlashBiosAllAdapters},
    {OP_CODE_LIST_CONTROLLER,         ListAdapter},
    {OP_CODE_LIST_ALL_CNTRLS,         ListAllAdapters},
    {OP_CODE_LIST_FULL,               ListFullAdapters},
    {OP_CODE_LIST_SAS_ADDR,           ListSasAddress},
    {OP_CODE_LOGGING_BUILD,           SetLogging},
    {OP_CODE_DISPLAY_HELP,            DisplayHelp},
    {OP_CODE_ERASE_FLASH,             EraseFlash},
    {OP_CODE_VPD_PROG,                ProgramVpd},
    {OP_CODE_SHOW_VPD,                ShowVpd},
    {OP_CODE_ETH_PROG,                ProgramETHPage},
    {OP_CODE_SHOW_ETH,                ShowEth},
    {OP_CODE_SAS_ADDR_PROG,           ProgramSasAddr},
    {OP_CODE_SCAN_FOR_CHAR,           ScanForSasAddrChar},
    {OP_CODE_SAS_ADDR_HI_PROG,        ProgramSasAddrHi},
    {OP_CODE_ASSEM_PROG,              ProgramAssembly},
    {OP_CODE_TRACER_PROG,             ProgramTracer},
    {OP_CODE_FW_FLASH,                FlashOpEnter},
    {OP_CODE_SET_SBR,                 SetSbr},
    {OP_CODE_FORCE_MODE,              SetForceMode},
    {OP_CODE_FW_FLASH_DOWNGRADE,      FlashFirmwareDown},
    {OP_CODE_FERROX_VER,              ListFerroxVer},
    {OP_CODE_UPLOAD_FW,               UploadFWToFile},
    {OP_CODE_UPLOAD_MPB,              UploadMPBToFile},
    {OP_CODE_UPLOAD_BIOS,             UploadBIOSToFile},
    {OP_CODE_UPLOAD_NVDATA,           UploadNvdataToFile},
    {OP_CODE_UPLOAD_FW_BACKUP,        UploadFWBackupToFile},
    {OP_CODE_UPLOAD_FLASH,            UploadFlashToFile},
    {OP_CODE_RESET,                   ResetAdapter},
    {OP_CODE_RESET_ALL,               ResetAllAdapters},
    {OP_CODE_TEST_FIRMWARE,           TestFirmware},
    {OP_CODE_TEST_BIOS,               TestBios},
    {OP_CODE_TEST_LINK_STATE,         TestLinkState},
    {OP_CODE_TEST_LINK_STATE_ALL,     TestLinkStateAll},
    {OP_CODE_TEST_PRODUCTID,          TestProductId},
    {OP_CODE_TEST_NVRAM,              TestNVRAM},
    {OP_CODE_DOWNLOAD_COMPLETE_FLASH, FlashOpDownloadComplete},
    {OP_CODE_SAS_ADDR_METHOD,         SasAddressProgramMethod},
    {OP_CODE_NO_RESET,                NoResetMethod},
    {OP_CODE_DEVICE_NAME_PROG,        SetDeviceName},
    {OP_CODE_JSON_REPORT,             SetJsonReport},
    {OP_CODE_DRY_RUN,                 SetDryRun},
    {OP_CODE_INVALID,                 nullptr},
};
static_assert(std::size(opAdvancedMapping) == OP_ADVANCED_MAPPING_ROWS,
              "advanced dispatch table: row count");
// clang-format on
