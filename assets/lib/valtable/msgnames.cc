/*
 * Translates between protocol codes and their names by walking a table from its first entry to the
 * terminator. Code to name goes through MsgCodeText, which the two copying functions build on;
 * MsgNameCode runs the other way. The tables are constant and a lookup keeps no state, so the
 * order of calls does not matter.
 */
#include "assets/lib/valtable/msgnames.h"

#include <cstring>

#include "assets/lib/tesskit/xtext.h"

const MsgName MsgKinds[] = {
    {"WINCLIENT", 1}, {"SLAVE", 2}, {"MASTER", 3}, {"UNIXCLIENT", 4}, {"", 0},
};

// Entries need not be sorted by code, since lookups scan from the top. Codes are unique only
// within one table: 1 is LOGON here, WINCLIENT in MsgKinds and SELF_TEST in MsgParams, so a caller
// must pass the matching table.
const MsgName MsgCommands[] = {
    {"LOGON", 1},
    {"LOGOFF", 2},
    {"GET_SERVERNAME", 3},
    {"GET_PROTOCOLVERSION", 4},
    {"GET_NETCFG_INFO", 5},
    {"UPS_GET_SAMPLE", 100},
    {"UPS_RAW_COMMAND", 101},
    {"UPS_RAW_REQUEST", 102},
    {"UPS_RAW_TESTCHECK", 103},
    {"UPS_GETFUNCTIONINFO", 104},
    {"UPS_GET_STRING", 205},
    {"DBG_UNIT_TEST", 206},
    {"UPS_IS_INITIALIZED", 207},
    {"UPS_GET_VALUE", 200},
    {"UPS_GET_EXTVALUE", 204},
    {"UPS_GET_TESTRESULT", 201},
    {"UPS_GET_VITALDATA", 202},
    {"UPS_GET_INFO", 203},
    {"UPS_EXE_COMMAND", 500},
    {"UPS_GET_COMMANDRESULT", 501},
    {"UPS_SET_VALUE", 300},
    {"UPS_BUZZER", 400},
    {"UPS_INVERTER", 401},
    {"UPS_TEST", 402},
    {"UPS_SHUTDOWN", 403},
    {"UPS_RESTORE", 404},
    {"UPS_SHUTDOWNRESTORE", 405},
    {"READ_NETFILE", 700},
    {"SEND_NETFILE", 701},
    {"READ_MIME_NETFILE", 702},
    {"SEND_MIME_NETFILE", 703},
    {"UPDATE_TERMINS", 761},
    {"SHUTDOWN_SYSTEM", 900},
    {"SHUTDOWN_WITH_UPS", 901},
    {"RET_ERROR", 1000},
    {"RET_OKAY", 1001},
    {"", 0},
};

const MsgName MsgParams[] = {
    {"SELF_TEST", 1},
    {"BATTERY_TEST", 2},
    {"FULL_TEST", 3},
    {"CUSTOM_TEST", 4},
    {"CANCEL_TEST", 50},
    {"BYPASS_TEST", 51},
    {"BATTVOLT_VALUE", 5},
    {"TEMPERATURE_VALUE", 6},
    {"COPY_DATALOG", 710},
    {"COPY_DATALOG2", 711},
    {"COPY_TEXTLOG", 720},
    {"COPY_TERMINS", 730},
    {"COPY_CUSTOMFILE", 770},
    {"COPY_UPSTYPFILE", 780},
    {"COPY_UPSCFGFILE", 781},
    {"COPY_UPSTOOLCFGFILE", 782},
    {"COPY_UPSTYPPART", 783},
    {"READ_NETFILE_CHUNK", 750},
    {"SEND_NETFILE_CHUNK", 760},
    {"ON", 7},
    {"OFF", 8},
    {"UPSDB_VERSION", 9},
    {"MSGDB_VERSION", 10},
    {"SERVERTIME", 12},
    {"", 0},
};

// The loop ends at code 0 before comparing, so code 0 gives the empty text. The result points at
// the table's own string and must not be freed.
const char* MsgCodeText(const MsgName* pTable, int32_t code) {
  if (pTable == nullptr) return "";
  for (const MsgName* p = pTable; p->code != 0; ++p)
    if (p->code == code) return p->name;
  return "";
}

char* MsgCodeNameBounded(char* pszOut, int32_t size, const MsgName* pTable, int32_t code) {
  if (pszOut == nullptr || size < 1) return nullptr;
  return StrCopyN(pszOut, MsgCodeText(pTable, code), size);
}

char* MsgCodeName(char* pszOut, const MsgName* pTable, int32_t code) {
  return MsgCodeNameBounded(pszOut, MSG_LINE_SIZE, pTable, code);
}

int32_t MsgNameCode(const MsgName* pTable, const char* pszName) {
  if (pTable == nullptr || pszName == nullptr) return 0;
  // The terminator's name is not compared, so searching for the empty text gives 0.
  for (const MsgName* p = pTable; p->code != 0; ++p)
    if (std::strcmp(p->name, pszName) == 0) return p->code;
  return 0;
}
