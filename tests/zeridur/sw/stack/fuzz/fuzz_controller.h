// A controller for the host stack's stateful fuzz targets: it keeps the
// commands the stack writes and answers them as a controller would (LE
// Encrypt with a stand-in block function, P-256 and DH keys of fixed value,
// a status or a completion for the rest), so that calculations finish and
// their results come back. Events go through the real parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dm_api.h"

namespace fuzzctl
{

// Runs the scheduler until it is idle.
void dispatch();
// One event through the parser, then the scheduler.
void controllerEvent(std::vector<uint8_t> evt);
// A Command Complete of opcode with its return parameters.
std::vector<uint8_t> cmdCmpl(uint16_t opcode, const std::vector<uint8_t> &ret);
// An LE Meta event with these parameters (subevent first).
std::vector<uint8_t> leMeta(const std::vector<uint8_t> &params);
// LE Connection Complete of a link in role (DM_ROLE_...).
std::vector<uint8_t> connCmpl(uint16_t handle, uint8_t role);
// A command the stack wrote, kept for answerCommands (the driver's part).
void commandWritten(const uint8_t *pCmd, uint16_t len);
// Answers every command kept, and those its answers lead to.
void answerCommands();
// Forgets the commands kept (a new input).
void reset();

// ---- What the security targets share ----

// Our P-256 key made by the controller and installed, as applications do.
void installEccKey();
// What an application does with the security events: checks that each fits
// its record and that no key comes on a link that is not encrypted, and
// answers a Pairing Request itself when appAnswers.
void securityAppEvent(dmEvt_t *pEvt, bool appAnswers);

// ---- The driver's checks ----

// A write of the stack to the controller: a command must be whole (it is
// kept for answerCommands), an ACL packet whole. Returns the L2CAP frame of
// a first fragment that holds the L2CAP header, or null.
const uint8_t *driverWrite(uint8_t type, uint16_t len, const uint8_t *pData);
// Whether an SMP PDU of l2cLen bytes starting with code is one we may send
// (a known code, exactly its length).
bool smpPduWhole(uint8_t code, uint16_t l2cLen);

} // namespace fuzzctl
