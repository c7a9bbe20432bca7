// The phone's notification center against BlueZ's GATT client on the
// watch (an accessory): every characteristic needs an encrypted link; the
// store is announced, again as pre-existing when the accessory turns the
// Notification Source on; Get Notification Attributes is answered with
// the attributes in the order asked, each cut to the maximum asked, in
// notifications no larger than the sizes set and MTU - 3; malformed
// commands get the service's errors.
#include "two_phones.hpp"

#include "sim/peers/phone/ancs.hpp"

namespace phonetest
{
namespace
{

class PhoneAncs : public TwoPhones
{
  protected:
    void SetUp() override
    {
        start();
        ancs = std::make_unique<AncsService>(*phone);
        connect();
        ASSERT_TRUE(watch->wait(watch->discoverAll()));
        const auto *ns = watch->findCharacteristic(ancs::notificationSourceUuid());
        const auto *cp = watch->findCharacteristic(ancs::controlPointUuid());
        const auto *ds = watch->findCharacteristic(ancs::dataSourceUuid());
        ASSERT_TRUE(ns && cp && ds);
        EXPECT_EQ(ancs->notificationSource(), ns->valueHandle);
        EXPECT_EQ(gatt::prop::kNotify, ns->properties);
        EXPECT_EQ(gatt::prop::kWrite, cp->properties);
        EXPECT_EQ(gatt::prop::kNotify, ds->properties);
    }

    void pairAndSubscribe()
    {
        ASSERT_TRUE(phone->wait(phone->pair()));
        ASSERT_TRUE(phone->pairing()->ok());
        ASSERT_TRUE(watch->wait(watch->subscribe(ancs->notificationSource(), true)));
        ASSERT_TRUE(watch->wait(watch->subscribe(ancs->dataSource(), true)));
    }

    // The Data Source notifications the watch received, joined.
    Bytes dataSource(size_t from = 0)
    {
        Bytes all;
        const auto got = watch->receivedOn(ancs->dataSource());
        for (size_t i = from; i < got.size(); i++)
        {
            all.insert(all.end(), got[i].value.begin(), got[i].value.end());
        }
        return all;
    }

    std::unique_ptr<AncsService> ancs;
};

AncsNotification mail(uint32_t uid)
{
    AncsNotification n;
    n.uid = uid;
    n.category = ancs::kCategoryEmail;
    n.flags = ancs::kFlagImportant;
    n.appId = "com.example.mail";
    n.title = "Quarterly report";
    n.subtitle = "Finance";
    n.message = "The figures are in the attached sheet.";
    n.date = "20261215T090000";
    n.positiveLabel = "Open";
    n.negativeLabel = "Clear";
    return n;
}

TEST_F(PhoneAncs, EverythingNeedsAnEncryptedLink)
{
    auto ccc = watch->subscribe(ancs->notificationSource(), true);
    ASSERT_TRUE(watch->wait(ccc));
    EXPECT_FALSE(ccc->ok);
    auto w = watch->write(ancs->controlPoint(), {0x00, 1, 0, 0, 0, 0x01, 0x10, 0x00});
    ASSERT_TRUE(watch->wait(w));
    EXPECT_FALSE(w->ok);
    EXPECT_TRUE(ancs->commands().empty());
    pairAndSubscribe();
    EXPECT_EQ(0x0001, phone->cccValue(ancs->notificationSource()));
}

// Announcements as the store changes; turning the source on again
// announces the store as pre-existing.
TEST_F(PhoneAncs, TheStoreIsAnnounced)
{
    pairAndSubscribe();
    ancs->add(mail(0x01020304));
    AncsNotification changed = mail(0x01020304);
    changed.flags = ancs::kFlagSilent;
    ancs->modify(changed);
    ancs->add(mail(9));
    ancs->remove(9);
    watch->runFor(500 * sim::kNsPerMs);
    auto got = watch->receivedOn(ancs->notificationSource());
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ((Bytes{0, 0x02, 6, 1, 0x04, 0x03, 0x02, 0x01}), got[0].value);
    EXPECT_EQ((Bytes{1, 0x01, 6, 1, 0x04, 0x03, 0x02, 0x01}), got[1].value);
    EXPECT_EQ((Bytes{0, 0x02, 6, 2, 9, 0, 0, 0}), got[2].value);
    EXPECT_EQ((Bytes{2, 0x02, 6, 1, 9, 0, 0, 0}), got[3].value);

    ASSERT_TRUE(watch->wait(watch->subscribe(ancs->notificationSource(), false)));
    ASSERT_TRUE(watch->wait(watch->subscribe(ancs->notificationSource(), true)));
    watch->runFor(500 * sim::kNsPerMs);
    got = watch->receivedOn(ancs->notificationSource());
    ASSERT_EQ(5u, got.size());
    EXPECT_EQ((Bytes{0, 0x01 | ancs::kFlagPreExisting, 6, 1, 0x04, 0x03, 0x02, 0x01}),
              got[4].value);
}

// The attributes in the order asked, Title, Subtitle and Message cut to
// their maximum, the others whole; the answer cut into notifications of
// the sizes set.
TEST_F(PhoneAncs, AnswersGetNotificationAttributesInPieces)
{
    pairAndSubscribe();
    ancs->add(mail(7));
    ancs->setFragmentSizes({3, 8});
    const Bytes cmd = {0x00, 7, 0, 0, 0, 0x03, 0x05, 0x00, 0x01, 0x04, 0x00, 0x00, 0x04, 0x06};
    auto w = watch->write(ancs->controlPoint(), cmd);
    ASSERT_TRUE(watch->wait(w));
    ASSERT_TRUE(w->ok);
    watch->runFor(1 * sim::kNsPerSec);
    const std::string msgSize = std::to_string(mail(7).message.size());
    Bytes want = {0x00, 7, 0, 0, 0, 0x03, 5, 0, 'T', 'h', 'e', ' ', 'f', 0x01, 4, 0, 'Q', 'u', 'a',
                  'r', 0x00, 16, 0};
    const std::string app = "com.example.mail";
    want.insert(want.end(), app.begin(), app.end());
    want.push_back(0x04);
    want.push_back(uint8_t(msgSize.size()));
    want.push_back(0);
    want.insert(want.end(), msgSize.begin(), msgSize.end());
    want.insert(want.end(), {0x06, 4, 0, 'O', 'p', 'e', 'n'});
    EXPECT_EQ(want, dataSource());
    const auto pieces = watch->receivedOn(ancs->dataSource());
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(3u, pieces[0].value.size());
    EXPECT_EQ(8u, pieces[1].value.size());
    EXPECT_EQ(ancs->answer(cmd).bytes, want);
}

// Malformed commands get the service's errors and no answer.
TEST_F(PhoneAncs, RefusesMalformedCommands)
{
    pairAndSubscribe();
    ancs->add(mail(7));
    const struct
    {
        const char *what;
        Bytes cmd;
        uint8_t error;
    } cases[] = {
        {"an unknown command", {0x05, 7, 0, 0, 0}, ancs::kErrorUnknownCommand},
        {"a UID the phone does not hold", {0x00, 8, 0, 0, 0, 0x00}, ancs::kErrorInvalidParameter},
        {"a title without its maximum", {0x00, 7, 0, 0, 0, 0x01, 0x10}, ancs::kErrorInvalidCommand},
        {"a command cut in its UID", {0x00, 7, 0}, ancs::kErrorInvalidCommand},
        {"an unknown attribute", {0x00, 7, 0, 0, 0, 0x09}, ancs::kErrorInvalidParameter},
        {"an app identifier without its end", {0x01, 'a', 'b'}, ancs::kErrorInvalidCommand},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        auto w = watch->write(ancs->controlPoint(), c.cmd);
        ASSERT_TRUE(watch->wait(w));
        EXPECT_FALSE(w->ok);
        EXPECT_EQ(c.error, w->attError);
    }
    watch->runFor(200 * sim::kNsPerMs);
    EXPECT_TRUE(watch->receivedOn(ancs->dataSource()).empty());
}

} // namespace
} // namespace phonetest
