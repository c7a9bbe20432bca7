/*
 * Builds by hand the attribute databases A and B that a client should discover, as plain vectors
 * of Service values. Each service carries its handle range and UUID, each characteristic its
 * declaration handle and property bits, and each descriptor its own handle. The builders gap,
 * gatt, dis and battery return aggregate-initialised services that both databases share. databaseA
 * generates its nine-characteristic group in a loop, and databaseB names its report descriptors
 * before the list. Value handles are not stored; by the header's convention each sits one above
 * its declaration.
 */
#include "gatt_server_tables.hpp"

#include <cstdio>

namespace gattserver
{

namespace
{

// These bits combine by OR into one properties byte, e.g. R | N gives 0x12 and R | WNR | W gives
// 0x0E.
constexpr uint8_t R = 0x02;   // read
constexpr uint8_t WNR = 0x04; // write without response
constexpr uint8_t W = 0x08;   // write
constexpr uint8_t N = 0x10;   // notify
constexpr uint8_t I = 0x20;   // indicate

Uuid u16(uint16_t v)
{
    return Uuid::of16(v);
}

// 0x2902 is the GATT Client Characteristic Configuration descriptor, which any characteristic with
// notify or indicate carries here.
Descriptor ccc(uint16_t handle)
{
    return {handle, u16(0x2902)};
}

Service gap()
{
    return {
        0x0001,
        0x0007,
        u16(0x1800),
        {{0x0002, R, u16(0x2A01), {}}, {0x0004, R, u16(0x2AA6), {}}, {0x0006, R, u16(0x2AC9), {}}}};
}

Service gatt()
{
    // The single characteristic's configuration descriptor at 0x0013 is also the service's last
    // handle.
    return {0x0010, 0x0013, u16(0x1801), {{0x0011, I, u16(0x2A05), {ccc(0x0013)}}}};
}

Service dis()
{
    return {0x0030,
            0x0040,
            u16(0x180A),
            {{0x0031, R, u16(0x2A29), {}},
             {0x0033, R, u16(0x2A23), {}},
             {0x0035, R, u16(0x2A24), {}},
             {0x0037, R, u16(0x2A25), {}},
             {0x0039, R, u16(0x2A26), {}},
             {0x003B, R, u16(0x2A27), {}},
             {0x003D, R, u16(0x2A28), {}},
             {0x003F, R, u16(0x2A2A), {}}}};
}

// Four handles from start: declaration at start+1, value at start+2 and the configuration
// descriptor at start+3, which is also the end. For example, battery(0x0060) spans 0x0060 to
// 0x0063 and battery(0x0074) spans 0x0074 to 0x0077.
Service battery(uint16_t start)
{
    return {start,
            static_cast<uint16_t>(start + 3),
            u16(0x180F),
            {{static_cast<uint16_t>(start + 1),
              R | N,
              u16(0x2A19),
              {ccc(static_cast<uint16_t>(start + 3))}}}};
}

} // namespace

Uuid uriCfgUuid(uint8_t xx)
{
    char text[40];
    // The formatted text is 36 characters plus the terminator. %02x puts xx as two lowercase hex
    // digits into the first group, so 0x81 becomes "ee0c2081-…".
    std::snprintf(text, sizeof(text), "ee0c20%02x-8786-40ba-ab96-99b91ac981d8", xx);
    return Uuid::parse(text);
}

std::vector<Service> databaseA()
{
    std::vector<Characteristic> uri;
    // Entry i gives the properties of characteristic i.
    const uint8_t props[] = {R, W, W, R | W, R | W, R | W, R | W, R | W, W};
    for (uint8_t i = 0; i < 9; i++)
    {
        // Each characteristic takes three handles: declaration, value and descriptor at decl+2.
        // i=0 gives 0x0081 with its descriptor at 0x0083, and i=8 gives 0x0099 with 0x009B, the
        // service's end.
        const uint16_t decl = static_cast<uint16_t>(0x0081 + 3 * i);
        uri.push_back({decl,
                       props[i],
                       uriCfgUuid(static_cast<uint8_t>(0x81 + i)),
                       {{static_cast<uint16_t>(decl + 2), u16(0x2901)}}});
    }
    return {
        gap(),
        gatt(),
        {0x0020,
         0x0027,
         u16(0x180D),
         {{0x0021, N, u16(0x2A37), {ccc(0x0023)}},
          {0x0024, R, u16(0x2A38), {}},
          {0x0026, W, u16(0x2A39), {}}}},
        dis(),
        {0x0050, 0x0052, u16(0x1803), {{0x0051, R | W, u16(0x2A06), {}}}},
        {0x0053, 0x0055, u16(0x1802), {{0x0054, WNR, u16(0x2A06), {}}}},
        {0x0056, 0x0058, u16(0x1804), {{0x0057, R, u16(0x2A07), {}}}},
        battery(0x0060),
        {0x0080, 0x009B, uriCfgUuid(0x80), uri},
        {0x0200,
         0x0203,
         Uuid::parse("e0262760-08c2-11e1-9073-0e8ac72e1001"),
         {{0x0201, WNR | N, Uuid::parse("e0262760-08c2-11e1-9073-0e8ac72e0001"), {ccc(0x0203)}}}},
        {0x04A0,
         0x04A7,
         u16(0x1814),
         {{0x04A1, R, u16(0x2A54), {}},
          {0x04A3, N, u16(0x2A53), {ccc(0x04A5)}},
          {0x04A6, R, u16(0x2A5D), {}}}},
    };
}

std::vector<Service> databaseB()
{
    // Each descriptor sits one handle below the next declaration, e.g. ref1 at 0x0063 before
    // 0x0064, and refFeature at 0x0071 before 0x0072.
    const Descriptor ref1{0x0063, u16(0x2908)}, ref2{0x0067, u16(0x2908)},
        ref3{0x006B, u16(0x2908)}, refOut{0x006E, u16(0x2908)}, refFeature{0x0071, u16(0x2908)};
    return {
        gap(),
        gatt(),
        dis(),
        {0x0050,
         0x0073,
         u16(0x1812),
         {{0x0051, R, u16(0x2A4A), {}},
          {0x0053, R, u16(0x2A4B), {{0x0055, u16(0x2907)}}},
          {0x0056, WNR, u16(0x2A4C), {}},
          {0x0058, R | N, u16(0x2A22), {ccc(0x005A)}},
          {0x005B, R | WNR | W, u16(0x2A32), {}},
          {0x005D, R | N, u16(0x2A33), {ccc(0x005F)}},
          {0x0060, R | N, u16(0x2A4D), {ccc(0x0062), ref1}},
          {0x0064, R | N, u16(0x2A4D), {ccc(0x0066), ref2}},
          {0x0068, R | N, u16(0x2A4D), {ccc(0x006A), ref3}},
          {0x006C, R | WNR | W, u16(0x2A4D), {refOut}},
          {0x006F, R | W, u16(0x2A4D), {refFeature}},
          {0x0072, R | WNR, u16(0x2A4E), {}}}},
        battery(0x0074),
    };
}

} // namespace gattserver
