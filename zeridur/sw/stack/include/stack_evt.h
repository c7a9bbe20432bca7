/*
 * Event numbers of the host stack, in the header event byte of every record
 * the stack hands an application: ATT events 1..17, device manager events
 * 32..85. Applications number their own timer and message events from 0xA0
 * up, so the ranges never meet.
 *
 * Numbers with no name are kept free: the stack does not produce them.
 */
#ifndef STACK_EVT_H
#define STACK_EVT_H

#ifdef __cplusplus
extern "C"
{
#endif

/* ---- ATT (client responses, server confirmations) ---- */
#define ATT_EVT_START 1
#define ATTC_FIND_INFO_RSP 2
#define ATTC_FIND_BY_TYPE_VALUE_RSP 3
#define ATTC_READ_BY_TYPE_RSP 4
#define ATTC_READ_RSP 5
#define ATTC_READ_LONG_RSP 6
#define ATTC_READ_MULTIPLE_RSP 7
#define ATTC_READ_BY_GROUP_TYPE_RSP 8
#define ATTC_WRITE_RSP 9
#define ATTC_WRITE_CMD_RSP 10
#define ATTC_PREPARE_WRITE_RSP 11
#define ATTC_EXECUTE_WRITE_RSP 12
#define ATTC_HANDLE_VALUE_NTF 13
#define ATTC_HANDLE_VALUE_IND 14
#define ATTS_HANDLE_VALUE_CNF 15
#define ATTS_CCC_STATE_IND 16
#define ATT_MTU_UPDATE_IND 17
#define ATT_EVT_END 17

/* ---- Device manager ---- */
#define DM_EVT_START 32
#define DM_RESET_CMPL_IND 32 /* DmDevReset done; status 0 */
#define DM_ADV_START_IND 33  /* advertising enabled; status from the controller */
#define DM_ADV_STOP_IND 34   /* advertising stopped by DmAdvStop or its duration */
#define DM_ADV_NEW_ADDR_IND 35
#define DM_SCAN_START_IND 36
#define DM_SCAN_STOP_IND 37
#define DM_SCAN_REPORT_IND 38 /* one advertising report */
#define DM_CONN_OPEN_IND 39
#define DM_CONN_CLOSE_IND 40
#define DM_CONN_UPDATE_IND 41
#define DM_SEC_PAIR_CMPL_IND 42
#define DM_SEC_PAIR_FAIL_IND 43
#define DM_SEC_ENCRYPT_IND 44
#define DM_SEC_ENCRYPT_FAIL_IND 45
#define DM_SEC_AUTH_REQ_IND 46
#define DM_SEC_KEY_IND 47
#define DM_SEC_LTK_REQ_IND 48
#define DM_SEC_PAIR_IND 49
#define DM_SEC_SLAVE_REQ_IND 50
#define DM_SEC_CALC_OOB_IND 51
#define DM_SEC_ECC_KEY_IND 52
#define DM_SEC_COMPARE_IND 53
#define DM_SEC_KEYPRESS_IND 54
#define DM_PRIV_RESOLVED_ADDR_IND 55
#define DM_CONN_READ_RSSI_IND 56
#define DM_PRIV_ADD_DEV_TO_RES_LIST_IND 57
#define DM_PRIV_REM_DEV_FROM_RES_LIST_IND 58
#define DM_PRIV_CLEAR_RES_LIST_IND 59
#define DM_PRIV_READ_PEER_RES_ADDR_IND 60
#define DM_PRIV_READ_LOCAL_RES_ADDR_IND 61
#define DM_PRIV_SET_ADDR_RES_ENABLE_IND 62
#define DM_REM_CONN_PARAM_REQ_IND 63
#define DM_CONN_DATA_LEN_CHANGE_IND 64
/* Command Complete of LE Receiver Test, LE Transmitter Test or LE Test End
 * (hciLeTestCmdCmplEvt_t). */
#define DM_LE_TEST_CMD_CMPL_IND 65
/* 66..70: free */
#define DM_ADV_SET_STOP_IND 71
/* 72..80: free */
#define DM_REMOTE_FEATURES_IND 81
/* 82, 83: free */
#define DM_VENDOR_SPEC_CMD_CMPL_IND 84
#define DM_HW_ERROR_IND 85
#define DM_EVT_END 85

#ifdef __cplusplus
}
#endif

#endif /* STACK_EVT_H */
