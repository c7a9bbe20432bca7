// H4 reassembly; see h4_stream.hpp.
#include "sim/controller/h4_stream.hpp"

#include "sim/controller/hci.hpp"

namespace sim::controller
{

namespace
{
// This gives the number of header bytes after the indicator. A result of 0 marks a byte that is
// not a known indicator.
std::size_t headerLen(uint8_t type)
{
    switch (type)
    {
        case h4::kCommand:
            return 3;
        case h4::kAcl:
            return 4;
        case h4::kEvent:
            return 2;
        default:
            return 0;
    }
}
} // namespace

void H4Stream::reset()
{
    type_ = 0;
    buf_.clear();
    need_ = 0;
    haveHeader_ = false;
}

void H4Stream::feed(const uint8_t *data, std::size_t len)
{
    for (std::size_t i = 0; i < len; i++)
    {
        uint8_t b = data[i];
        // type_ == 0 means the stream is waiting for an indicator. Unknown bytes are counted and
        // skipped until one arrives.
        if (type_ == 0)
        {
            if (headerLen(b) == 0)
            {
                dropped_++;
                continue;
            }
            type_ = b;
            need_ = headerLen(b);
            haveHeader_ = false;
            buf_.clear();
            continue;
        }
        buf_.push_back(b);
        // need_ counts the bytes still missing, first of the header and then of the payload.
        if (--need_ > 0)
            continue;
        if (!haveHeader_)
        {
            haveHeader_ = true;
            // The payload length sits at a different place per packet type. For example, the
            // command header 03 0C 00 gives need_ = 0, and the packet is delivered at once.
            if (type_ == h4::kCommand)
                need_ = buf_[2];
            else if (type_ == h4::kAcl)
                need_ = le16(&buf_[2]);
            else
                need_ = buf_[1];
        }
        if (need_ == 0)
        {
            uint8_t t = type_;
            std::vector<uint8_t> pkt;
            // swap hands the packet over without copying and leaves buf_ empty. The packet keeps
            // its header but not its indicator.
            pkt.swap(buf_);
            // type_ is cleared before the sink runs, so the next byte is read as an indicator.
            type_ = 0;
            sink_(t, pkt);
        }
    }
}

} // namespace sim::controller
