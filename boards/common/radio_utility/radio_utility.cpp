// DTM toggle and test-command results of the radio utility images; see
// radio_utility.h.
#include "radio_utility.h"

#include "hci_api.h"
#include "mv_util_stdio.h"
#ifdef RADIO_UTILITY_EM9304
#include "hci_drv_em9304.h"
#endif

namespace
{

// Only EM9304 builds know vendor test opcodes. Elsewhere every vendor-specific completion is
// ignored.
bool isVendorTestCommand(uint16_t opcode)
{
#ifdef RADIO_UTILITY_EM9304
    return opcode == HCI_VS_EM_TRANSMITTER_TEST || opcode == HCI_VS_EM_TRANSMITTER_TEST_END;
#else
    (void)opcode;
    return false;
#endif
}

} // namespace

extern "C"
{

    uint32_t dtm_in_progress;

    void radio_utility_dtm_toggle(void)
    {
        // The toggle follows only this flag, not the controller's answer. A refused start is
        // undone later through radio_utility_test_result().
        if (dtm_in_progress != 0u)
        {
            HciLeTestEndCmd();
            dtm_in_progress = 0;
            mv_util_stdio_printf("Transmitter test ended\n");
            return;
        }
        // The reset comes first, so the transmitter test starts from the controller's reset state.
        HciResetCmd();
        HciLeTransmitterTestCmd(RADIO_UTILITY_DTM_CHANNEL, RADIO_UTILITY_DTM_LENGTH,
                                RADIO_UTILITY_DTM_PAYLOAD);
        // Set when the command is sent, before its Command Complete arrives.
        dtm_in_progress = 1;
        mv_util_stdio_printf("Transmitter test started\n");
    }

    void radio_utility_test_result(const dmEvt_t *pDmEvt)
    {
        uint16_t opcode;
        if (pDmEvt->hdr.event == DM_LE_TEST_CMD_CMPL_IND)
        {
            opcode = pDmEvt->leTestCmdCmpl.opcode;
        }
        else if (pDmEvt->hdr.event == DM_VENDOR_SPEC_CMD_CMPL_IND &&
                 isVendorTestCommand(pDmEvt->vendorSpecCmdCmpl.opcode))
        {
            opcode = pDmEvt->vendorSpecCmdCmpl.opcode;
        }
        else
        {
            return;
        }
        // Successful test commands print nothing.
        if (pDmEvt->hdr.status == HCI_SUCCESS)
        {
            return;
        }
        mv_util_stdio_printf("Test command 0x%04x failed, status 0x%02x\n", opcode,
                             pDmEvt->hdr.status);
        // Only a refused start clears the flag. For example, LE Transmitter Test refused with
        // status 0x0C prints "Test command 0x201e failed, status 0x0c", and the next toggle starts
        // again. A refused LE Test End needs nothing, because the toggle already cleared the flag.
        if (opcode == HCI_OPCODE_LE_TRANSMITTER_TEST)
        {
            dtm_in_progress = 0;
        }
    }

    void radio_utility_txpower_start(dmCback_t cback)
    {
        // The callback is registered before the texts, so the device manager's events reach the
        // image from this point on.
        DmRegister(cback);
        mv_util_stdio_printf("Usage as below:\n");
        mv_util_stdio_printf("Short press Button 2 to enter/exit DTM tx test\n");
        mv_util_stdio_printf("Short press Button 1 to change tx power level from high to low.\n");
    }

    void radio_utility_reset_state(void)
    {
        dtm_in_progress = 0;
    }

} // extern "C"
