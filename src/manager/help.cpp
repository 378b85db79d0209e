// Usage texts of the options and the help display that pages through them ("-h"), the usage text
// shown after a syntax error, the operator's line input, and the output-mode and logging options.
// The help table lists the rows in display order; the texts are indexed by the *_HELP constants.
#include "help.h"

#include <cstdio>
#include <iterator>

#include "manager.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "palprint.h"
#include "palreport.h"
#include "resint.h"

#define EMPTY_STRING ""

// Indexes into helpStrings; END_OF_HELP marks the closing row of displayNodes.
#define END_OF_HELP 0xFF
#define START_HELP 0
#define ADVANCED_HELP 1
#define LOG_HELP 2
#define FLASH_FW_HELP 3
#define CHOOSE_ADAP_HELP 4
#define CHOOSE_ADAP_PCI_HELP 5
#define CHECK_SSID_HELP 6
#define VERBOSE_HELP 7
#define SILENT_HELP 8
#define FLASH_FW_ALL_HELP 9
#define FLASH_BIOS_HELP 10
#define FLASH_BIOS_ALL_HELP 11
#define VPD_HELP 12
#define SHOW_VPD_HELP 13
#define PROGRAM_SAS_ADDR_HELP 14
#define SCAN_FOR_CHAR_HELP 15
#define PROG_SAS_ADDR_HI_HELP 16
#define PROGRAM_ASSEM_HELP 17
#define PROGRAM_TRACER_HELP 18
#define ERASE_HELP 19
#define LIST_ALL_HELP 20
#define LIST_CONTROLLER_HELP 21
#define LIST_SAS_ADDR_HELP 22
#define UPLOAD_FIRMWARE_HELP 23
#define UPLOAD_MPB_HELP 24
#define UPLOAD_BIOS_HELP 25
#define UPLOAD_NVDATA_HELP 26
#define UPLOAD_BACKUPFW_HELP 27
#define FERROX_VER_HELP 28
#define UPLOAD_FLASH_HELP 29
#define RESET_HELP 30
#define RESET_ALL_HELP 31
#define TEST_FIRMWARE_HELP 32
#define TEST_BIOS_HELP 33
#define TEST_LINK_STATE_HELP 34
#define TEST_LINK_STATE_ALL_HELP 35
#define TEST_PRODUCTID_HELP 36
#define TEST_NVRAM_HELP 37
#define DOWNLOAD_COMPLETE_FLASH_HELP 38
#define ETH_HELP 39
#define SHOW_ETH_HELP 40
#define NO_RESET_HELP 41
#define DEBUG_OUTPUT_HELP 42
#define SHOW_HELP 43
#define SAS_ADDR_METHOD_HELP 44
#define DEVICE_NAME_HELP 45
#define SET_SBR_HELP 46
#define JSON_REPORT_HELP 47
#define DRY_RUN_HELP 48
#define LIST_FULL_HELP 49

// clang-format off
const CHAR* const helpStrings[] = {
    /* START_HELP */ "\tHelp Display:\n",
    /* ADVANCED_HELP */ "\t-o:    Enables Advanced Mode\n\n",
    /* LOG_HELP */ "\t-l x:    Log all output to file\n\t         x = the name of the log file\n\n",
    /* FLASH_FW_HELP */ "\t-f x:    Flash firmware image\n\t         x = the firmware file to flash\n\n",
    /* CHOOSE_ADAP_HELP */ "\t-c x:    Choose adapter by index\n\t         x = index of the adapter to choose (in hexadecimal)\n\n",
    /* CHOOSE_ADAP_PCI_HELP */ "\t-cpci x:    Choose adapter by PCI Address\n\t            x = string indicating PCI Address\n\t            Must be in format segment:bus:dev:func (segment optional)\n\n",
    /* CHECK_SSID_HELP */ "\t-testssid x:    Verify adapter by SSVID and SSDID\n\t                x = string indicating SSVID and SSDID\n\t                Must be in format SSVID:SSDID\n\n",
    /* VERBOSE_HELP */ "\t-verbose:    Set output to verbose mode\n\n",
    /* SILENT_HELP */ "\t-s:    Set output to silent mode\n\n",
    /* FLASH_FW_ALL_HELP */ "\t-fwall x:    Flash firmware image to all adapters\n\t             x = the firmware file to flash\n\n",
    /* FLASH_BIOS_HELP */ "\t-b x:    Flash BIOS image\n\t         x = the BIOS image to flash\n\n",
    /* FLASH_BIOS_ALL_HELP */ "\t-biosall x:    Flash BIOS image to all adapters\n\t               x = the bios image to flash\n\n",
    /* VPD_HELP */ "\t-vpd x:    Program the selected controller with VPD\n\t           x = VPD file to parse\n\n",
    /* SHOW_VPD_HELP */ "\t-showvpd:    Displays contents of the Vital Product Data for the\n\t             selected SAS controller\n\n",
    /* PROGRAM_SAS_ADDR_HELP */ "\t-sasadd x:    Program the selected controller with a SAS Address\n\t              x = SAS Address to program\n\n",
    /* SCAN_FOR_CHAR_HELP */ "\t-scanchar x:    Define character to denote start of a valid SAS Address\n\t                x = the final character preceeding the SAS Address\n\n",
    /* PROG_SAS_ADDR_HI_HELP */ "\t-sasaddhi x:    Program selected controller with partial SAS Address\n\t                x = First 7 bytes of the SAS Address to program\n\t                User will be prompted for remaining SAS Address\n\n",
    /* PROGRAM_ASSEM_HELP */ "\t-assem x:    Program the selected controller with an assembly value\n\t             x = Assembly value\n\n",
    /* PROGRAM_TRACER_HELP */ "\t-tracer x:    Program the selected controller with a board tracer\n\t              x = Tracer value\n\n",
    /* ERASE_HELP */ "\t-e x:    Erase selected controller's flash region\n\t         x = Segment(s) of flash to erase\n\t         1 . . . Erase NVSRAM\n\t         2 . . . Erase Backup Firmware\n\t         3 . . . Erase Persistent Pages including Manufacturing Pages\n\t         4 . . . Manufacturing Parameter Block\n\t         5 . . . Boot Services\n\t         6 . . . Clean Flash (erase all except Manufacturing Parameter Block)\n\t         7 . . . Erase Complete Flash\n\t         8 . . . Erase Altan Firmware\n\n",
    /* LIST_ALL_HELP */ "\t-listall:    List information on all Vantix SAS Controllers found\n\n",
    /* LIST_CONTROLLER_HELP */ "\t-list:    List detailed information about the selected SAS controller\n\n",
    /* LIST_SAS_ADDR_HELP */ "\t-listsasadd:    List the SAS address for the selected SAS controller\n\n",
    /* UPLOAD_FIRMWARE_HELP */ "\t-ufirmware x:    Upload the current firmware to file x\n\n",
    /* UPLOAD_MPB_HELP */ "\t-umpb x:    Upload the current Mfg Parameter Block to file x\n\n",
    /* UPLOAD_BIOS_HELP */ "\t-ubios x:    Upload the bios area to file x\n\n",
    /* UPLOAD_NVDATA_HELP */ "\t-unvdata x:    Upload the current nvdata to file x\n\n",
    /* UPLOAD_BACKUPFW_HELP */ "\t-ufwbackup x:    Upload the backup fw area to file x\n\n",
    /* FERROX_VER_HELP */ "\t-ver:    Display the version information for Ferrox\n\n",
    /* UPLOAD_FLASH_HELP */ "\t-uflash x:    Upload the entire flash contents to file x\n\n",
    /* RESET_HELP */ "\t-reset:    Reset selected adapter\n\n",
    /* RESET_ALL_HELP */ "\t-resetall:    Reset all adapters\n\n",
    /* TEST_FIRMWARE_HELP */ "\t-testfw x:    Test firmware version\n\t              x = Firmware version to test in xx.xx.xx.xx format\n\n",
    /* TEST_BIOS_HELP */ "\t-testbios x:    Test bios version\n\t                x = BIOS version to test in xx.xx.xx.xx format\n\n",
    /* TEST_LINK_STATE_HELP */ "\t-testls x y:    Test link status of a specific PHY\n\t                x = PHY number to test\n\t                y = Link status value\n\t                Valid Link status values are:\n\t                0  -  Link Down\n\t                1  -  1.5 Gbps\n\t                2  -  3.0 Gbps\n\t                3  -  6.0 Gbps\n\n",
    /* TEST_LINK_STATE_ALL_HELP */ "\t-testlsall:    List link state on all PHY's on selected controller\n\n",
    /* TEST_PRODUCTID_HELP */ "\t-testprodid x:    Test selected controller's product id against input\n\t                  x = Product Id to test in 0x0000 format\n\n",
    /* TEST_NVRAM_HELP */ "\t-testnvram size:    Test selected controller's NVRAM for given size\n\t                    size = NVRAM size to test\n\n",
    /* DOWNLOAD_COMPLETE_FLASH_HELP */ "\t-dflash x y:    Download complete flash on selected controller\n\t                    x = Complete flash image file to be flashed\n\t                    y = Valid firmware file to be used to flash\n\n",
    /* ETH_HELP */ "\t-eth x:    Program the selected controller's Ethernet page \n\t           x = Ethernet file to parse\n\n",
    /* SHOW_ETH_HELP */ "\t-showeth:    Displays contents of the Ethernet Page Data for the\n\t             selected SAS controller\n\n",
    /* NO_RESET_HELP */ "\t-noreset:    Skip reset of the selected adapter\n\n",
    /* DEBUG_OUTPUT_HELP */ "\t-debug:    Enable debug prints in the tool\n\n",
    /* SHOW_HELP */ "\t-h / -help / -?:   Display the help\n\n",
    /* SAS_ADDR_METHOD_HELP */ "\t-method:   Set SAS Address Programming Method.\n\t           Supported Values are 'port'.Used in Conjunction with \n\t           sasadd/sasaddhi commands \n\n",
    /* DEVICE_NAME_HELP */ "\t-devicename:   Set the flag to program Device Name\n\t               This flag will be used in conjuction with\n\t               sasadd/sasaddhi command\n\n",
    /* SET_SBR_HELP */ "\t-sbr:   If mismatch found between Current and NVDATA MFG Page 2,\n\t        then update Persistent MFG Page 2, which will also\n\t        update SBR.\n\n",
    /* JSON_REPORT_HELP */ "\t-json:    Write a JSON report of the run in place of the console output\n\n",
    /* DRY_RUN_HELP */ "\t-dryrun:    Check everything, but stop before the first change to an adapter\n\n",
    /* LIST_FULL_HELP */ "\t-listfull:    List all Vantix SAS Controllers, with every adapter's\n\t              details in the JSON report\n\n",
};
static_assert(std::size(helpStrings) == HELP_STRING_COUNT, "help texts: count");

// Display order. numLines is what the paging counts for the row, which is not always the
// text's real line count.
const HELP_DISPLAY_NODE displayNodes[] = {
    {OP_CODE_DISPLAY_HELP, SHOW_HELP, 1, FALSE},
    {OP_CODE_ADVANCED_OPS, ADVANCED_HELP, 2, FALSE},
    {OP_CODE_CHOOSE_ADAP_NUM, CHOOSE_ADAP_HELP, 3, FALSE},
    {OP_CODE_CHOOSE_ADAP_PCI_INFO, CHOOSE_ADAP_PCI_HELP, 4, FALSE},
    {OP_CODE_SILENT_OUTPUT, SILENT_HELP, 2, FALSE},
    {OP_CODE_LOGGING_BUILD, LOG_HELP, 3, FALSE},
    {OP_CODE_FW_FLASH, FLASH_FW_HELP, 3, FALSE},
    {OP_CODE_SET_SBR, SET_SBR_HELP, 3, FALSE},
    {OP_CODE_FW_FLASH_ALL, FLASH_FW_ALL_HELP, 3, FALSE},
    {OP_CODE_BIOS_FLASH, FLASH_BIOS_HELP, 3, FALSE},
    {OP_CODE_BIOS_FLASH_ALL, FLASH_BIOS_ALL_HELP, 3, FALSE},
    {OP_CODE_LIST_ALL_CNTRLS, LIST_ALL_HELP, 2, FALSE},
    {OP_CODE_LIST_CONTROLLER, LIST_CONTROLLER_HELP, 2, FALSE},
    {OP_CODE_DEBUG_OUTPUT, DEBUG_OUTPUT_HELP, 1, FALSE},
    {OP_CODE_UPLOAD_FW, UPLOAD_FIRMWARE_HELP, 2, FALSE},
    {OP_CODE_UPLOAD_BIOS, UPLOAD_BIOS_HELP, 2, FALSE},
    {OP_CODE_FERROX_VER, FERROX_VER_HELP, 2, FALSE},
    {OP_CODE_UPLOAD_MPB, UPLOAD_MPB_HELP, 2, TRUE},
    {OP_CODE_LIST_SAS_ADDR, LIST_SAS_ADDR_HELP, 2, TRUE},
    {OP_CODE_CHECK_SSID, CHECK_SSID_HELP, 4, TRUE},
    {OP_CODE_ERASE_FLASH, ERASE_HELP, 11, TRUE},
    {OP_CODE_VPD_PROG, VPD_HELP, 3, TRUE},
    {OP_CODE_SHOW_VPD, SHOW_VPD_HELP, 3, TRUE},
    {OP_CODE_ETH_PROG, ETH_HELP, 3, TRUE},
    {OP_CODE_SHOW_ETH, SHOW_ETH_HELP, 3, TRUE},
    {OP_CODE_SAS_ADDR_PROG, PROGRAM_SAS_ADDR_HELP, 3, TRUE},
    {OP_CODE_DEVICE_NAME_PROG, DEVICE_NAME_HELP, 3, TRUE},
    {OP_CODE_SCAN_FOR_CHAR, SCAN_FOR_CHAR_HELP, 3, TRUE},
    {OP_CODE_SAS_ADDR_HI_PROG, PROG_SAS_ADDR_HI_HELP, 4, TRUE},
    {OP_CODE_ASSEM_PROG, PROGRAM_ASSEM_HELP, 3, TRUE},
    {OP_CODE_TRACER_PROG, PROGRAM_TRACER_HELP, 5, TRUE},
    {OP_CODE_UPLOAD_NVDATA, UPLOAD_NVDATA_HELP, 2, TRUE},
    {OP_CODE_UPLOAD_FW_BACKUP, UPLOAD_BACKUPFW_HELP, 2, TRUE},
    {OP_CODE_UPLOAD_FLASH, UPLOAD_FLASH_HELP, 2, TRUE},
    {OP_CODE_RESET, RESET_HELP, 2, TRUE},
    {OP_CODE_RESET_ALL, RESET_ALL_HELP, 2, TRUE},
    {OP_CODE_TEST_FIRMWARE, TEST_FIRMWARE_HELP, 3, TRUE},
    {OP_CODE_TEST_BIOS, TEST_BIOS_HELP, 3, TRUE},
    {OP_CODE_TEST_LINK_STATE, TEST_LINK_STATE_HELP, 9, TRUE},
    {OP_CODE_TEST_LINK_STATE_ALL, TEST_LINK_STATE_ALL_HELP, 2, TRUE},
    {OP_CODE_TEST_PRODUCTID, TEST_PRODUCTID_HELP, 3, TRUE},
    {OP_CODE_TEST_NVRAM, TEST_NVRAM_HELP, 3, TRUE},
    {OP_CODE_DOWNLOAD_COMPLETE_FLASH, DOWNLOAD_COMPLETE_FLASH_HELP, 3, TRUE},
    {OP_CODE_NO_RESET, NO_RESET_HELP, 1, TRUE},
    {OP_CODE_SAS_ADDR_METHOD, SAS_ADDR_METHOD_HELP, 3, TRUE},
    // Last, and shown in both modes: the pages before it keep their prompts.
    {OP_CODE_JSON_REPORT, JSON_REPORT_HELP, 2, FALSE},
    {OP_CODE_DRY_RUN, DRY_RUN_HELP, 2, FALSE},
    {OP_CODE_LIST_FULL, LIST_FULL_HELP, 3, FALSE},
    {OP_CODE_INVALID, END_OF_HELP, 0xFF, FALSE},
};
static_assert(std::size(displayNodes) == DISPLAY_NODE_ROWS, "help display table: row count");
// clang-format on

// Lines counted on the screen since the last prompt; kept for the whole run.
static U8 LinesPrinted = 0;

U8 GetLinesPrinted(VOID) {
  return LinesPrinted;
}
VOID ResetHelpState(VOID) {
  LinesPrinted = 0;
}

const CHAR* GetHelpString(U32 opCode) {
  for (const HELP_DISPLAY_NODE& row : displayNodes) {
    if (row.helpStringIndex == END_OF_HELP) break;
    if (row.opcode == opCode) return helpStrings[row.helpStringIndex];
  }
  return EMPTY_STRING;
}

BOOLEAN ContinuePrompt(VOID) {
  ShowText(OUTPUT_SILENT, "\nPress ENTER To Continue. Q to quit... ");
  const CHAR answer = GetChar();
  if (answer == 'Q' || answer == 'q') return FALSE;
  ClearScreen();
  return TRUE;
}

// The prompt comes before the text that would overflow the screen; that text starts the new count.
BOOLEAN HandleLinesPrintedAndCheckForUserQuit(U8 LinesToPrint) {
  // Nobody reads the report page by page.
  if (ReportMode()) return TRUE;
  const unsigned sum = static_cast<unsigned>(LinesPrinted) + LinesToPrint;
  if (sum <= SCREEN_HEIGHT) {
    LinesPrinted = static_cast<U8>(sum);
    return TRUE;
  }
  LinesPrinted = LinesToPrint;
  return ContinuePrompt();
}

BOOLEAN DisplayHelp(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  ClearScreen();
  for (const HELP_DISPLAY_NODE& row : displayNodes) {
    if (row.opcode == OP_CODE_INVALID) break;
    if (row.isAdvanced && !IsAdvancedMode()) continue;
    if (!HandleLinesPrintedAndCheckForUserQuit(row.numLines)) break;
    ShowText(OUTPUT_SILENT, "%s", helpStrings[row.helpStringIndex]);
  }
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

// The end of input ends the line like a line end, so no prompt waits for ever; characters beyond
// the buffer are read and dropped, so the rest of a long line cannot answer the next prompt.
VOID GetInputString(CHAR* buffer) {
  U32 length = 0;
  for (;;) {
    const CHAR c = GetChar();
    if (c == '\n' || c == '\r') break;
    if (c == static_cast<CHAR>(EOF) && PalInputEnded()) break;  // a byte 0xFF is kept
    if (length < MAX_INPUT_STRING - 1) buffer[length++] = c;
  }
  buffer[length] = '\0';
}
