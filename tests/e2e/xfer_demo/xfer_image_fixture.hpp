// One of the MVDTP images (the test program links its firmware) on its
// virtual orvane2_blue_evb (orvane2_image_fixture.hpp), linked at 0x0.
#pragma once

#include "orvane2_image_fixture.hpp"

namespace xfere2e
{

class XferImage : public testsupport::Orvane2ImageTest
{
  protected:
    void SetUp() override { start(0x0); }
};

} // namespace xfere2e
