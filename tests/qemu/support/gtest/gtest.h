// Target builds resolve <gtest/gtest.h> to minitest, so a unit test written
// against GoogleTest builds unchanged for the QEMU test images.
#ifndef MINITEST_GTEST_SHIM_H
#define MINITEST_GTEST_SHIM_H

#include "../minitest.hpp"

#endif
