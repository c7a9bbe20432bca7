// An ISO/IEC 7816-3 card for the smart-card interface model: answers a
// reset with its ATR and speaks T=0 with a transparent file of 256 bytes.
//
// What it models:
// - Contacts: with supply off the card is dead; with the reset line held it
//   is in reset; releasing the reset line while supply and clock are on
//   makes it send its answer to reset 10 ETUs later.
// - T=0 commands (CLA INS P1 P2 P3), CLA 0x00 only: READ BINARY (0xB0)
//   answers the procedure byte INS, P3 bytes (256 for 0) from offset P1P2 and
//   90 00; UPDATE BINARY (0xD6) answers INS, takes P3 bytes and answers
//   90 00 once it has them all. A range beyond the file answers 6B 00, another
//   class 6E 00, another instruction 6D 00. Each answer starts 4 ETUs after
//   the command's last character (16 ETUs between leading edges).
//
// What it approximates: the card runs at whatever rate the interface uses
// (no PPS exchange); there is no character repetition: a character the card
// rejects is an error on the interface side and the card forgets it; a
// corrupted character from the card is lost.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace sim::orvane3
{

class SmartCard
{
  public:
    static constexpr std::size_t kFileSize = 256;
    static constexpr uint8_t kReadBinary = 0xB0;
    static constexpr uint8_t kUpdateBinary = 0xD6;
    static constexpr unsigned kAtrDelayEtus = 10;
    static constexpr unsigned kTurnaroundEtus = 4;

    // One character the card will send, after `gapEtus` of idle line.
    struct Output
    {
        uint8_t byte;
        unsigned gapEtus;
        bool corrupt;
    };

    SmartCard();

    // ---- Contacts and characters, driven by the interface model ----
    void setContacts(bool supply, bool clock, bool resetReleased);
    // One character from the interface; false signals a parity error back.
    bool receive(uint8_t byte);
    bool hasOutput() const { return !out_.empty(); }
    const Output &peekOutput() const { return out_.front(); }
    void popOutput() { out_.pop_front(); }
    // Called whenever the card has a new character to send.
    void setOutputListener(std::function<void()> listener) { listener_ = std::move(listener); }

    // ---- Test hooks ----
    void setAtr(std::vector<uint8_t> atr) { atr_ = std::move(atr); }
    const std::vector<uint8_t> &atr() const { return atr_; }
    std::array<uint8_t, kFileSize> &file() { return file_; }
    // The next character the card sends arrives with a parity error.
    void corruptNextOutput() { corruptNext_ = true; }
    // The card signals an error for the next character it receives.
    void rejectNextInput() { rejectNext_ = true; }
    // Queues raw characters, as a card answering on its own would.
    void send(const std::vector<uint8_t> &bytes, unsigned firstGapEtus = kTurnaroundEtus);

    bool powered() const { return state_ != State::Off; }
    bool inReset() const { return state_ == State::Reset; }
    unsigned resets() const { return resets_; }
    // Every character received, and each complete command header.
    const std::vector<uint8_t> &received() const { return received_; }
    const std::vector<std::vector<uint8_t>> &commands() const { return commands_; }

  private:
    enum class State
    {
        Off,
        Reset,
        Ready,
    };

    void command();
    void answer(std::initializer_list<uint8_t> status);
    void queue(uint8_t byte, unsigned gapEtus);

    State state_ = State::Off;
    std::vector<uint8_t> atr_;
    std::array<uint8_t, kFileSize> file_{};
    std::deque<Output> out_;
    std::function<void()> listener_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> dataIn_;
    uint32_t dataOffset_ = 0;
    uint32_t dataExpected_ = 0;
    bool corruptNext_ = false;
    bool rejectNext_ = false;
    unsigned resets_ = 0;
    std::vector<uint8_t> received_;
    std::vector<std::vector<uint8_t>> commands_;
};

} // namespace sim::orvane3
