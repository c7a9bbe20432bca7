// Runs the target build of the flash algorithm on an emulated Cortex-M4 the
// way a debugger's flash host does: the image's PrgCode and initialised
// PrgData copied into RAM, the uninitialised PrgData left holding whatever
// was there, r9 set to where PrgData went, and each entry point called with
// its arguments in r0-r3 and a return address the host owns.
//
// The boot-ROM entry points are hooked to the first-generation flash array
// that the host tests use. The same calls are made with the image at several
// places, one of them with the data far away from the code, which only
// static-base addressing survives; every placement must give the same
// results and the same flash contents, and those must be the expected ones.
//
// Usage: flash_loader_emulator <flash_loader.elf>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mv_hal_flash_helper.h"
#include "sim/orvane/flash_array.hpp"
#include "test_bytes.hpp"

namespace
{

using sim::orvane::FlashArray;

// Pass and fail counters that only check() changes. main exits with 0 only when no check failed
// and at least one passed, so a run that made no checks at all still fails.
int g_failures = 0;
int g_passes = 0;

// Prints one ok or FAIL line and bumps exactly one counter. It never stops the run, so every later
// check still reports.
void check(bool ok, const std::string &what)
{
    std::printf("%s%s\n", ok ? "ok:   " : "FAIL: ", what.c_str());
    (ok ? g_passes : g_failures)++;
}

// ---- A minimal ELF32 little-endian reader -------------------------------------

using testsupport::get16;
using testsupport::get32;

// One entry of the section header table: the section's name, type, link address and size. File
// bytes are copied only for sections that take up space in the file.
struct Section
{
    std::string name;
    uint32_t type = 0;
    uint32_t addr = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes; // empty for NOBITS
};

// Every section plus a name-to-value symbol map. code, data, zero and dscr point into the sections
// vector, so that vector must not grow once loadImage has set them, or the pointers dangle.
struct Image
{
    std::vector<Section> sections;
    // Symbols from every symbol table go into one map, so a name seen twice keeps the value of the
    // last entry read.
    std::map<std::string, uint32_t> symbols;
    const Section *code = nullptr;
    const Section *data = nullptr;
    const Section *zero = nullptr;
    const Section *dscr = nullptr;
};

// The standard ELF section type numbers for a symbol table and for a section that takes no file
// space.
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtNobits = 8;

// Reads the whole file, checks the ELF header, then takes three passes. The first builds the
// sections, the second reads every symbol table into the map, and the third finds the named
// sections by name. Each failure prints its own FAIL line and returns false.
bool loadImage(const char *path, Image &img)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector, which the size test below turns into the
    // not-an-ELF message.
    const std::vector<uint8_t> f{std::istreambuf_iterator<char>(in), {}};
    // 52 is the size of an ELF32 header. The first six bytes must be the magic, class 1 (32-bit)
    // and data 1 (little-endian), and the 16-bit machine field at offset 18 must be ARM.
    if (f.size() < 52 ||
        std::memcmp(f.data(),
                    "\x7f"
                    "ELF\x01\x01",
                    6) != 0 ||
        get16(f, 18) != 40 /* EM_ARM */)
    {
        std::printf("FAIL: %s is not a 32-bit little-endian ARM ELF file\n", path);
        return false;
    }
    // ELF32 header fields: the section header table offset at 32, the entry size at 46, the entry
    // count at 48 and the section-name string table index at 50.
    const uint32_t shoff = get32(f, 32);
    const uint16_t shentsize = get16(f, 46), shnum = get16(f, 48), shstrndx = get16(f, 50);
    // Reads one 32-bit field of section header i. The offsets used below are 0 name, 4 type, 12
    // address, 16 file offset, 20 size and 24 link.
    auto shdr = [&](unsigned i, unsigned field) { return get32(f, shoff + i * shentsize + field); };
    // Collects bytes up to a NUL. f.at throws std::out_of_range if the file ends before a
    // terminator.
    auto cstr = [&](uint32_t off)
    {
        std::string s;
        while (f.at(off) != 0)
        {
            s.push_back(static_cast<char>(f[off++]));
        }
        return s;
    };
    // The file offset of the section-name string table, against which each section's name offset
    // is resolved.
    const uint32_t shstr = shdr(shstrndx, 16);
    for (unsigned i = 0; i < shnum; i++)
    {
        Section s;
        s.name = cstr(shstr + shdr(i, 0));
        s.type = shdr(i, 4);
        s.addr = shdr(i, 12);
        s.size = shdr(i, 20);
        // Null sections and NOBITS sections have no bytes in the file, so their byte vectors stay
        // empty.
        if (s.type != kShtNobits && s.type != 0)
        {
            const uint32_t off = shdr(i, 16);
            s.bytes.assign(f.begin() + off, f.begin() + off + s.size);
        }
        img.sections.push_back(std::move(s));
    }
    for (unsigned i = 0; i < shnum; i++)
    {
        if (shdr(i, 4) != kShtSymtab)
        {
            continue;
        }
        // The symbol table's link field names its string table section, whose file offset is what
        // strtab holds.
        const uint32_t off = shdr(i, 16), size = shdr(i, 20), strtab = shdr(shdr(i, 24), 16);
        // ELF32 symbols are 16 bytes each, with the name offset at 0 and the value at 4. The bound
        // skips a partial entry at the end, so a 48-byte table gives entries at off, off+16 and
        // off+32.
        for (uint32_t e = off; e + 16 <= off + size; e += 16)
        {
            img.symbols[cstr(strtab + get32(f, e))] = get32(f, e + 4);
        }
    }
    // PrgData can appear twice, as an initialised part and as a NOBITS part, and the section type
    // decides which pointer each one fills. If a name repeats, the last section with it wins.
    for (const auto &s : img.sections)
    {
        if (s.name == "PrgCode")
        {
            img.code = &s;
        }
        else if (s.name == "PrgData")
        {
            (s.type == kShtNobits ? img.zero : img.data) = &s;
        }
        else if (s.name == "DevDscr")
        {
            img.dscr = &s;
        }
    }
    // All four must be present, because the emulator and the device-record check dereference them
    // without testing.
    if (!img.code || !img.data || !img.zero || !img.dscr)
    {
        std::printf("FAIL: %s lacks PrgCode, PrgData or DevDscr\n", path);
        return false;
    }
    return true;
}

// ---- The emulated core and its surroundings ------------------------------------

constexpr uint32_t kRomBase = 0x08000000u;
// 4 KB of boot ROM, mapped read and execute only.
constexpr uint32_t kRomSize = 0x1000u;
constexpr uint32_t kRamBase = 0x10000000u;
// 256 KB of RAM from 0x10000000, so its end is 0x10040000, the same value as kStackTop.
constexpr uint32_t kRamSize = 0x40000u;
constexpr uint32_t kHostBuffer = 0x10034000u; // the debugger's page buffer
constexpr uint32_t kReturn = 0x10038000u;     // the debugger's return address
// The stack starts at the very top of RAM and grows down, and call() requires SP to be back at
// this value afterwards.
constexpr uint32_t kStackTop = 0x10040000u;
// Limits each call, so a loop that never returns ends the emulation instead of hanging the test.
constexpr uint64_t kMaxInstructions = 200000;

// Where one session puts PrgCode and PrgData in emulated RAM, with a label for the messages.
struct Placement
{
    const char *what;
    uint32_t code;
    uint32_t data;
};

// One unicorn engine per session. The constructor maps ROM and RAM, fills them, loads the image
// and hooks the ROM. call() runs one entry point, and each ROM entry it reaches is served by rom()
// from this object's own FlashArray.
class Emulator
{
  public:
    Emulator(const Image &img, const Placement &at) : img_(img), at_(at)
    {
        // The && chain stops at the first failing step, leaving ok_ false and skipping the rest.
        // M-class Thumb mode matches a core that runs only Thumb code.
        ok_ = uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_) ==
                  UC_ERR_OK &&
              uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4) == UC_ERR_OK &&
              uc_mem_map(uc_, kRomBase, kRomSize, UC_PROT_READ | UC_PROT_EXEC) == UC_ERR_OK &&
              uc_mem_map(uc_, kRamBase, kRamSize, UC_PROT_ALL) == UC_ERR_OK;
        if (!ok_)
        {
            // Set-up stops here. uc_ may already be open, and the destructor closes it.
            return;
        }
        // Every ROM halfword returns; the hook does the work before it does.
        const std::vector<uint8_t> bxlr = []
        {
            std::vector<uint8_t> v(kRomSize);
            for (size_t i = 0; i < v.size(); i += 2)
            {
                v[i] = 0x70;
                v[i + 1] = 0x47;
            }
            return v;
        }();
        uc_mem_write(uc_, kRomBase, bxlr.data(), bxlr.size());
        // RAM as a debugger finds it: not zero.
        const std::vector<uint8_t> stale(kRamSize, 0xA5);
        // Stale, non-zero RAM means any code that assumes the NOBITS part of PrgData starts at
        // zero reads 0xA5 bytes and goes wrong.
        uc_mem_write(uc_, kRamBase, stale.data(), stale.size());
        // The loaded image: PrgCode and the initialised PrgData only.
        uc_mem_write(uc_, at.code, img.code->bytes.data(), img.code->bytes.size());
        uc_mem_write(uc_, at.data, img.data->bytes.data(), img.data->bytes.size());
        uc_hook hook;
        // The hook runs on every instruction fetched from ROM. Because each ROM halfword returns
        // at once, it fires only at the called address, and the r0 it writes is what the caller
        // sees.
        ok_ = uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&Emulator::onRom),
                          this, kRomBase, kRomBase + kRomSize - 1) == UC_ERR_OK;
    }
    ~Emulator()
    {
        if (uc_)
        {
            uc_close(uc_);
        }
    }
    // Not copyable: the object owns the engine handle, and the hook's user pointer is this
    // object's address.
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    bool ok() const { return ok_; }
    FlashArray &flash() { return flash_; }
    // Counts every program call that reaches the ROM, refused ones included. This lets the session
    // prove the algorithm refused a request before the ROM was asked.
    unsigned romProgramCalls() const { return romProgramCalls_; }

    // Puts a page of data where the debugger's buffer is. The session then passes kHostBuffer to
    // ProgramPage as the source address.
    void writeHostBuffer(const std::vector<uint8_t> &bytes)
    {
        uc_mem_write(uc_, kHostBuffer, bytes.data(), bytes.size());
    }

    // Calls an entry point as the debugger does; returns r0, or -1000 when the
    // call did not come back cleanly.
    int call(const char *entry, std::vector<uint32_t> args)
    {
        const auto sym = img_.symbols.find(entry);
        if (sym == img_.symbols.end())
        {
            check(false, std::string("entry point ") + entry + " in the image");
            return -1000;
        }
        // resize pads to four arguments with zeros and also drops any beyond four, since only
        // r0-r3 carry arguments.
        args.resize(4, 0);
        const int argRegs[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
        for (int i = 0; i < 4; i++)
        {
            write(argRegs[i], args[static_cast<size_t>(i)]);
        }
        // Callee-saved registers hold markers the call must give back.
        const int saved[] = {UC_ARM_REG_R4, UC_ARM_REG_R5,  UC_ARM_REG_R6, UC_ARM_REG_R7,
                             UC_ARM_REG_R8, UC_ARM_REG_R10, UC_ARM_REG_R11};
        for (int r : saved)
        {
            write(r, 0xC0DE0000u + static_cast<uint32_t>(r));
        }
        // r12 is a scratch register the callee may change, so it gets a marker but is not checked
        // afterwards.
        write(UC_ARM_REG_R12, 0xDEADBEEFu);
        // r9 carries the static base: the address where PrgData actually went, not where it was
        // linked.
        write(UC_ARM_REG_R9, at_.data);
        write(UC_ARM_REG_SP, kStackTop);
        // Bit 0 marks a Thumb return address. The emulation is told to end at kReturn, so the
        // callee's final return is what stops it.
        write(UC_ARM_REG_LR, kReturn | 1u);

        // Moves the entry from its link address to its placed address using its offset within
        // PrgCode. For example, a symbol 0x40 past PrgCode's link address, with the code placed at
        // 0x10012340, starts at 0x10012380 with bit 0 set for Thumb.
        const uint32_t pc = at_.code + (sym->second - img_.code->addr);
        romError_.clear();
        const uc_err err = uc_emu_start(uc_, pc | 1u, kReturn, 0, kMaxInstructions);
        // Running out of the instruction budget also returns UC_ERR_OK, but leaves PC short of
        // kReturn, so it still counts as not clean. A non-empty romError_ means the hook stopped
        // the run.
        bool clean = err == UC_ERR_OK && read(UC_ARM_REG_PC) == kReturn && romError_.empty();
        clean = clean && read(UC_ARM_REG_R9) == at_.data && read(UC_ARM_REG_SP) == kStackTop;
        for (int r : saved)
        {
            clean = clean && read(r) == 0xC0DE0000u + static_cast<uint32_t>(r);
        }
        if (!clean)
        {
            check(false, std::string(at_.what) + ": " + entry + " returns cleanly (" +
                             uc_strerror(err) + (romError_.empty() ? "" : ", " + romError_) + ")");
            return -1000;
        }
        // r0 is read back as an int, so negative codes the ROM returns stay negative in the
        // results.
        return static_cast<int>(read(UC_ARM_REG_R0));
    }

  private:
    uint32_t read(int reg)
    {
        uint32_t v = 0;
        uc_reg_read(uc_, reg, &v);
        return v;
    }
    void write(int reg, uint32_t v) { uc_reg_write(uc_, reg, &v); }

    // A static function unicorn can call, with this object passed as the user pointer.
    static void onRom(uc_engine *, uint64_t address, uint32_t, void *user)
    {
        static_cast<Emulator *>(user)->rom(static_cast<uint32_t>(address));
    }

    // Serves one ROM call. It reads the arguments from r0-r3, picks the operation by entry
    // address, and puts the result in r0 before the ROM's return instruction runs.
    void rom(uint32_t address)
    {
        const uint32_t a0 = read(UC_ARM_REG_R0), a1 = read(UC_ARM_REG_R1), a2 = read(UC_ARM_REG_R2),
                       a3 = read(UC_ARM_REG_R3);
        int result;
        // The PC the hook sees is even. OR-ing in bit 0 compares it with the odd Thumb function
        // addresses the code calls.
        switch (address | 1u)
        {
            case 0x0800004Du:
                result = flash_.massErase(a0, a1);
                break;
            case 0x08000051u:
                result = flash_.pageErase(a0, a1, a2);
                break;
            case 0x08000055u:
                romProgramCalls_++;
                // The word count in r3 is checked against the flash size before anything is
                // allocated, so a garbage count yields an argument error instead of a huge buffer.
                if (a3 > FlashArray::kBytes / 4u)
                {
                    result = FlashArray::kErrArgument;
                    break;
                }
                {
                    std::vector<uint32_t> words(a3);
                    // The source words come from emulated memory at r1. If they cannot be read,
                    // the run stops and call() reports it as not clean. A count of zero skips the
                    // read.
                    if (a3 != 0 && uc_mem_read(uc_, a1, words.data(), a3 * 4u) != UC_ERR_OK)
                    {
                        romError_ = "program source not readable";
                        uc_emu_stop(uc_);
                        return;
                    }
                    result = flash_.programMain(a0, words.data(), a2, a3);
                }
                break;
            // Any other ROM address stops the run with the address in the message, so calls into
            // ROM the hook does not model are caught.
            default:
                char text[64];
                std::snprintf(text, sizeof text, "unexpected boot-ROM call at 0x%08X", address);
                romError_ = text;
                uc_emu_stop(uc_);
                return;
        }
        write(UC_ARM_REG_R0, static_cast<uint32_t>(result));
    }

    // A reference only: the Image must outlive the Emulator.
    const Image &img_;
    Placement at_;
    uc_engine *uc_ = nullptr;
    bool ok_ = false;
    // Each Emulator builds its own FlashArray, so every placement starts from a freshly
    // constructed array.
    FlashArray flash_{MV_HAL_FLASH_PROGRAM_KEY};
    unsigned romProgramCalls_ = 0;
    // Cleared at the start of each call. It is set only when rom() stopped the run.
    std::string romError_;
};

// ---- The session a debugger would run -------------------------------------------

constexpr uint32_t kPage = FlashArray::kPageBytes;

// Byte i is the low 8 bits of seed + 13·i + i/128. With seed 0x10: i=0 gives 0x10, i=1 gives 0x1D,
// i=128 gives 0x691, whose low byte is 0x91. The i/128 term stops the 256-byte repeat that 13·i
// alone would give, so a shifted write shows up in the compare.
std::vector<uint8_t> pattern(uint32_t size, uint8_t seed)
{
    std::vector<uint8_t> v(size);
    for (uint32_t i = 0; i < size; i++)
    {
        v[i] = static_cast<uint8_t>(seed + i * 13u + (i >> 7));
    }
    return v;
}

// One placement's results, in the order the calls were made, and its final flash image. Both are
// compared with the expectations and with the first placement.
struct Outcome
{
    std::vector<int> results;
    std::vector<uint8_t> flash;
};

// Runs two Init-to-UnInit sessions on a fresh emulator. It returns false only if set-up fails. A
// call that fails inside appears as -1000 in the results rather than ending the session.
bool runSession(const Image &img, const Placement &at, Outcome &out)
{
    Emulator emu(img, at);
    if (!emu.ok())
    {
        check(false, std::string(at.what) + ": emulator set-up");
        return false;
    }
    // a is two pages long so that the over-sized program request has data behind it.
    const auto a = pattern(2 * kPage, 0x10), b = pattern(kPage, 0x20), c = pattern(kPage, 0x30),
               d = pattern(kPage, 0x40);
    auto &r = out.results;
    // The buffer is rewritten before every ProgramPage, because each call reads its data from
    // kHostBuffer.
    auto program = [&](uint32_t adr, uint32_t sz, const std::vector<uint8_t> &bytes)
    {
        emu.writeHostBuffer(bytes);
        return emu.call("ProgramPage", {adr, sz, kHostBuffer});
    };

    r.push_back(emu.call("Init", {0x00000000u, 48000000u, 1u}));
    // Chip erase with instance 1 failing: non-zero, instance 0 erased anyway.
    r.push_back(program(0x00000000u, kPage, a));
    emu.flash().setInstanceFailing(1, true);
    r.push_back(emu.call("EraseChip", {}));
    emu.flash().setInstanceFailing(1, false);
    // Records the erase check as a result: 0 if byte 0 reads erased after the failed chip erase,
    // -1 otherwise.
    r.push_back(emu.flash().byte(0) == 0xFF ? 0 : -1);
    // A second chip erase with no failing instance leaves the whole array erased before the second
    // session.
    r.push_back(emu.call("EraseChip", {}));
    r.push_back(emu.call("UnInit", {1u}));

    r.push_back(emu.call("Init", {0x00000000u, 48000000u, 2u}));
    r.push_back(program(0x00000000u, kPage, a));
    r.push_back(program(0x00000802u, kPage, b)); // lands at 0x800
    r.push_back(program(0x00041000u, 100u, c));  // the rest of the page stays erased
    // These two pages are programmed and then erased again, so the expected flash holds nothing at
    // 0x3F800 or 0x40800.
    r.push_back(program(0x0003F800u, kPage, d));
    r.push_back(emu.call("EraseSector", {0x0003F800u})); // instance 0, page 127
    r.push_back(program(0x00040800u, kPage, d));
    r.push_back(emu.call("EraseSector", {0x00040800u})); // instance 1, page 1
    // Refused by the algorithm itself, before the boot ROM is asked: the
    // ROM would refuse the near-end pages too, but with a code of its own.
    const unsigned romCallsBefore = emu.romProgramCalls();
    r.push_back(program(0x00080000u, 16u, a));       // outside the device
    r.push_back(program(0x00000000u, 2 * kPage, a)); // more than a page
    r.push_back(program(0x0007FC00u, 16u, a));       // the page-sized write runs past the end
    r.push_back(program(0x0007F804u, kPage, a));
    r.push_back(static_cast<int>(emu.romProgramCalls() - romCallsBefore));
    // The last page is programmed and stays, and the expected flash carries d at 0x7F800.
    r.push_back(program(0x0007F800u, kPage, d)); // the last page itself
    r.push_back(emu.call("EraseSector", {0x00080000u}));
    r.push_back(emu.call("UnInit", {2u}));

    const auto contents = emu.flash().contents();
    out.flash.assign(contents.begin(), contents.end());
    return true;
}

// All 0xFF except the writes still standing when the sessions end: the first page of a at 0, b at
// 0x800, the first 100 bytes of c at 0x41000 and d at 0x7F800.
std::vector<uint8_t> expectedFlash()
{
    std::vector<uint8_t> f(FlashArray::kBytes, 0xFF);
    const auto a = pattern(2 * kPage, 0x10), b = pattern(kPage, 0x20), c = pattern(kPage, 0x30),
               d = pattern(kPage, 0x40);
    // Only one page of a: the first program call used a page size, and the two-page request was
    // refused.
    std::copy(a.begin(), a.begin() + kPage, f.begin());
    std::copy(b.begin(), b.end(), f.begin() + 0x800);
    std::copy(c.begin(), c.begin() + 100, f.begin() + 0x41000);
    std::copy(d.begin(), d.end(), f.begin() + 0x7F800);
    return f;
}

// Checks the DevDscr section byte by byte: the FlashDevice symbol must start it and it must be
// 4256 bytes. The name runs from byte 2 and is zero-padded up to byte 130, the header fields
// follow, and the sector list starts at 160 and ends with an all-ones pair followed by zeros.
void checkDeviceRecord(const Image &img)
{
    const auto &d = img.dscr->bytes;
    const auto dev = img.symbols.find("FlashDevice");
    check(dev != img.symbols.end() && dev->second == img.dscr->addr && d.size() == 4256,
          "DevDscr holds the 4256-byte FlashDevice record");
    // Without this return, the fixed offsets below would index past a short vector.
    if (d.size() != 4256)
    {
        return;
    }
    const std::string name = "Morvu Micro Orvane";
    bool padded = true;
    for (size_t i = 2 + name.size(); i < 130; i++)
    {
        padded = padded && d[i] == 0;
    }
    check(get16(d, 0) == 0x0101 && std::memcmp(&d[2], name.data(), name.size()) == 0 && padded &&
              get16(d, 130) == 1 && get32(d, 132) == 0 && get32(d, 136) == 0x80000 &&
              get32(d, 140) == 0x800 && get32(d, 144) == 0 && d[148] == 0xFF &&
              get32(d, 152) == 100 && get32(d, 156) == 3000,
          "FlashDevice header fields as published");
    bool rest = true;
    for (size_t i = 176; i < d.size(); i++)
    {
        rest = rest && d[i] == 0;
    }
    check(get32(d, 160) == 0x800 && get32(d, 164) == 0 && get32(d, 168) == 0xFFFFFFFFu &&
              get32(d, 172) == 0xFFFFFFFFu && rest,
          "FlashDevice sector list: 2 KB sectors from 0, end marker, zeros");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::printf("usage: %s <flash_loader.elf>\n"
                    "Runs the target build of the flash algorithm on an emulated Cortex-M4 as a\n"
                    "debugger's flash host does, and checks its results and the flash contents.\n",
                    argv[0]);
        return 0;
    }
    if (argc != 2)
    {
        if (argc < 2)
        {
            std::fprintf(stderr, "%s: missing <flash_loader.elf> (see --help)\n", argv[0]);
        }
        else
        {
            std::fprintf(stderr, "%s: unexpected argument %s (see --help)\n", argv[0], argv[2]);
        }
        return 2;
    }
    Image img;
    if (!loadImage(argv[1], img))
    {
        return 1;
    }
    checkDeviceRecord(img);

    // The link-time distance from PrgCode to PrgData. The first two placements keep it and the
    // third does not, so only data addressed through r9 survives the third.
    const uint32_t dataOffset = img.data->addr - img.code->addr;
    const Placement placements[] = {
        {"at 0x10000000, data following", 0x10000000u, 0x10000000u + dataOffset},
        {"at 0x10012340, data following", 0x10012340u, 0x10012340u + dataOffset},
        {"code at 0x10021000, data at 0x1002C000", 0x10021000u, 0x1002C000u},
    };
    // One entry per push in runSession, in the same order. The second session runs Init, four
    // programs, an erase, a program and an erase (all 0), then four refusals (1), the ROM-call
    // count (0), the last page (0), the out-of-range erase (1) and UnInit (0).
    const std::vector<int> expectedResults = {
        0, 0, FlashArray::kErrFailed,
        0, 0, 0, // first session
        0, 0, 0,
        0, 0, 0,
        0, 0, 1,
        1, 1, 1,
        0, 0, 1,
        0, // second session
    };
    const auto expected = expectedFlash();

    // Holds only the sessions that set up, since a failed set-up is skipped.
    std::vector<Outcome> outcomes;
    for (const auto &at : placements)
    {
        Outcome out;
        if (!runSession(img, at, out))
        {
            continue;
        }
        check(out.results == expectedResults, std::string(at.what) + ": call results as expected");
        // Starting at size means no difference. It only adds a location to the message, so flash
        // images that differ only in length fail without one.
        size_t firstDiff = out.flash.size();
        for (size_t i = 0; i < out.flash.size() && i < expected.size(); i++)
        {
            if (out.flash[i] != expected[i])
            {
                firstDiff = i;
                break;
            }
        }
        char where[64] = "";
        if (firstDiff != out.flash.size())
        {
            std::snprintf(where, sizeof where, " (first difference at 0x%05zX)", firstDiff);
        }
        check(out.flash == expected, std::string(at.what) + ": flash contents as expected" + where);
        outcomes.push_back(std::move(out));
    }
    // Every later outcome must match the first one exactly, in results and in flash.
    for (size_t i = 1; i < outcomes.size(); i++)
    {
        check(outcomes[i].results == outcomes[0].results && outcomes[i].flash == outcomes[0].flash,
              std::string(placements[i].what) + ": same results and flash as " +
                  placements[0].what);
    }

    std::printf("emulation: %d passed, %d failed\n", g_passes, g_failures);
    // A run with zero passes fails too.
    return g_failures == 0 && g_passes > 0 ? 0 : 1;
}
