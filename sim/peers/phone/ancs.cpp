// The phone's notification center; see ancs.hpp.
#include "sim/peers/phone/ancs.hpp"

#include <algorithm>
#include <memory>

namespace sim::peers::phone
{

namespace ancs
{
// UUIDs of the notification service and its three characteristics, parsed anew on each call.
Uuid serviceUuid()
{
    return Uuid::parse("7905F431-B5CE-4E99-A40F-4B1E122D00D0");
}
Uuid notificationSourceUuid()
{
    return Uuid::parse("9FBF120D-6301-42D9-8C58-25E699A21DBD");
}
Uuid controlPointUuid()
{
    return Uuid::parse("69D1D8F3-45E1-49A8-9821-9BBDFDAAD9D9");
}
Uuid dataSourceUuid()
{
    return Uuid::parse("22EAC6E9-24D6-4BB5-BE44-B36ACE7C7BFB");
}
} // namespace ancs

namespace
{

// Notification attribute ids.
enum : uint8_t
{
    // Title, subtitle and message requests carry a two-byte maximum length after the id; the other
    // ids do not.
    kAttrAppIdentifier = 0,
    kAttrTitle = 1,
    kAttrSubtitle = 2,
    kAttrMessage = 3,
    kAttrMessageSize = 4,
    kAttrDate = 5,
    kAttrPositiveActionLabel = 6,
    kAttrNegativeActionLabel = 7,
};
// The only app attribute answered.
constexpr uint8_t kAppAttrDisplayName = 0;

// The phone answers a command within a connection event or so.
constexpr Time kAnswerDelay = kNsPerMs;

void putLe16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void putLe32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
    {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// Attribute encoding: id, little-endian two-byte length, then the bytes.
void putAttribute(std::vector<uint8_t> &out, uint8_t id, const std::string &value)
{
    out.push_back(id);
    putLe16(out, static_cast<uint16_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// Everything the characteristics need: an encrypted link.
constexpr uint32_t kEncryptedWrite = gatt::perm::kWrite | gatt::perm::kWriteEncrypt;
// The notification and data source CCCs can be read or written only over an encrypted link.
constexpr uint32_t kEncryptedCcc =
    gatt::perm::kRead | gatt::perm::kReadEncrypt | gatt::perm::kWrite | gatt::perm::kWriteEncrypt;

} // namespace

// Builds the service's three characteristics, adds it to the caller's services, serves them all in
// one call, then takes the handles it needs from the result. Characteristics are matched by UUID
// within this service only. Writes to the control point and to the notification source CCC are
// then routed to this object.
AncsService::AncsService(Phone &phone, const std::vector<gatt::ServiceDef> &others) : phone_(phone)
{
    gatt::CharacteristicDef ns;
    ns.uuid = ancs::notificationSourceUuid();
    ns.properties = gatt::prop::kNotify;
    ns.permissions = 0;
    ns.cccPermissions = kEncryptedCcc;
    gatt::CharacteristicDef cp;
    cp.uuid = ancs::controlPointUuid();
    cp.properties = gatt::prop::kWrite;
    cp.permissions = kEncryptedWrite;
    gatt::CharacteristicDef ds;
    ds.uuid = ancs::dataSourceUuid();
    ds.properties = gatt::prop::kNotify;
    ds.permissions = 0;
    ds.cccPermissions = kEncryptedCcc;

    std::vector<gatt::ServiceDef> services = others;
    services.push_back({ancs::serviceUuid(), true, {ns, cp, ds}});
    for (const gatt::ServedCharacteristic &c : phone_.serve(services))
    {
        if (c.service != ancs::serviceUuid())
        {
            continue;
        }
        if (c.uuid == ancs::notificationSourceUuid())
        {
            notificationSource_ = c.valueHandle;
            notificationSourceCcc_ = c.cccHandle;
        }
        else if (c.uuid == ancs::controlPointUuid())
        {
            controlPoint_ = c.valueHandle;
        }
        else if (c.uuid == ancs::dataSourceUuid())
        {
            dataSource_ = c.valueHandle;
        }
    }
    phone_.onWrite(controlPoint_, [this](const ReceivedWrite &w) { return controlPointWrite(w); });
    phone_.onWrite(notificationSourceCcc_,
                   [this](const ReceivedWrite &w)
                   {
                       sourceTurnedOn(w);
                       // A write to the notification source CCC is always accepted.
                       return uint8_t{0};
                   });
}

// Removes the write handlers and marks the object gone, so events it scheduled earlier do nothing
// when they run.
AncsService::~AncsService()
{
    phone_.onWrite(controlPoint_, {});
    phone_.onWrite(notificationSourceCcc_, {});
    *alive_ = false;
}

// Notifications go out only on a connection whose client set bit 0 of the CCC; a CCC set for
// indications alone does not count.
bool AncsService::on(uint16_t valueHandle) const
{
    return phone_.connected() && (phone_.cccValue(valueHandle) & 0x0001) != 0;
}

// An explicit count in the notification wins; otherwise it counts the stored notifications of the
// same category, capped at 255. Add and modify store first, so the count includes the notification
// itself: three stored in a category, then a fourth added, gives 4. Remove erases first, so the
// count excludes it.
uint8_t AncsService::categoryCount(const AncsNotification &n) const
{
    if (n.categoryCount)
    {
        return *n.categoryCount;
    }
    const auto count = std::count_if(store_.begin(), store_.end(), [&](const auto &e)
                                     { return e.second.category == n.category; });
    return static_cast<uint8_t>(std::min<long>(count, 255));
}

// An eight-byte event: event id, flags with any extra flags, category, category count, then the
// uid little-endian. Without a subscription the event is dropped, not queued.
void AncsService::announce(uint8_t event, const AncsNotification &n, uint8_t extraFlags)
{
    std::vector<uint8_t> v = {event, static_cast<uint8_t>(n.flags | extraFlags), n.category,
                              categoryCount(n)};
    putLe32(v, n.uid);
    if (on(notificationSource_))
    {
        phone_.notify(notificationSource_, v);
    }
}

// Storing under the uid replaces any notification with the same uid.
void AncsService::add(const AncsNotification &n)
{
    store_[n.uid] = n;
    announce(ancs::kEventAdded, n, 0);
}

// A uid not yet stored is added, but announced as modified.
void AncsService::modify(const AncsNotification &n)
{
    store_[n.uid] = n;
    announce(ancs::kEventModified, n, 0);
}

// An unknown uid is ignored; the notification is copied before erasing so the event can still
// describe it.
void AncsService::remove(uint32_t uid)
{
    auto it = store_.find(uid);
    if (it == store_.end())
    {
        return;
    }
    const AncsNotification n = it->second;
    store_.erase(it);
    announce(ancs::kEventRemoved, n, 0);
}

void AncsService::setAppName(const std::string &appId, const std::string &displayName)
{
    appNames_[appId] = displayName;
}

// Sends the given bytes as they are, without the store; unlike the data source path, nothing is
// recorded.
void AncsService::sendNotificationSourceRaw(const std::vector<uint8_t> &value)
{
    if (on(notificationSource_))
    {
        phone_.notify(notificationSource_, value);
    }
}

// Recorded in dataSent_ only if it was actually sent.
void AncsService::sendDataSourceRaw(const std::vector<uint8_t> &value)
{
    if (on(dataSource_))
    {
        dataSent_.push_back(value);
        phone_.notify(dataSource_, value);
    }
}

// Turning the Notification Source on announces what the store holds.
void AncsService::sourceTurnedOn(const ReceivedWrite &w)
{
    // Only a two-byte value with bit 0 set starts the replay; turning notifications off, or asking
    // for indications alone, does nothing. After kAnswerDelay each stored notification is
    // announced as added, marked as pre-existing.
    if (w.value.size() != 2 || (w.value[0] & 0x01) == 0)
    {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    phone_.clock().scheduleIn(kAnswerDelay,
                              [this, alive]
                              {
                                  if (alive.expired() || !*alive.lock())
                                  {
                                      return;
                                  }
                                  for (const auto &e : store_)
                                  {
                                      announce(ancs::kEventAdded, e.second,
                                               ancs::kFlagPreExisting);
                                  }
                              });
}

// Works out the data source answer to a control point command without changing anything; on any
// error the bytes are left empty.
AncsService::Answer AncsService::answer(const std::vector<uint8_t> &command) const
{
    Answer a;
    if (command.empty())
    {
        a.error = ancs::kErrorInvalidCommand;
        return a;
    }
    size_t i = 1;
    switch (command[0])
    {
        case ancs::kGetNotificationAttributes:
        {
            // Needs the command id, a four-byte little-endian uid and at least one attribute id.
            // An unknown uid or attribute id is an invalid parameter; a title, subtitle or message
            // without its two-byte maximum length makes the command invalid. For example, 00 uid
            // 01 10 00 asks for the title cut to 16 bytes.
            if (command.size() < 6)
            {
                a.error = ancs::kErrorInvalidCommand;
                return a;
            }
            const uint32_t uid = static_cast<uint32_t>(command[1] | (command[2] << 8) |
                                                       (command[3] << 16) |
                                                       (uint32_t(command[4]) << 24));
            auto it = store_.find(uid);
            if (it == store_.end())
            {
                a.error = ancs::kErrorInvalidParameter;
                return a;
            }
            const AncsNotification &n = it->second;
            a.bytes.push_back(ancs::kGetNotificationAttributes);
            putLe32(a.bytes, uid);
            for (i = 5; i < command.size();)
            {
                const uint8_t id = command[i++];
                auto cut = [&](const std::string &s) -> std::optional<std::string>
                {
                    if (i + 2 > command.size())
                    {
                        return std::nullopt;
                    }
                    const size_t max = command[i] | (command[i + 1] << 8);
                    i += 2;
                    return s.substr(0, max);
                };
                std::optional<std::string> value;
                switch (id)
                {
                    case kAttrAppIdentifier:
                        value = n.appId;
                        break;
                    case kAttrTitle:
                        value = cut(n.title);
                        break;
                    case kAttrSubtitle:
                        value = cut(n.subtitle);
                        break;
                    case kAttrMessage:
                        value = cut(n.message);
                        break;
                    case kAttrMessageSize:
                        // The message size is sent as decimal text: a 42-byte message gives "42".
                        value = std::to_string(n.message.size());
                        break;
                    case kAttrDate:
                        value = n.date;
                        break;
                    case kAttrPositiveActionLabel:
                        value = n.positiveLabel;
                        break;
                    case kAttrNegativeActionLabel:
                        value = n.negativeLabel;
                        break;
                    default:
                        a.bytes.clear();
                        a.error = ancs::kErrorInvalidParameter;
                        return a;
                }
                if (!value)
                {
                    a.bytes.clear();
                    a.error = ancs::kErrorInvalidCommand;
                    return a;
                }
                putAttribute(a.bytes, id, *value);
            }
            return a;
        }
        // Needs the command id, an app id ending in a NUL byte, then attribute ids. The answer
        // repeats the command id, app id and NUL, then adds the display name once for each 0 that
        // follows, duplicates included. An unknown app or any other attribute id is an invalid
        // parameter.
        case ancs::kGetAppAttributes:
        {
            auto end = std::find(command.begin() + 1, command.end(), 0);
            if (end == command.end())
            {
                a.error = ancs::kErrorInvalidCommand;
                return a;
            }
            const std::string appId(command.begin() + 1, end);
            auto name = appNames_.find(appId);
            if (name == appNames_.end())
            {
                a.error = ancs::kErrorInvalidParameter;
                return a;
            }
            a.bytes.assign(command.begin(), end + 1);
            for (auto p = end + 1; p != command.end(); ++p)
            {
                if (*p != kAppAttrDisplayName)
                {
                    a.bytes.clear();
                    a.error = ancs::kErrorInvalidParameter;
                    return a;
                }
                putAttribute(a.bytes, kAppAttrDisplayName, name->second);
            }
            return a;
        }
        // Needs exactly six bytes, a uid and an action id of 0 or 1. It answers with no bytes;
        // controlPointWrite records the action.
        case ancs::kPerformNotificationAction:
        {
            if (command.size() != 6)
            {
                a.error = ancs::kErrorInvalidCommand;
                return a;
            }
            const uint32_t uid = static_cast<uint32_t>(command[1] | (command[2] << 8) |
                                                       (command[3] << 16) |
                                                       (uint32_t(command[4]) << 24));
            if (store_.count(uid) == 0 || command[5] > 1)
            {
                a.error = ancs::kErrorInvalidParameter;
            }
            return a;
        }
        default:
            a.error = ancs::kErrorUnknownCommand;
            return a;
    }
}

// Logs every command with its error code, and returns that code as the write's response status.
uint8_t AncsService::controlPointWrite(const ReceivedWrite &w)
{
    const Answer a = answer(w.value);
    commands_.push_back({w.time, w.value, a.error});
    if (a.error != 0)
    {
        return a.error;
    }
    // This command only gets here after answer accepted it, so the six bytes read below are
    // present.
    if (!w.value.empty() && w.value[0] == ancs::kPerformNotificationAction)
    {
        const uint32_t uid = static_cast<uint32_t>(w.value[1] | (w.value[2] << 8) |
                                                   (w.value[3] << 16) |
                                                   (uint32_t(w.value[4]) << 24));
        actions_.emplace_back(uid, w.value[5]);
        return 0;
    }
    // The answer follows the write's response.
    std::weak_ptr<bool> alive = alive_;
    // The bytes are copied into the event, since a is gone when it runs.
    const std::vector<uint8_t> bytes = a.bytes;
    phone_.clock().scheduleIn(kAnswerDelay,
                              [this, alive, bytes]
                              {
                                  if (!alive.expired() && *alive.lock())
                                  {
                                      sendAnswer(bytes);
                                  }
                              });
    return 0;
}

// The answer is dropped without a link or a data source subscription. Pieces are at most MTU - 3
// bytes, or cycle through fragmentSizes_ when it is set, and each piece is at least one byte. At
// MTU 23 a 30-byte answer goes out as 20 and 10; with fragmentSizes_ {7} it goes out as 7, 7, 7, 7
// and 2.
void AncsService::sendAnswer(const std::vector<uint8_t> &bytes)
{
    if (!on(dataSource_) || !phone_.link())
    {
        return;
    }
    // An MTU of 3 or less leaves one byte per piece.
    const size_t most = phone_.link()->mtu > 3 ? phone_.link()->mtu - 3u : 1u;
    size_t k = 0;
    for (size_t at = 0; at < bytes.size(); k++)
    {
        size_t n = fragmentSizes_.empty() ? most : fragmentSizes_[k % fragmentSizes_.size()];
        n = std::max<size_t>(1, std::min({n, most, bytes.size() - at}));
        std::vector<uint8_t> piece(bytes.begin() + static_cast<long>(at),
                                   bytes.begin() + static_cast<long>(at + n));
        dataSent_.push_back(piece);
        phone_.notify(dataSource_, piece);
        at += n;
    }
}

} // namespace sim::peers::phone
