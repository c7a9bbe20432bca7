// Orvane3 GPIO model; see gpio_model.hpp for what it covers.
#include "sim/orvane3/gpio_model.hpp"

namespace sim::orvane3
{

namespace
{
// Describes this chip's GPIO register layout as offsets from the GPIO base, along with its pad key
// and its function-select and output-mode encodings. This description is handed to the shared pad
// model, and the constructor resets it so the pads start in their reset state.
constexpr uint32_t off(uint32_t address)
{
    return address - O3_GPIO_BASE;
}

// Every offset is relative to O3_GPIO_BASE because the model is attached there, and the table is
// built at compile time from the register header.
constexpr GpioPadsModel::Layout kLayout{
    .pads = O3_GPIO_PADS,
    .padRegs = off(O3_GPIO_PADREG(0)),
    .cfgRegs = off(O3_GPIO_CFGREG(0)),
    .altRegs = off(O3_GPIO_ALTPADREG(0)),
    .padKeyReg = off(O3_GPIO_PADKEY),
    .rd = off(O3_GPIO_RD(0)),
    .wt = off(O3_GPIO_WT(0)),
    .wts = off(O3_GPIO_WTS(0)),
    .wtc = off(O3_GPIO_WTC(0)),
    .en = off(O3_GPIO_EN(0)),
    .ens = off(O3_GPIO_ENS(0)),
    .enc = off(O3_GPIO_ENC(0)),
    .padKey = O3_GPIO_PADKEY_VALUE,
    .fnselShift = O3_GPIO_PAD_FNSEL_SHIFT,
    .gpioFunction = O3_GPIO_FUNC_GPIO,
    .inputEnable = O3_GPIO_PAD_INPEN,
    .outModeShift = O3_GPIO_CFG_OUTMODE_SHIFT,
    .outPushPull = O3_GPIO_OUTMODE_PUSHPULL,
    .outOpenDrain = O3_GPIO_OUTMODE_OPENDRAIN,
    .outTriState = O3_GPIO_OUTMODE_TRISTATE,
};
} // namespace

GpioModel::GpioModel() : GpioPadsModel(kLayout)
{
    // Reset runs here so pad and output state hold their reset values before the first bus access.
    reset();
}

} // namespace sim::orvane3
