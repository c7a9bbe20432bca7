/*
 * HCI wire constants: packet indicators and header lengths, opcodes, event
 * codes, LE subevent codes, status codes, ACL header flags and the LE feature
 * bits the HCI layer looks at. Multi-byte fields on the wire are
 * little-endian.
 */
#ifndef HCI_DEFS_H
#define HCI_DEFS_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Packet indicators (the byte ahead of every packet on the wire) ---- */
#define HCI_CMD_TYPE 1 /* command, host to controller */
#define HCI_ACL_TYPE 2 /* ACL data, both directions */
#define HCI_EVT_TYPE 4 /* event, controller to host */

/* ---- Header lengths ---- */
#define HCI_CMD_HDR_LEN 3 /* opcode u16, parameter length u8 */
#define HCI_ACL_HDR_LEN 4 /* handle and flags u16, data length u16 */
#define HCI_EVT_HDR_LEN 2 /* event code u8, parameter length u8 */

/* Largest parameter length of a command: the transport's length (parameter
 * length + header) is an 8-bit quantity. */
#define HCI_CMD_MAX_PARAM_LEN 252

/* ---- ACL header ---- */
#define HCI_PB_FLAG_MASK 0x3000
#define HCI_PB_START_H2C 0x0000 /* first packet from the host */
#define HCI_PB_CONTINUE 0x1000
#define HCI_PB_START_C2H 0x2000 /* first fragment from the controller */
#define HCI_HANDLE_MASK 0x0FFF
#define HCI_HANDLE_NONE 0xFFFF

/* Controller ACL data length every controller supports; also the smallest
 * reassembly limit. */
#define HCI_ACL_DEFAULT_LEN 27

/* Bytes of legacy advertising or scan response data. */
#define HCI_ADV_DATA_LEN 31

/* Bytes of a device address. */
#define BDA_ADDR_LEN 6

/* ---- LE supported features (low 16 bits) ---- */
#define HCI_LE_SUP_FEAT_ENCRYPTION 0x0001
#define HCI_LE_SUP_FEAT_CONN_PARAM_REQ_PROC 0x0002
#define HCI_LE_SUP_FEAT_EXT_REJECT_IND 0x0004
#define HCI_LE_SUP_FEAT_SLV_INIT_FEAT_EXCH 0x0008
#define HCI_LE_SUP_FEAT_LE_PING 0x0010
#define HCI_LE_SUP_FEAT_DATA_LEN_EXT 0x0020
#define HCI_LE_SUP_FEAT_PRIVACY 0x0040
#define HCI_LE_SUP_FEAT_EXT_SCAN_FILT_POLICY 0x0080

/* ---- Status codes ---- */
#define HCI_SUCCESS 0x00
#define HCI_ERR_UNKNOWN_HANDLE 0x02
#define HCI_ERR_MEMORY_EXCEEDED 0x07
#define HCI_ERR_INVALID_PARAM 0x12
#define HCI_ERR_REMOTE_TERMINATED 0x13
#define HCI_ERR_LOCAL_TERMINATED 0x16
#define HCI_ERR_ADV_TIMEOUT 0x3C

/* ---- Opcodes ---- */
#define HCI_OPCODE_OGF(opcode) ((uint16_t)(opcode) >> 10)
#define HCI_OGF_VENDOR_SPEC 0x3F

#define HCI_OPCODE_DISCONNECT 0x0406
#define HCI_OPCODE_SET_EVENT_MASK 0x0C01
#define HCI_OPCODE_RESET 0x0C03
#define HCI_OPCODE_READ_TX_PWR_LVL 0x0C2D
#define HCI_OPCODE_SET_EVENT_MASK_PAGE2 0x0C63
#define HCI_OPCODE_WRITE_AUTH_PAYLOAD_TO 0x0C7C
#define HCI_OPCODE_READ_LOCAL_VER_INFO 0x1001
#define HCI_OPCODE_READ_BD_ADDR 0x1009
#define HCI_OPCODE_READ_RSSI 0x1405
#define HCI_OPCODE_LE_SET_EVENT_MASK 0x2001
#define HCI_OPCODE_LE_READ_BUF_SIZE 0x2002
#define HCI_OPCODE_LE_READ_LOCAL_SUP_FEAT 0x2003
#define HCI_OPCODE_LE_SET_RAND_ADDR 0x2005
#define HCI_OPCODE_LE_SET_ADV_PARAM 0x2006
#define HCI_OPCODE_LE_SET_ADV_DATA 0x2008
#define HCI_OPCODE_LE_SET_SCAN_RESP_DATA 0x2009
#define HCI_OPCODE_LE_SET_ADV_ENABLE 0x200A
#define HCI_OPCODE_LE_SET_SCAN_PARAM 0x200B
#define HCI_OPCODE_LE_SET_SCAN_ENABLE 0x200C
#define HCI_OPCODE_LE_CREATE_CONN 0x200D
#define HCI_OPCODE_LE_CREATE_CONN_CANCEL 0x200E
#define HCI_OPCODE_LE_READ_WHITE_LIST_SIZE 0x200F
#define HCI_OPCODE_LE_CLEAR_WHITE_LIST 0x2010
#define HCI_OPCODE_LE_ADD_DEV_WHITE_LIST 0x2011
#define HCI_OPCODE_LE_CONN_UPDATE 0x2013
#define HCI_OPCODE_LE_READ_CHAN_MAP 0x2015
#define HCI_OPCODE_LE_READ_REMOTE_FEAT 0x2016
#define HCI_OPCODE_LE_ENCRYPT 0x2017
#define HCI_OPCODE_LE_RAND 0x2018
#define HCI_OPCODE_LE_START_ENCRYPTION 0x2019
#define HCI_OPCODE_LE_LTK_REQ_REPL 0x201A
#define HCI_OPCODE_LE_LTK_REQ_NEG_REPL 0x201B
#define HCI_OPCODE_LE_READ_SUP_STATES 0x201C
#define HCI_OPCODE_LE_RECEIVER_TEST 0x201D
#define HCI_OPCODE_LE_TRANSMITTER_TEST 0x201E
#define HCI_OPCODE_LE_TEST_END 0x201F
#define HCI_OPCODE_LE_REM_CONN_PARAM_REP 0x2020
#define HCI_OPCODE_LE_REM_CONN_PARAM_NEG_REP 0x2021
#define HCI_OPCODE_LE_SET_DATA_LEN 0x2022
#define HCI_OPCODE_LE_READ_DEF_DATA_LEN 0x2023
#define HCI_OPCODE_LE_WRITE_DEF_DATA_LEN 0x2024
#define HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY 0x2025
#define HCI_OPCODE_LE_GENERATE_DHKEY 0x2026
#define HCI_OPCODE_LE_ADD_DEV_RES_LIST 0x2027
#define HCI_OPCODE_LE_REMOVE_DEV_RES_LIST 0x2028
#define HCI_OPCODE_LE_CLEAR_RES_LIST 0x2029
#define HCI_OPCODE_LE_READ_RES_LIST_SIZE 0x202A
#define HCI_OPCODE_LE_READ_PEER_RES_ADDR 0x202B
#define HCI_OPCODE_LE_READ_LOCAL_RES_ADDR 0x202C
#define HCI_OPCODE_LE_SET_ADDR_RES_ENABLE 0x202D
#define HCI_OPCODE_LE_READ_MAX_DATA_LEN 0x202F
#define HCI_OPCODE_LE_READ_PHY 0x2030
#define HCI_OPCODE_LE_SET_DEF_PHY 0x2031
#define HCI_OPCODE_LE_SET_EXT_ADV_ENABLE 0x2039
#define HCI_OPCODE_LE_READ_MAX_ADV_DATA_LEN 0x203A
#define HCI_OPCODE_LE_READ_NUM_SUP_ADV_SETS 0x203B
#define HCI_OPCODE_LE_SET_PER_ADV_ENABLE 0x2040
#define HCI_OPCODE_LE_SET_EXT_SCAN_ENABLE 0x2042
#define HCI_OPCODE_LE_READ_PER_ADV_LIST_SIZE 0x204A
#define HCI_OPCODE_LE_SET_PRIVACY_MODE 0x204E

/* ---- Event codes ---- */
#define HCI_DISCONNECT_CMPL_EVT 0x05
#define HCI_ENC_CHANGE_EVT 0x08
#define HCI_READ_REMOTE_VER_INFO_CMPL_EVT 0x0C
#define HCI_CMD_CMPL_EVT 0x0E
#define HCI_CMD_STATUS_EVT 0x0F
#define HCI_HW_ERROR_EVT 0x10
#define HCI_NUM_CMPL_PKTS_EVT 0x13
#define HCI_DATA_BUF_OVERFLOW_EVT 0x1A
#define HCI_ENC_KEY_REFRESH_CMPL_EVT 0x30
#define HCI_LE_META_EVT 0x3E
#define HCI_AUTH_PAYLOAD_TIMEOUT_EVT 0x57
#define HCI_VENDOR_SPEC_EVT 0xFF

/* ---- LE Meta subevent codes ---- */
#define HCI_LE_CONN_CMPL_EVT 0x01
#define HCI_LE_ADV_REPORT_EVT 0x02
#define HCI_LE_CONN_UPDATE_CMPL_EVT 0x03
#define HCI_LE_READ_REMOTE_FEAT_CMPL_EVT 0x04
#define HCI_LE_LTK_REQ_EVT 0x05
#define HCI_LE_REM_CONN_PARAM_REQ_EVT 0x06
#define HCI_LE_DATA_LEN_CHANGE_EVT 0x07
#define HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_EVT 0x08
#define HCI_LE_GENERATE_DHKEY_CMPL_EVT 0x09
#define HCI_LE_ENHANCED_CONN_CMPL_EVT 0x0A
#define HCI_LE_DIRECT_ADV_REPORT_EVT 0x0B
#define HCI_LE_PHY_UPDATE_CMPL_EVT 0x0C
#define HCI_LE_EXT_ADV_REPORT_EVT 0x0D
#define HCI_LE_PER_ADV_SYNC_EST_EVT 0x0E
#define HCI_LE_PER_ADV_REPORT_EVT 0x0F
#define HCI_LE_PER_ADV_SYNC_LOST_EVT 0x10
#define HCI_LE_SCAN_TIMEOUT_EVT 0x11
#define HCI_LE_ADV_SET_TERM_EVT 0x12
#define HCI_LE_SCAN_REQ_RCVD_EVT 0x13

#ifdef __cplusplus
}
#endif

#endif /* HCI_DEFS_H */
