// The phone of a board runner; see phone_script.hpp.
//
// Requests run asynchronously on the phone's host; what became of each is
// found by a poll every 10 ms of virtual time, which also reports the writes
// the phone received and the link coming and going.
#include "sim/boards/phone_script.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sim::boards
{

namespace
{

using namespace peers::phone;

// Interval between polls. poll reschedules itself this far ahead on every call, so polling never
// stops.
constexpr Time kPollPeriod = 10 * kNsPerMs;
constexpr uint16_t kImmediateAlertService = 0x1802;
constexpr uint16_t kAlertLevel = 0x2A06;
// The phone starts at kNear. The "away" and "near" actions move it between these two positions on
// the radio model.
const radio::Position kNear = {2, 0, 0};
const radio::Position kAway = {1000, 0, 0};

std::string hex(const std::vector<uint8_t> &bytes)
{
    // Each byte becomes a space and two hex digits, so {0x01, 0xAB} gives " 01 AB" and an empty
    // vector gives "". t holds the space, two digits and the terminator.
    std::string out;
    for (uint8_t b : bytes)
    {
        char t[4];
        std::snprintf(t, sizeof(t), " %02X", b);
        out += t;
    }
    return out;
}

bool parseHandle(const std::string &text, uint16_t &out)
{
    char *end = nullptr;
    // Base 0 accepts decimal, 0x-prefixed hex and leading-zero octal, so "0x10" and "16" both give
    // 16. Empty text, trailing characters, 0 and values above 0xFFFF are all rejected.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v == 0 || v > 0xFFFF)
    {
        return false;
    }
    out = static_cast<uint16_t>(v);
    return true;
}

bool parseBytes(const std::vector<std::string> &words, size_t from, std::vector<uint8_t> &out)
{
    out.clear();
    // Every word from index from onward must be a hex byte, as in "0A" or "ff". An empty tail
    // makes the call return false.
    for (size_t i = from; i < words.size(); i++)
    {
        char *end = nullptr;
        const unsigned long v = std::strtoul(words[i].c_str(), &end, 16);
        if (words[i].empty() || *end != '\0' || v > 0xFF)
        {
            return false;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return !out.empty();
}

// "mvota-update <file> [stop-after <bytes>]": the file's bytes, and where
// to stop; false with the reason.
bool parseUpdate(const std::vector<std::string> &a, std::vector<uint8_t> &file,
                 std::optional<uint32_t> &stopAfter, std::string &why)
{
    if (a.size() != 2 && !(a.size() == 4 && a[2] == "stop-after"))
    {
        why = "expected \"<time> phone mvota-update <file> [stop-after <bytes>]\"";
        return false;
    }
    std::ifstream in(a[1], std::ios::binary);
    if (!in)
    {
        why = "cannot read " + a[1];
        return false;
    }
    // The whole file is read as raw bytes and then checked by the update client before it is
    // accepted.
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!peers::MvotaClient::validFile(file, why))
    {
        why = a[1] + ": " + why;
        return false;
    }
    stopAfter.reset();
    if (a.size() == 4)
    {
        char *end = nullptr;
        // The count is read in base 0 and must be nonzero.
        const unsigned long v = std::strtoul(a[3].c_str(), &end, 0);
        if (a[3].empty() || *end != '\0' || v == 0 || v > 0xFFFFFFFFul)
        {
            why = "stop-after takes a byte count";
            return false;
        }
        stopAfter = static_cast<uint32_t>(v);
    }
    return true;
}

bool parseNumber(const std::string &text, uint32_t &out)
{
    char *end = nullptr;
    // Unlike parseHandle, zero is accepted here and the limit is 32 bits.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFul)
    {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// "ancs-add|ancs-modify <uid> <category> <flags> <title>[|<subtitle>[|<message>]]"
bool parseNotification(const std::vector<std::string> &a, AncsNotification &n)
{
    // The uid, category and flags come first, and category and flags must each fit in a byte.
    uint32_t uid = 0, category = 0, flags = 0;
    if (a.size() < 5 || !parseNumber(a[1], uid) || !parseNumber(a[2], category) ||
        !parseNumber(a[3], flags) || category > 0xFF || flags > 0xFF)
    {
        return false;
    }
    std::string text;
    // The words after the flags are joined back with single spaces, then split on '|'. For
    // example, "Hi there|Bob" gives title "Hi there", subtitle "Bob" and an empty message.
    for (size_t i = 4; i < a.size(); i++)
    {
        text += (i > 4 ? " " : "") + a[i];
    }
    std::vector<std::string> parts(1);
    for (char ch : text)
    {
        if (ch == '|')
        {
            parts.emplace_back();
        }
        else
        {
            parts.back() += ch;
        }
    }
    // More than two '|' characters are rejected. Any missing parts become empty strings after the
    // resize.
    if (parts.size() > 3)
    {
        return false;
    }
    parts.resize(3);
    n = AncsNotification{};
    n.uid = uid;
    n.category = static_cast<uint8_t>(category);
    n.flags = static_cast<uint8_t>(flags);
    n.title = parts[0];
    n.subtitle = parts[1];
    n.message = parts[2];
    return true;
}

// This only validates, for check. runAncs later parses the same line again to act on it.
bool isAncsLine(const std::vector<std::string> &a)
{
    if (a.empty())
    {
        return false;
    }
    const std::string &action = a[0];
    AncsNotification n;
    uint32_t v = 0;
    std::vector<uint8_t> bytes;
    if (action == "ancs-add" || action == "ancs-modify")
    {
        return parseNotification(a, n);
    }
    if (action == "ancs-remove")
    {
        return a.size() == 2 && parseNumber(a[1], v);
    }
    if (action == "ancs-fragments")
    {
        for (size_t i = 1; i < a.size(); i++)
        {
            // Each fragment size must be a nonzero number, and at least one size must be given.
            if (!parseNumber(a[i], v) || v == 0)
            {
                return false;
            }
        }
        return a.size() >= 2;
    }
    if (action == "ancs-source" || action == "ancs-data")
    {
        return a.size() >= 2 && parseBytes(a, 1, bytes);
    }
    return false;
}

} // namespace

PhoneScript::PhoneScript(radio::Air &air, std::function<controller::BdAddr()> board)
    : board_(std::move(board))
{
    // The phone is placed at kNear and serves an Immediate Alert service with a single Alert Level
    // characteristic. It is writable without response and starts at value 0.
    PhoneConfig pc;
    pc.position = kNear;
    phone_ = std::make_unique<Phone>(air, pc);
    gatt::CharacteristicDef level;
    level.uuid = Uuid::of16(kAlertLevel);
    level.properties = gatt::prop::kWriteWithoutResponse;
    level.permissions = gatt::perm::kWrite;
    level.value = {0};
    // The ANCS service is built on the phone, and the alert service definition is passed to it.
    ancs_ = std::make_unique<AncsService>(
        *phone_, std::vector<gatt::ServiceDef>{{Uuid::of16(kImmediateAlertService), true, {level}}});
    // Once the phone's GATT table exists, the handle of the Alert Level value is looked up. poll
    // uses it to label writes to that handle.
    for (const auto &c : phone_->served())
    {
        if (c.uuid == Uuid::of16(kAlertLevel))
        {
            alertLevel_ = c.valueHandle;
        }
    }
}

PhoneScript::~PhoneScript()
{
    // The reset in the body runs before any member is destroyed, so ancs_ goes while the phone it
    // was built on still exists.
    ancs_.reset();
}

bool PhoneScript::check(const ScenarioCommand &c, std::string &error)
{
    const std::vector<std::string> &a = c.args;
    // This runs when the scenario is loaded. run, startUpdate and runAncs rely on it and ignore
    // their own parse results.
    const std::string action = a.empty() ? "" : a[0];
    uint16_t handle = 0;
    std::vector<uint8_t> bytes;
    if (action == "mvota-update")
    {
        std::optional<uint32_t> stopAfter;
        std::string why;
        // A bad update line reports its own reason, such as an unreadable or invalid file.
        if (!parseUpdate(a, bytes, stopAfter, why))
        {
            error = "line " + std::to_string(c.line) + ": " + why;
            return false;
        }
        return true;
    }
    // A bare "pair" uses the phone's configured pairing request. "pair" with exactly six hex bytes
    // supplies one. A "write" needs at least one byte.
    const bool ok =
        ((action == "connect" || action == "disconnect" || action == "pair" ||
          action == "encrypt" || action == "discover" || action == "away" || action == "near" ||
          action == "mtu") &&
         a.size() == 1) ||
        (action == "pair" && a.size() == 7 && parseBytes(a, 1, bytes)) ||
        ((action == "read" || action == "subscribe") && a.size() == 2 &&
         parseHandle(a[1], handle)) ||
        (action == "subscribe" && a.size() == 3 && a[2] == "notify" && parseHandle(a[1], handle)) ||
        ((action == "write" || action == "write-cmd") && a.size() >= 3 &&
         parseHandle(a[1], handle) && parseBytes(a, 2, bytes)) ||
        isAncsLine(a);
    if (!ok)
    {
        error = "line " + std::to_string(c.line) +
                ": expected \"<time> phone connect|disconnect|pair|encrypt|discover|mtu|away|near\", "
                "\"<time> phone pair <6 hex bytes>\", "
                "\"<time> phone read|subscribe <handle>\", \"<time> phone subscribe <handle> notify\", "
                "\"<time> phone write|write-cmd <handle> <hex bytes>\", "
                "\"<time> phone mvota-update <file> [stop-after <bytes>]\", "
                "\"<time> phone ancs-add|ancs-modify <uid> <category> <flags> "
                "<title>[|<subtitle>[|<message>]]\", \"<time> phone ancs-remove <uid>\", "
                "\"<time> phone ancs-fragments <sizes>\", "
                "\"<time> phone ancs-source|ancs-data <hex bytes>\"";
    }
    return ok;
}

void PhoneScript::schedule(const std::vector<ScenarioCommand> &commands)
{
    for (const ScenarioCommand &c : commands)
    {
        // Each command is copied into its lambda, so the caller's vector does not need to outlive
        // the run.
        phone_->clock().schedule(c.at, [this, c] { run(c); });
    }
    // The first poll runs at time zero and then keeps rescheduling itself.
    phone_->clock().schedule(0, [this] { poll(); });
}

void PhoneScript::run(const ScenarioCommand &c)
{
    Phone &p = *phone_;
    const std::string &action = c.args[0];
    std::fprintf(stderr, "sim: phone %s at %s\n", action.c_str(),
                 secondsText(p.clock().now()).c_str());
    if (action == "mvota-update")
    {
        startUpdate(c);
        return;
    }
    if (action.rfind("ancs-", 0) == 0)
    {
        runAncs(c.args);
        return;
    }
    uint16_t handle = 0;
    std::vector<uint8_t> bytes;
    // Handle and bytes are parsed loosely here because check has already validated the line. For
    // "pair" the bytes start at index 1, and for "write" they start at index 2.
    if (c.args.size() >= 2)
    {
        parseHandle(c.args[1], handle);
        parseBytes(c.args, action == "pair" ? 1 : 2, bytes);
    }
    if (action == "connect")
    {
        Address board;
        board.type = Address::Type::Public;
        // The board's address is fetched when the command runs, not when it is scheduled.
        board.bytes = board_();
        watch(p.connect(board));
    }
    else if (action == "disconnect")
    {
        watch(p.disconnect());
    }
    else if (action == "pair")
    {
        // The pairing request is always cleared first. A plain "pair" therefore never reuses bytes
        // from an earlier "pair <bytes>".
        SecuritySettings security = p.config().security;
        security.pairingRequest.reset();
        if (bytes.size() == 6)
        {
            security.pairingRequest.emplace();
            std::copy(bytes.begin(), bytes.end(), security.pairingRequest->begin());
        }
        p.setSecurity(security);
        watch(p.pair());
    }
    else if (action == "encrypt")
    {
        watch(p.encrypt());
    }
    else if (action == "discover")
    {
        watch(p.discoverAll());
    }
    else if (action == "read")
    {
        watch(p.read(handle));
    }
    else if (action == "subscribe")
    {
        // Only the "notify" form has three words. It passes notify true and the other flag false,
        // and the plain form passes the reverse.
        const bool notify = c.args.size() == 3;
        watch(p.subscribe(handle, notify, !notify));
    }
    else if (action == "write")
    {
        watch(p.write(handle, bytes));
    }
    else if (action == "write-cmd")
    {
        watch(p.writeWithoutResponse(handle, bytes));
    }
    else if (action == "mtu")
    {
        watch(p.exchangeMtu());
    }
    else if (action == "away" || action == "near")
    {
        // Moving the phone sends no request, so nothing is watched.
        p.controller()->setPosition(action == "away" ? kAway : kNear);
    }
}

void PhoneScript::startUpdate(const ScenarioCommand &c)
{
    std::vector<uint8_t> file;
    peers::MvotaClient::Config config;
    std::string why;
    parseUpdate(c.args, file, config.stopAfter, why); // checked before the run
    // A new update replaces any running one. The old client is destroyed when update_ is
    // reassigned.
    update_ = std::make_unique<peers::MvotaClient>(*phone_, std::move(file), config);
    update_->onLine = [this](const std::string &line)
    {
        std::fprintf(stderr, "sim: phone MVOTA %s at %s\n", line.c_str(),
                     secondsText(phone_->clock().now()).c_str());
    };
    update_->start();
}

void PhoneScript::runAncs(const std::vector<std::string> &a)
{
    const std::string &action = a[0];
    AncsNotification n;
    uint32_t uid = 0;
    std::vector<uint8_t> bytes;
    if (action == "ancs-add" && parseNotification(a, n))
    {
        ancs_->add(n);
    }
    else if (action == "ancs-modify" && parseNotification(a, n))
    {
        ancs_->modify(n);
    }
    else if (action == "ancs-remove" && parseNumber(a[1], uid))
    {
        ancs_->remove(uid);
    }
    else if (action == "ancs-fragments")
    {
        std::vector<size_t> sizes;
        for (size_t i = 1; i < a.size(); i++)
        {
            // uid is reused as scratch for each fragment size.
            parseNumber(a[i], uid);
            sizes.push_back(uid);
        }
        ancs_->setFragmentSizes(sizes);
    }
    else if (action == "ancs-source" && parseBytes(a, 1, bytes))
    {
        ancs_->sendNotificationSourceRaw(bytes);
    }
    else if (action == "ancs-data" && parseBytes(a, 1, bytes))
    {
        ancs_->sendDataSourceRaw(bytes);
    }
}

void PhoneScript::watch(RequestPtr request)
{
    // The request is held until poll finds it done, reports it and drops it.
    pending_.push_back(std::move(request));
}

void PhoneScript::poll()
{
    Phone &p = *phone_;
    const std::string now = secondsText(p.clock().now());
    // Finished requests are reported and erased, and unfinished ones stay for the next poll. erase
    // returns the next element, so no element is skipped.
    for (auto it = pending_.begin(); it != pending_.end();)
    {
        const Request &r = **it;
        if (!r.done)
        {
            ++it;
            continue;
        }
        if (r.ok)
        {
            std::fprintf(stderr, "sim: phone %s done at %s%s%s\n", r.what.c_str(), now.c_str(),
                         r.value.empty() ? "" : ", value", hex(r.value).c_str());
        }
        else
        {
            std::fprintf(stderr,
                         "sim: phone %s failed at %s (ATT error 0x%02X, HCI status 0x%02X)\n",
                         r.what.c_str(), now.c_str(), r.attError, r.hciStatus);
        }
        it = pending_.erase(it);
    }
    if (p.connected() != wasConnected_)
    {
        wasConnected_ = p.connected();
        std::fprintf(stderr, "sim: phone %s at %s\n", wasConnected_ ? "link up" : "link down",
                     now.c_str());
    }
    // Pairings are noticed by count growth, and only the newest result is printed. If two pairings
    // finish within one poll period, only the later status appears.
    if (p.pairings().size() > pairingsSeen_)
    {
        pairingsSeen_ = p.pairings().size();
        const bool ok = p.pairings().back().status == PairingResult::Status::Success;
        std::fprintf(stderr, "sim: phone pairing %s at %s\n", ok ? "succeeded" : "failed",
                     now.c_str());
    }
    if (update_)
    {
        update_->poll();
    }
    const auto &writes = p.writesReceived();
    // writesSeen_ marks how far the received writes have been reported, so each write is printed
    // once.
    for (; writesSeen_ < writes.size(); writesSeen_++)
    {
        const ReceivedWrite &w = writes[writesSeen_];
        std::fprintf(stderr, "sim: phone received a write%s of handle 0x%04X:%s at %s%s\n",
                     w.command ? " command" : "", w.handle, hex(w.value).c_str(), now.c_str(),
                     w.handle == alertLevel_                ? " (its alert level)"
                     : w.handle == ancs_->controlPoint() ? " (its notification control point)"
                                                         : "");
    }
    // The next poll is always set 10 ms ahead, whether or not anything is pending.
    p.clock().schedule(p.clock().now() + kPollPeriod, [this] { poll(); });
}

} // namespace sim::boards
