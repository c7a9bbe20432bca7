// The fixture of the radio utility images' end-to-end tests: the image on
// its virtual board (image_fixture.hpp) with its HCI log from power-on and a
// Direct Test Mode peer on the controller's air.
#pragma once

#include <memory>

#include "image_fixture.hpp"
#include "sim/peers/dtm_peer.hpp"

namespace testsupport
{

template <typename Evb> class RadioImageBoard : public ImageFixture<Evb>
{
  protected:
    void SetUp() override
    {
        this->logHci("radio_image");
        this->start(this->kLinkBase,
                    [this] { dtm = std::make_unique<sim::peers::DtmPeer>(*this->air); });
    }

    void TearDown() override
    {
        dtm.reset();
        ImageFixture<Evb>::TearDown();
    }

    std::unique_ptr<sim::peers::DtmPeer> dtm;
};

} // namespace testsupport
