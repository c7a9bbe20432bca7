// One of the images linked above the multiboot bootloader (the test program
// links its firmware) on its virtual orvane2_blue_evb
// (image_fixture.hpp), as a board leaves production: the image's
// host stand-in at 0x8000 with its image record (the bootloader model's
// flashImage), the image itself started through its reset handler at
// 0x8000.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image_fixture.hpp"
#include "sim/orvane2/multiboot_model.hpp"

namespace otae2e
{

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OtaImage : public testsupport::Orvane2Image
{
  protected:
    static constexpr uint32_t kLinkBase = 0x8000;

    // `standIn`: this image's host stand-in, as the build made it.
    void startFromStandIn(const std::string &standIn)
    {
        start(kLinkBase,
              [&]
              {
                  bootloader = std::make_unique<sim::orvane2::MultibootModel>(evb->chip().flash());
                  bootloader->flashImage(kLinkBase, readFile(standIn));
              });
    }

    void TearDown() override
    {
        bootloader.reset();
        ImageFixture::TearDown();
    }

    std::unique_ptr<sim::orvane2::MultibootModel> bootloader;
};

} // namespace otae2e
