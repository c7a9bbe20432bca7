// EM9304 model: vendor commands and the patch container store (what is
// modelled and approximated is listed in em9304_model.hpp).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/controller/hci.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/em9304/patch_reference.hpp"

namespace sim::em9304
{

const int16_t Em9304Model::kLevelTenthsDbm[18] = {
    -335, -290, -179, -164, -146, -131, -114, -99, -84, -69, -55, -40, -26, -14, 4, 25, 46, 62};

namespace
{

constexpr uint16_t kTransmitterTest = 0xFC11;
constexpr uint16_t kTransmitterTestEnd = 0xFC12;
constexpr uint16_t kWriteAtAddress = 0xFC22;
constexpr uint16_t kSetRfPowerLevelEx = 0xFC26;
constexpr uint16_t kPatchWrite = 0xFC27;
constexpr uint16_t kPatchContinue = 0xFC28;
constexpr uint16_t kSetMemoryEnable = 0xFC2B;
constexpr uint16_t kSetSleep = 0xFC2D;
constexpr uint16_t kCpuReset = 0xFC32;
constexpr uint16_t kPatchQuery = 0xFC34;

constexpr uint8_t kSuccess = 0x00;
constexpr uint8_t kDisallowed = 0x0C;
constexpr uint8_t kInvalidParams = 0x12;

constexpr uint8_t kModeContinuousModulation = 1;
constexpr uint8_t kModeContinuousWave = 4;
constexpr uint8_t kVendorEvent = 0xFF;
constexpr uint8_t kTestModeEntered = 0x03;

constexpr uint8_t kTargetIram = 0;
constexpr uint8_t kTargetOtp = 1;
constexpr uint8_t kEnableOtp = 0x01;
constexpr uint8_t kEnableIram = 0x02;

constexpr uint32_t kMagic = 0x656D3933;
constexpr uint32_t kInvalidMark = 0x36;
constexpr std::size_t kImageHeader = 16;
constexpr std::size_t kImageCrc = 4;
constexpr uint32_t kMaxImage = 0x4000;
constexpr uint32_t kRegionSize = 0x10000;
// Query reply: status and 28 bytes of description.
constexpr std::size_t kQueryReturn = 29;

using controller::le16;
using controller::le32;

// Stores `v` little-endian, low byte first, as le16 reads it back.
void put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Stores `v` little-endian in four bytes, for example 0x00020000 as 00 00 02 00.
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
    {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// CRC-32 of IEEE 802.3 (reflected, as zlib computes it).
uint32_t crc32(const uint8_t *data, std::size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; i++)
    {
        crc ^= data[i];
        for (int b = 0; b < 8; b++)
        {
            // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
            // polynomial is XORed in only for odd values, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace

// `level` must be 0..17 because the table is not bounds-checked; std::lround rounds halves away
// from zero, so level 15 (25 tenths) gives 3 dBm and level 0 (-335) gives -34.
int8_t Em9304Model::levelDbm(int level)
{
    return static_cast<int8_t>(std::lround(kLevelTenthsDbm[level] / 10.0));
}

// With these two entries the next OTP container goes to kOtpBase + 0x400, because allocate starts
// after the last container in a region.
std::vector<Container> Em9304Model::factoryContainers()
{
    Container rom;
    rom.address = 0x00000000;
    rom.size = 0x8000;
    rom.buildNumber = 3089;
    rom.version = 1;
    rom.type = 1;
    rom.id = 0;
    Container otp;
    otp.address = kOtpBase;
    otp.size = 0x0400;
    otp.buildNumber = 3089;
    otp.version = 1;
    otp.type = 11;
    otp.id = 1;
    return {rom, otp};
}

// visible_ is rebuilt from store_ only when this runs, so containers written or invalidated later
// change store_ but not what queries see until visible_ is refreshed again.
void Em9304Model::setContainers(std::vector<Container> containers)
{
    store_ = std::move(containers);
    visible_.clear();
    for (const Container &c : store_)
    {
        if (!c.invalidated)
        {
            visible_.push_back(c);
        }
    }
}

void Em9304Model::forcePatchAnswer(unsigned nth, uint8_t answer)
{
    // The key is absolute: patchData numbers every write or continue with the counter's value
    // before incrementing it, so nth 0 hits the very next one.
    forcedAnswers_[patchCommands_ + nth] = answer;
}

// ---- Command plumbing --------------------------------------------------------

bool Em9304Model::dropping(uint16_t opcode)
{
    // A positive count swallows the command entirely (no handler, no reply) and is used up one per
    // command; exhausted entries stay in the map at zero.
    auto it = drop_.find(opcode);
    if (it == drop_.end() || it->second == 0)
    {
        return false;
    }
    it->second--;
    return true;
}

void Em9304Model::reply(uint16_t opcode, const std::vector<uint8_t> &ret)
{
    // The malformed form is a raw Command Complete whose first parameter (command packets) is 0,
    // followed by the opcode and the usual return parameters; each use spends one count.
    auto it = malform_.find(opcode);
    if (it != malform_.end() && it->second > 0)
    {
        it->second--;
        std::vector<uint8_t> params = {0x00, static_cast<uint8_t>(opcode),
                                       static_cast<uint8_t>(opcode >> 8)};
        params.insert(params.end(), ret.begin(), ret.end());
        controller_->sendEvent(0x0E, params);
        return;
    }
    controller_->sendCommandComplete(opcode, ret);
}

void Em9304Model::registerVendorCommands()
{
    // Every vendor handler is wrapped so the drop hook is checked first and the parameter span is
    // copied into a vector before the handler sees it.
    auto add = [this](uint16_t opcode, std::function<void(const std::vector<uint8_t> &)> handler)
    {
        controller_->addVendorCommand(
            opcode,
            [this, opcode, handler](controller::Controller &, uint16_t,
                                    std::span<const uint8_t> params)
            {
                if (!dropping(opcode))
                {
                    handler(std::vector<uint8_t>(params.begin(), params.end()));
                }
            });
    };

    add(kSetRfPowerLevelEx,
        [this](const std::vector<uint8_t> &p)
        {
            // Exactly one byte in 0..17, matching the 18 table entries; 18 or more is rejected
            // before anything changes.
            if (p.size() != 1 || p[0] >= 18)
            {
                reply(kSetRfPowerLevelEx, {kInvalidParams});
                return;
            }
            txPowerLevel_ = p[0];
            controller_->setTxPowerDbm(levelDbm(txPowerLevel_));
            reply(kSetRfPowerLevelEx, {kSuccess});
        });

    add(kTransmitterTest,
        [this](const std::vector<uint8_t> &p)
        {
            // Only the first two of the four parameter bytes are used: mode, then channel.
            if (p.size() != 4 || (p[0] != kModeContinuousWave && p[0] != kModeContinuousModulation))
            {
                reply(kTransmitterTest, {kInvalidParams});
                return;
            }
            const uint8_t status = controller_->startContinuousTx(p[1]);
            // The Command Complete is queued before the vendor event, and the test state is
            // recorded only when the engine accepted the channel.
            reply(kTransmitterTest, {status});
            if (status == kSuccess)
            {
                testMode_ = p[0];
                testChannel_ = p[1];
                emitEvent(kVendorEvent, {kTestModeEntered});
            }
        });

    add(kTransmitterTestEnd,
        [this](const std::vector<uint8_t> &)
        {
            // No parameters are checked here; ending always reports success and clears mode and
            // channel even when no test ran.
            controller_->endTest();
            testMode_ = 0;
            testChannel_ = 0;
            reply(kTransmitterTestEnd, {kSuccess});
        });

    add(kSetSleep,
        [this](const std::vector<uint8_t> &p)
        {
            if (p.size() != 1 || p[0] > 1)
            {
                reply(kSetSleep, {kInvalidParams});
                return;
            }
            sleep_ = p[0] != 0;
            reply(kSetSleep, {kSuccess});
        });

    add(kSetMemoryEnable,
        [this](const std::vector<uint8_t> &p)
        {
            if (p.size() != 1)
            {
                reply(kSetMemoryEnable, {kInvalidParams});
                return;
            }
            memoryEnables_ = p[0];
            reply(kSetMemoryEnable, {kSuccess});
        });

    add(kPatchQuery, [this](const std::vector<uint8_t> &p) { patchQuery(p); });
    add(kPatchWrite, [this](const std::vector<uint8_t> &p) { patchData(kPatchWrite, p); });
    add(kPatchContinue, [this](const std::vector<uint8_t> &p) { patchData(kPatchContinue, p); });
    add(kWriteAtAddress, [this](const std::vector<uint8_t> &p) { writeAtAddress(p); });

    // The reply goes out first, and the core restarts one microsecond after the configured
    // response delay. The weak pointer lets the event do nothing if the model is destroyed before
    // it fires.
    add(kCpuReset,
        [this](const std::vector<uint8_t> &)
        {
            reply(kCpuReset, {kSuccess});
            // The core restarts once its answer is out.
            std::weak_ptr<Em9304Model *> weak = self_;
            clock_.schedule(clock_.now() + cfg_.controller.responseDelay + kNsPerUs,
                            [weak]
                            {
                                if (auto self = weak.lock())
                                {
                                    (*self)->cpuReset();
                                }
                            });
        });
}

// ---- Patch store -------------------------------------------------------------

void Em9304Model::patchQuery(const std::vector<uint8_t> &p)
{
    if (p.size() != 2)
    {
        reply(kPatchQuery, {kInvalidParams});
        return;
    }
    const uint16_t index = le16(p.data());
    // The answer is always 29 bytes. For an index past the end the status is kInvalidParams, but
    // the count and the echoed index are still filled in and the rest stays zero. Bytes 5..8,
    // 17..20 and 25 are never written.
    std::vector<uint8_t> ret(kQueryReturn, 0);
    ret[0] = index < visible_.size() ? kSuccess : kInvalidParams;
    put16(&ret[1], static_cast<uint16_t>(visible_.size()));
    put16(&ret[3], index);
    if (index < visible_.size())
    {
        const Container &c = visible_[index];
        put32(&ret[9], c.address);
        put32(&ret[13], c.size);
        put16(&ret[21], c.buildNumber);
        put16(&ret[23], c.userBuildNumber);
        ret[26] = c.version;
        ret[27] = c.type;
        ret[28] = c.id;
    }
    reply(kPatchQuery, ret);
}

void Em9304Model::patchData(uint16_t opcode, const std::vector<uint8_t> &p)
{
    // Counted for every write or continue, including rejected ones, so forced answers line up with
    // the command stream.
    const unsigned nth = patchCommands_++;
    uint8_t status = kSuccess;
    if (opcode == kPatchWrite)
    {
        // A new write always discards any unfinished upload, even when this write is then
        // rejected.
        pending_.reset();
        // 0xFF is a target that neither enable bit accepts, so an empty parameter list stays not
        // enabled. Its status is still kInvalidParams, because the length check runs first.
        const uint8_t target = p.empty() ? 0xFF : p[0];
        const bool enabled = (target == kTargetIram && (memoryEnables_ & kEnableIram) != 0) ||
                             (target == kTargetOtp && (memoryEnables_ & kEnableOtp) != 0);
        if (p.size() < 5)
        {
            status = kInvalidParams;
        }
        else if (!enabled)
        {
            status = kDisallowed;
        }
        else
        {
            // Parameters are target, a 32-bit total image size, then the first image bytes. The
            // size must lie between 20 (header plus CRC) and 0x4000.
            const uint32_t size = le32(&p[1]);
            if (size < kImageHeader + kImageCrc || size > kMaxImage)
            {
                status = kInvalidParams;
            }
            else
            {
                pending_ = Pending{target, size, std::vector<uint8_t>(p.begin() + 5, p.end())};
            }
        }
    }
    else if (!pending_)
    {
        status = kDisallowed;
    }
    else
    {
        pending_->image.insert(pending_->image.end(), p.begin(), p.end());
    }

    // The answer byte is 0 on failure, 1 when the image is complete and stored, and 2 when more
    // bytes are expected. For example, with size 100, a write carrying 60 bytes answers 2, and a
    // continue with 40 answers 1. A continue with 41 instead overshoots and drops the upload.
    uint8_t answer = 0;
    if (status == kSuccess && pending_)
    {
        if (pending_->image.size() > pending_->size)
        {
            status = kInvalidParams;
            pending_.reset();
        }
        else if (pending_->image.size() == pending_->size)
        {
            status = finishContainer();
            answer = status == kSuccess ? 1 : 0;
            pending_.reset();
        }
        else
        {
            answer = 2;
        }
    }
    auto forced = forcedAnswers_.find(nth);
    if (forced != forcedAnswers_.end())
    {
        // Only the answer byte is replaced, never the status, and each forced entry is used once.
        answer = forced->second;
        forcedAnswers_.erase(forced);
    }
    reply(opcode, {status, answer});
}

uint8_t Em9304Model::finishContainer()
{
    const std::vector<uint8_t> &img = pending_->image;
    const uint32_t size = pending_->size;
    // Called only when the image length equals `size`. The layout is magic (0..3), size (4..7),
    // build (8..9), user build (10..11), version, type and id (12..14), and a CRC over everything
    // but the last 4 bytes, which hold it.
    if (le32(img.data()) != kMagic || le32(&img[4]) != size ||
        crc32(img.data(), size - kImageCrc) != le32(&img[size - kImageCrc]))
    {
        return kInvalidParams;
    }

    Container c;
    c.size = size;
    c.buildNumber = le16(&img[8]);
    c.userBuildNumber = le16(&img[10]);
    c.version = img[12];
    c.type = img[13];
    c.id = img[14];
    c.image = img;
    // The first reference with the same identity decides the match. With no such reference,
    // matchesReference stays false and no mismatch is counted.
    for (const ReferenceContainer &r : kReferenceContainers)
    {
        if (r.id == c.id && r.buildNumber == c.buildNumber &&
            r.userBuildNumber == c.userBuildNumber && r.version == c.version && r.type == c.type)
        {
            c.matchesReference =
                r.size == img.size() && std::memcmp(r.image, img.data(), r.size) == 0;
            if (!c.matchesReference)
            {
                referenceMismatches_++;
            }
            break;
        }
    }
    // The address is allocated before the push, so the new container does not count against
    // itself. It is not added to visible_ here.
    c.address = allocate(pending_->target, size);
    store_.push_back(std::move(c));
    containersWritten_++;
    return kSuccess;
}

uint32_t Em9304Model::allocate(uint8_t target, uint32_t size)
{
    (void)size;
    const uint32_t base = target == kTargetIram ? kIramBase : kOtpBase;
    uint32_t next = base;
    for (const Container &c : store_)
    {
        if (c.address >= base && c.address < base + kRegionSize)
        {
            // The end of each container in the target's 64 KiB window is rounded up to a multiple
            // of 4. For example, 0x20000 plus 0x3FD gives 0x20400. Invalidated containers still
            // occupy space.
            next = std::max(next, (c.address + c.size + 3u) & ~3u);
        }
    }
    return next;
}

void Em9304Model::writeAtAddress(const std::vector<uint8_t> &p)
{
    // Parameters are address, magic and a word whose top byte is the invalid mark and whose low 24
    // bits must equal the container's size.
    if (p.size() != 12)
    {
        reply(kWriteAtAddress, {kInvalidParams});
        return;
    }
    const uint32_t address = le32(&p[0]);
    const uint32_t magic = le32(&p[4]);
    const uint32_t word = le32(&p[8]);
    for (Container &c : store_)
    {
        if (c.address == address && !c.invalidated)
        {
            if (magic == kMagic && (word >> 24) == kInvalidMark && (word & 0x00FFFFFFu) == c.size)
            {
                c.invalidated = true;
                reply(kWriteAtAddress, {kSuccess});
                return;
            }
            // Only the first live container at that address is considered; a wrong magic or word
            // refuses without looking further.
            break;
        }
    }
    reply(kWriteAtAddress, {kInvalidParams});
}

} // namespace sim::em9304
