// The phone's notification center, served over GATT as phones serve it to
// accessories (ANCS): a Notification Source that announces each
// notification, a Control Point that takes commands, and a Data Source that
// carries their answers. Written from the service's published description:
// it shares nothing with the firmware's client.
//
//   Phone phone(air, {});
//   AncsService ancs(phone);                  // served from the next link on
//   ... the accessory connects, pairs, subscribes ...
//   ancs.add({.uid = 7, .category = ancs::kCategorySocial, .title = "Hi"});
//
// Every characteristic needs an encrypted link (its CCCs and the Control
// Point refuse writes before). Notifications go out only while the
// accessory has them on. When the Notification Source is turned on, every
// notification in the store is announced again, flagged pre-existing.
//
// Get Notification Attributes is answered as the service does: the
// attributes in the order asked, Title, Subtitle and Message each cut to
// the maximum the command gives; the answer is split into Data Source
// notifications of the sizes set with setFragmentSizes (cycled), none
// larger than the link's MTU - 3. Get App Attributes answers the display
// names of the apps given with setAppName; Perform Notification Action is
// recorded. Errors are the service's: 0xA0 unknown command, 0xA1 invalid
// command, 0xA2 invalid parameter. Malformed values go out on request
// (sendNotificationSourceRaw, sendDataSourceRaw).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/peers/phone/phone.hpp"

namespace sim::peers::phone
{

namespace ancs
{
// Categories.
constexpr uint8_t kCategoryOther = 0;
constexpr uint8_t kCategoryIncomingCall = 1;
constexpr uint8_t kCategoryMissedCall = 2;
constexpr uint8_t kCategoryVoicemail = 3;
constexpr uint8_t kCategorySocial = 4;
constexpr uint8_t kCategorySchedule = 5;
constexpr uint8_t kCategoryEmail = 6;
constexpr uint8_t kCategoryNews = 7;
constexpr uint8_t kCategoryHealthAndFitness = 8;
constexpr uint8_t kCategoryBusinessAndFinance = 9;
constexpr uint8_t kCategoryLocation = 10;
constexpr uint8_t kCategoryEntertainment = 11;
// Events.
constexpr uint8_t kEventAdded = 0;
constexpr uint8_t kEventModified = 1;
constexpr uint8_t kEventRemoved = 2;
// Event flags.
constexpr uint8_t kFlagSilent = 0x01;
constexpr uint8_t kFlagImportant = 0x02;
constexpr uint8_t kFlagPreExisting = 0x04;
constexpr uint8_t kFlagPositiveAction = 0x08;
constexpr uint8_t kFlagNegativeAction = 0x10;
// Command ids.
constexpr uint8_t kGetNotificationAttributes = 0;
constexpr uint8_t kGetAppAttributes = 1;
constexpr uint8_t kPerformNotificationAction = 2;
// ATT errors of the Control Point.
constexpr uint8_t kErrorUnknownCommand = 0xA0;
constexpr uint8_t kErrorInvalidCommand = 0xA1;
constexpr uint8_t kErrorInvalidParameter = 0xA2;
constexpr uint8_t kErrorActionFailed = 0xA3;

Uuid serviceUuid();
Uuid notificationSourceUuid();
Uuid controlPointUuid();
Uuid dataSourceUuid();
} // namespace ancs

// One notification of the store.
struct AncsNotification
{
    uint32_t uid = 0;
    uint8_t category = ancs::kCategoryOther;
    uint8_t flags = 0;
    // The Notification Source's category count; unset: the notifications
    // of the category in the store.
    std::optional<uint8_t> categoryCount;
    std::string appId = "com.example.app";
    std::string title;
    std::string subtitle;
    std::string message;
    std::string date = "20260101T120000"; // yyyyMMdd'T'HHmmSS
    std::string positiveLabel;
    std::string negativeLabel;
};

class AncsService
{
  public:
    // Serves the notification service on `phone` (besides GAP and GATT, and
    // after `others`), from the next link on.
    explicit AncsService(Phone &phone, const std::vector<gatt::ServiceDef> &others = {});
    AncsService(const AncsService &) = delete;
    AncsService &operator=(const AncsService &) = delete;
    ~AncsService();

    uint16_t notificationSource() const { return notificationSource_; }
    uint16_t controlPoint() const { return controlPoint_; }
    uint16_t dataSource() const { return dataSource_; }

    // The store: a new notification (announced "added"), a changed one
    // (announced "modified"), one gone (announced "removed").
    void add(const AncsNotification &n);
    void modify(const AncsNotification &n);
    void remove(uint32_t uid);
    const std::map<uint32_t, AncsNotification> &store() const { return store_; }
    void setAppName(const std::string &appId, const std::string &displayName);

    // Sizes of the answer's notifications, cycled (each at most MTU - 3);
    // empty: MTU - 3 each.
    void setFragmentSizes(std::vector<size_t> sizes) { fragmentSizes_ = std::move(sizes); }

    // Values as they are, for a scenario that tries malformed ones.
    void sendNotificationSourceRaw(const std::vector<uint8_t> &value);
    void sendDataSourceRaw(const std::vector<uint8_t> &value);

    // What the Control Point received (accepted or not) and the error each
    // got, in order; the Data Source notifications sent; the actions asked
    // (UID, action id).
    struct Command
    {
        Time time = 0;
        std::vector<uint8_t> bytes;
        uint8_t answer = 0;
    };
    const std::vector<Command> &commands() const { return commands_; }
    const std::vector<std::vector<uint8_t>> &dataSourceSent() const { return dataSent_; }
    const std::vector<std::pair<uint32_t, uint8_t>> &actions() const { return actions_; }

    // The answer Get Notification Attributes `command` gets, whole, or the
    // error (as the service answers it).
    struct Answer
    {
        uint8_t error = 0;
        std::vector<uint8_t> bytes;
    };
    Answer answer(const std::vector<uint8_t> &command) const;

  private:
    void announce(uint8_t event, const AncsNotification &n, uint8_t extraFlags);
    uint8_t categoryCount(const AncsNotification &n) const;
    uint8_t controlPointWrite(const ReceivedWrite &w);
    void sourceTurnedOn(const ReceivedWrite &w);
    void sendAnswer(const std::vector<uint8_t> &bytes);
    bool on(uint16_t valueHandle) const;

    Phone &phone_;
    uint16_t notificationSource_ = 0, controlPoint_ = 0, dataSource_ = 0;
    uint16_t notificationSourceCcc_ = 0;
    std::map<uint32_t, AncsNotification> store_;
    std::map<std::string, std::string> appNames_;
    std::vector<size_t> fragmentSizes_;
    std::vector<Command> commands_;
    std::vector<std::vector<uint8_t>> dataSent_;
    std::vector<std::pair<uint32_t, uint8_t>> actions_;
    // Cleared when the service goes, for answers still scheduled.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace sim::peers::phone
