// What the suite's GATT server adapter needs of the ATT stand-in
// (att_stand_in.cpp): the link of a bt_att, and its confirmations of our
// server's indications.
#pragma once

#include <cstdint>
#include <functional>

#include "suite_link.hpp"

struct bt_att;

namespace gattsuite
{

Link &linkOf(bt_att *att);

// Called with each ATTS_HANDLE_VALUE_CNF of our server (handle, status),
// after the pump that brought it; empty for none.
void setServerConfirmations(bt_att *att, std::function<void(uint16_t, uint8_t)> onCnf);

} // namespace gattsuite
