// The in-process link is header-only; see hci_link.hpp.
#include "sim/hci_link/hci_link.hpp"
