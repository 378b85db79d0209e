// Constants of the command manager: results of command creation, parameter and input sizes, the
// doorbell fields the operational check reads, and the help table's indexes and line counts.
#pragma once

#include "types.h"

// Results of CreateCommand (their messages belong to the command-line reader).
#define VANTIX_CRT_COMMAND_SUCCESS 0x00
#define VANTIX_CRT_COMMAND_FAILURE 0x01
#define VANTIX_CRT_COMMAND_DUPLICATE 0x02
#define VANTIX_CRT_COMMAND_ONE_ADAP 0x03
#define VANTIX_CRT_COMMAND_ONE_FLAG 0x04

// The string parameter of a command holds at most MAX_STR_SIZE - 1 characters.
#define MAX_STR_SIZE 50
// One line typed by the operator holds at most MAX_INPUT_STRING - 1 characters.
#define MAX_INPUT_STRING 256
// The operator's answer that declines the firmware prompt.
#define QUIT_PROGRAM "quit"

// Doorbell fields beside the IOC state (ZPI2_DOORBELL_WHO_INIT_MASK, ZPI2_WHOINIT_MANUFACTURER,
// ZPI2_DOORBELL_FAULT_CODE_MASK) come with the controller message definitions.
#include "zpi2.h"
#include "zpi2_init.h"

// Rows of the dispatch tables, the closing row included.
#define OP_MAPPING_ROWS 20
#define OP_ADVANCED_MAPPING_ROWS 47

// Paging of the help display.
#define SCREEN_HEIGHT 22
#define END_OF_HELP 0xFF
#define DISPLAY_NODE_ROWS 46
#define HELP_STRING_COUNT 47

// Indexes into helpStrings.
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
