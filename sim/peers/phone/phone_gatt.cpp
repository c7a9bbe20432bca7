// The phone's GATT: BlueZ's GATT server on the database a test gives, and
// BlueZ's GATT client (or plain ATT requests before a discovery) for the
// scenario's reads, writes and subscriptions.
#include <cstring>

#include "bluez_port/bluez_port.hpp"
#include "phone_impl.hpp"
#include "sim/peers/phone/phone.hpp"

extern "C"
{
#include "lib/bluetooth.h"
#include "lib/uuid.h"
#include "src/shared/att.h"
#include "src/shared/gatt-client.h"
#include "src/shared/gatt-db.h"
#include "src/shared/gatt-helpers.h"
#include "src/shared/gatt-server.h"
}

namespace sim::peers::phone
{

namespace
{

using controller::le16;

// A 16-bit UUID stays 16-bit. Any other is built from its 128-bit form with the bytes reversed:
// BlueZ's byte 0 takes le[15].
bt_uuid_t toBluez(const Uuid &u)
{
    bt_uuid_t b;
    if (u.is16())
    {
        bt_uuid16_create(&b, u.value16());
        return b;
    }
    const auto le = u.le128();
    uint128_t v;
    for (int i = 0; i < 16; i++)
    {
        v.data[i] = le[15 - i];
    }
    bt_uuid128_create(&b, v);
    return b;
}

// Any BlueZ UUID is widened to 128 bits first, then its bytes are reversed back to least
// significant first, so it compares equal to the same UUID given in 16-bit form.
Uuid fromBluez(const bt_uuid_t &b)
{
    bt_uuid_t u128;
    bt_uuid_to_uuid128(&b, &u128);
    std::array<uint8_t, 16> le;
    for (int i = 0; i < 16; i++)
    {
        le[i] = u128.value.u128.data[15 - i];
    }
    return Uuid::fromLe(le);
}

// 0x1234 gives {0x34, 0x12}.
std::vector<uint8_t> le16Bytes(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// What a BlueZ callback needs to finish a request.
struct Ctx
{
    // The owning Impl, reached from C callbacks that carry only a void pointer.
    Phone::Impl *impl;
    // Weak, so a request the scenario has dropped is not kept alive; each callback locks it and
    // does nothing once it is gone.
    std::weak_ptr<Request> req;
};
// The destroy function handed to BlueZ with each Ctx made by track.
void deleteCtx(void *p)
{
    delete static_cast<Ctx *>(p);
}

// A request that waits on BlueZ: failed on a disconnection unless it ends
// first; the context goes to BlueZ with deleteCtx.
Ctx *track(Phone::Impl &impl, const Phone::Impl::Req &req)
{
    // Listed in gattPending_ so a disconnection can fail the request. The Ctx is allocated here,
    // and BlueZ frees it through deleteCtx.
    impl.gattPending_.push_back(req);
    return new Ctx{&impl, req};
}

// The link's BlueZ objects, released together once bt_att has told its
// users about the disconnection.
struct LinkObjects
{
    // Declared first, so the bearer is destroyed after the destructor body has dropped the client
    // and server that use its bt_att.
    std::unique_ptr<AttBearer> bearer;
    struct bt_gatt_server *server = nullptr;
    struct bt_gatt_client *client = nullptr;
    ~LinkObjects()
    {
        if (client != nullptr)
        {
            bt_gatt_client_unref(client);
        }
        if (server != nullptr)
        {
            bt_gatt_server_unref(server);
        }
    }
};

} // namespace

// ===========================================================================
// Served database
// ===========================================================================

namespace
{
// Read callback for every served attribute. A CCC (cccOf set) reads as its two-byte little-endian
// entry in cccValues_; any other attribute reads as its bytes in values_. A handle without an
// entry reads as empty, because operator[] adds one.
void readAttr(struct gatt_db_attribute *attrib, unsigned int id, uint16_t offset, uint8_t,
              struct bt_att *, void *user)
{
    // The user data is the ServerAttr registered for this attribute in buildServerDatabase.
    auto *a = static_cast<Phone::Impl::ServerAttr *>(user);
    Phone::Impl &impl = *a->impl;
    std::vector<uint8_t> v;
    if (a->cccOf != 0)
    {
        v = le16Bytes(impl.cccValues_[a->handle]);
    }
    else
    {
        v = impl.values_[a->handle];
    }
    // Returns the bytes from offset on. For a 5-byte value, offset 5 gives zero bytes and offset 6
    // gives Invalid Offset.
    if (offset > v.size())
    {
        gatt_db_attribute_read_result(attrib, id, BT_ATT_ERROR_INVALID_OFFSET, nullptr, 0);
        return;
    }
    gatt_db_attribute_read_result(attrib, id, 0, v.data() + offset, v.size() - offset);
}

// Write callback for every served attribute. It decides the ATT answer and records each write,
// whether refused or not.
void writeAttr(struct gatt_db_attribute *attrib, unsigned int id, uint16_t offset,
               const uint8_t *value, size_t len, uint8_t opcode, struct bt_att *, void *user)
{
    auto *a = static_cast<Phone::Impl::ServerAttr *>(user);
    Phone::Impl &impl = *a->impl;
    auto refused = impl.refusals_.find(a->handle);
    // For a Prepare Write it reports only the handle's refusal; no refusal, or a refusal of 0,
    // accepts. Nothing is stored or recorded here.
    if (opcode == BT_ATT_OP_PREP_WRITE_REQ)
    {
        // BlueZ's server asks at each Prepare Write whether the attribute
        // takes it; the value itself comes with the Execute Write.
        gatt_db_attribute_write_result(attrib, id,
                                       refused != impl.refusals_.end() ? refused->second : 0);
        return;
    }
    ReceivedWrite w;
    w.time = impl.clock_.now();
    w.handle = a->handle;
    w.offset = offset;
    w.command = opcode == BT_ATT_OP_WRITE_CMD;
    w.value.assign(value, value + len);
    uint8_t answer = 0;
    const auto handler = impl.writeHandlers_.find(a->handle);
    // Checks run in this order. A fixed refusal comes first, and the scenario's handler then never
    // sees the write. Next the handler, whose nonzero return is sent back as the error. Then the
    // CCC rules, and last the plain store.
    if (refused != impl.refusals_.end() && refused->second != 0)
    {
        answer = refused->second;
    }
    else if (handler != impl.writeHandlers_.end() && (answer = handler->second(w)) != 0)
    {
        // The scenario's handler refused it.
    }
    else if (a->cccOf != 0)
    {
        // A CCC takes exactly two bytes at offset 0. Anything else is refused, and the stored
        // value stays as it was.
        if (offset != 0)
        {
            answer = BT_ATT_ERROR_INVALID_OFFSET;
        }
        else if (len != 2)
        {
            answer = BT_ATT_ERROR_INVALID_ATTRIBUTE_VALUE_LEN;
        }
        else
        {
            // Stored as written, whatever the bits; cccValue() reads it back.
            impl.cccValues_[a->handle] = le16(value);
        }
    }
    else
    {
        std::vector<uint8_t> &v = impl.values_[a->handle];
        if (offset > v.size())
        {
            answer = BT_ATT_ERROR_INVALID_OFFSET;
        }
        else
        {
            // Truncates at offset, then appends. "ABCDE" written with "xy" at offset 2 becomes
            // "ABxy"; an offset equal to the size appends.
            v.resize(offset);
            v.insert(v.end(), value, value + len);
        }
    }
    // Recorded together with its answer, so scenarios see refused writes too. The result goes to
    // BlueZ last, for Write Commands as well.
    w.answer = answer;
    impl.log("server: write of handle " + std::to_string(w.handle) +
             (answer != 0 ? ", refused with " + std::to_string(answer) : std::string()));
    impl.recordWrite(std::move(w));
    gatt_db_attribute_write_result(attrib, id, answer);
}
} // namespace

// Rebuilds the whole served database: GAP first, then GATT, then the test's services, each
// attribute using readAttr and writeAttr. Values, refusals and CCC state from before are dropped
// with the old database.
void Phone::Impl::buildServerDatabase(const std::vector<gatt::ServiceDef> &services)
{
    // A fresh database: a cleared one hands out handles from 0.
    if (serverDb_ != nullptr)
    {
        gatt_db_unref(serverDb_);
    }
    serverDb_ = gatt_db_new();
    attrs_.clear();
    values_.clear();
    refusals_.clear();
    cccHandleOf_.clear();
    cccValues_.clear();
    // served_ is refilled from scratch, so entries from an earlier serve() no longer describe the
    // database.
    phone_.served_.clear();

    auto addChar = [this](struct gatt_db_attribute *svc, const Uuid &serviceUuid,
                          const gatt::CharacteristicDef &c)
    {
        // ServerAttr holds {impl, handle, cccOf}. Its address goes to BlueZ as user data, so
        // attrs_ must keep its elements in place while more are appended. The handle is filled in
        // once BlueZ assigns one.
        attrs_.push_back({this, 0, 0});
        ServerAttr *va = &attrs_.back();
        bt_uuid_t u = toBluez(c.uuid);
        struct gatt_db_attribute *value = gatt_db_service_add_characteristic(
            svc, &u, c.permissions, c.properties, readAttr, writeAttr, va);
        gatt::ServedCharacteristic s;
        s.service = serviceUuid;
        s.uuid = c.uuid;
        // When BlueZ returns no attribute, the entry keeps only its UUIDs, and no value, CCC or
        // descriptor is added.
        if (value == nullptr)
        {
            return s;
        }
        va->handle = gatt_db_attribute_get_handle(value);
        s.valueHandle = va->handle;
        // The characteristic declaration sits just before its value: value handle 12 means
        // declaration 11.
        s.declarationHandle = static_cast<uint16_t>(va->handle - 1);
        values_[va->handle] = c.value;
        if (c.refuseWrites)
        {
            refusals_[va->handle] = *c.refuseWrites;
        }
        // Only characteristics that notify or indicate get a CCC. Its ServerAttr carries the value
        // handle as cccOf, and that is what makes readAttr and writeAttr treat the attribute as a
        // CCC.
        if (c.properties & (gatt::prop::kNotify | gatt::prop::kIndicate))
        {
            attrs_.push_back({this, 0, va->handle});
            ServerAttr *ca = &attrs_.back();
            bt_uuid_t cu;
            bt_uuid16_create(&cu, gatt::kCccUuid);
            struct gatt_db_attribute *ccc =
                gatt_db_service_add_descriptor(svc, &cu, c.cccPermissions, readAttr, writeAttr, ca);
            if (ccc != nullptr)
            {
                ca->handle = gatt_db_attribute_get_handle(ccc);
                s.cccHandle = ca->handle;
                // Maps the value handle to its CCC handle, for cccValue().
                cccHandleOf_[va->handle] = ca->handle;
                if (c.refuseCccWrites)
                {
                    refusals_[ca->handle] = *c.refuseCccWrites;
                }
            }
        }
        // Extra descriptors follow the CCC, each with its own stored value and optional refusal.
        for (const gatt::DescriptorDef &d : c.descriptors)
        {
            attrs_.push_back({this, 0, 0});
            ServerAttr *da = &attrs_.back();
            bt_uuid_t du = toBluez(d.uuid);
            struct gatt_db_attribute *desc =
                gatt_db_service_add_descriptor(svc, &du, d.permissions, readAttr, writeAttr, da);
            if (desc != nullptr)
            {
                da->handle = gatt_db_attribute_get_handle(desc);
                values_[da->handle] = d.value;
                s.descriptorHandles.push_back(da->handle);
                if (d.refuseWrites)
                {
                    refusals_[da->handle] = *d.refuseWrites;
                }
            }
        }
        return s;
    };
    auto addService = [&](const gatt::ServiceDef &def, bool record)
    {
        // Counts the handles the service needs: 1 for its declaration, and for each characteristic
        // 2 (declaration and value), 1 more for a CCC when it notifies or indicates, and 1 per
        // descriptor. One notifying characteristic with one descriptor gives 1 + 2 + 1 + 1 = 5.
        // The count must cover everything addChar adds.
        uint16_t handles = 1;
        for (const auto &c : def.characteristics)
        {
            handles = static_cast<uint16_t>(
                handles + 2 +
                ((c.properties & (gatt::prop::kNotify | gatt::prop::kIndicate)) ? 1 : 0) +
                c.descriptors.size());
        }
        bt_uuid_t u = toBluez(def.uuid);
        // A given startHandle places the service at that handle; otherwise BlueZ places it in the
        // next free range. If neither works, the service is logged and skipped.
        struct gatt_db_attribute *svc =
            def.startHandle ? gatt_db_insert_service(serverDb_, *def.startHandle, &u, def.primary,
                                                     handles)
                            : gatt_db_add_service(serverDb_, &u, def.primary, handles);
        if (svc == nullptr)
        {
            log("server: no room for service " + def.uuid.toString());
            return;
        }
        for (const auto &c : def.characteristics)
        {
            gatt::ServedCharacteristic s = addChar(svc, def.uuid, c);
            if (record)
            {
                phone_.served_.push_back(s);
            }
            // The Service Changed handle is kept for indicateServiceChanged(). A test service that
            // serves its own Service Changed, added later, replaces the built-in handle.
            if (c.uuid == Uuid::of16(gatt::kServiceChanged))
            {
                serviceChangedHandle_ = s.valueHandle;
            }
        }
        // The service is activated only after all its attributes are in.
        gatt_db_service_set_active(svc, true);
    };

    auto chr = [](uint16_t uuid, uint8_t props, uint32_t perms, std::vector<uint8_t> value)
    {
        gatt::CharacteristicDef c;
        c.uuid = Uuid::of16(uuid);
        c.properties = props;
        c.permissions = perms;
        c.value = std::move(value);
        return c;
    };
    // The GAP service serves the device name and the appearance read-only, plus Central Address
    // Resolution when configured.
    const std::string &name = phone_.cfg_.deviceName;
    gatt::ServiceDef gap;
    gap.uuid = Uuid::of16(gatt::kGapService);
    gap.characteristics.push_back(chr(gatt::kDeviceName, gatt::prop::kRead, gatt::perm::kRead,
                                      std::vector<uint8_t>(name.begin(), name.end())));
    gap.characteristics.push_back(chr(gatt::kAppearance, gatt::prop::kRead, gatt::perm::kRead,
                                      le16Bytes(phone_.cfg_.appearance)));
    if (phone_.cfg_.centralAddressResolution)
    {
        gap.characteristics.push_back(chr(gatt::kCentralAddressResolution, gatt::prop::kRead,
                                          gatt::perm::kRead,
                                          {*phone_.cfg_.centralAddressResolution}));
    }
    gatt::ServiceDef gattService;
    gattService.uuid = Uuid::of16(gatt::kGattService);
    // Service Changed is indicate-only, with no permissions and an empty value.
    gattService.characteristics.push_back(chr(gatt::kServiceChanged, gatt::prop::kIndicate, 0, {}));
    // Added in this order, GAP takes the lowest handles of the fresh database, then the GATT
    // service, then the test's services, except where one gives its own startHandle.
    addService(gap, true);
    addService(gattService, true);
    for (const auto &def : services)
    {
        addService(def, true);
    }
    // A link already up gets a server on the new database.
    if (server_ != nullptr)
    {
        bt_gatt_server_unref(server_);
        server_ = nullptr;
        attachServer();
    }
}

void Phone::Impl::attachServer()
{
    // Without a working bearer nothing is attached.
    if (!bearer_ || !bearer_->ok())
    {
        return;
    }
    // A new server starts with every CCC cleared: subscriptions don't carry over from an earlier
    // attachment.
    cccValues_.clear();
    server_ = bt_gatt_server_new(serverDb_, bearer_->att(), phone_.cfg_.mtu, 0);
    // The peer's own MTU exchange is answered by BlueZ's server; registered
    // after it, this sees the MTU the server settled on.
    if (mtuReqId_ != 0)
    {
        // A handler from an earlier attachment is removed first, so exactly one runs for each MTU
        // request.
        bt_att_unregister(bearer_->att(), mtuReqId_);
    }
    mtuReqId_ = bt_att_register(
        bearer_->att(), BT_ATT_OP_MTU_REQ,
        [](struct bt_att_chan *, uint8_t, const void *, uint16_t, void *user)
        {
            auto *impl = static_cast<Phone::Impl *>(user);
            // Records the settled MTU on the link only while both the link and a working bearer
            // exist.
            if (impl->phone_.link_ && impl->bearer_ && impl->bearer_->ok())
            {
                impl->phone_.link_->mtu = bt_att_get_mtu(impl->bearer_->att());
                impl->log("MTU " + std::to_string(impl->phone_.link_->mtu) +
                          " (the peer's exchange)");
            }
        },
        this, nullptr);
}

namespace
{
void valueReceived(struct bt_att_chan *chan, uint8_t opcode, const void *pdu, uint16_t len,
                   void *user)
{
    auto *impl = static_cast<Phone::Impl *>(user);
    // A notification or indication needs at least its two handle bytes; shorter PDUs are dropped
    // without a record.
    if (len < 2)
    {
        return;
    }
    const auto *p = static_cast<const uint8_t *>(pdu);
    ReceivedValue v;
    v.time = impl->clock_.now();
    v.handle = le16(p);
    v.indication = opcode == BT_ATT_OP_HANDLE_IND;
    // The value is every byte after the handle, possibly none.
    v.value.assign(p + 2, p + len);
    impl->recordValue(std::move(v));
    // BlueZ's GATT client confirms indications itself; before a discovery
    // there is none, and the phone confirms.
    if (opcode == BT_ATT_OP_HANDLE_IND && impl->client_ == nullptr)
    {
        bt_att_chan_send(chan, BT_ATT_OP_HANDLE_CONF, nullptr, 0, nullptr, nullptr, nullptr);
    }
}
} // namespace

void Phone::Impl::registerValueHandlers()
{
    if (!bearer_ || !bearer_->ok())
    {
        return;
    }
    // Both opcodes go to valueReceived, which tells them apart by opcode.
    nfyId_ = bt_att_register(bearer_->att(), BT_ATT_OP_HANDLE_NFY, valueReceived, this, nullptr);
    indId_ = bt_att_register(bearer_->att(), BT_ATT_OP_HANDLE_IND, valueReceived, this, nullptr);
}

void Phone::Impl::releaseLinkObjects()
{
    // Everything tied to the link moves into one shared holder, so Impl's members are free at once
    // while the old objects live on a little longer.
    auto objects = std::make_shared<LinkObjects>();
    objects->bearer = std::move(bearer_);
    objects->server = server_;
    objects->client = client_;
    server_ = nullptr;
    client_ = nullptr;
    // The ids are only zeroed, not unregistered: they belong to the bt_att that leaves with the
    // holder.
    nfyId_ = indId_ = 0;
    mtuReqId_ = 0;
    if (objects->bearer)
    {
        objects->bearer->hangUp();
    }
    // bt_att ends its transactions with a disconnection from a clock event
    // now; the objects go right after it.
    bluez_port::scheduleBound(clock_, clock_.now(), [objects]() mutable { objects.reset(); });
}

// ===========================================================================
// Client procedures
// ===========================================================================

Phone::Impl::Req Phone::Impl::gattSend(const std::string &what, uint8_t opcode,
                                       const std::vector<uint8_t> &pdu)
{
    // Sends a raw ATT request, with no GATT client involved. Without a working bearer the request
    // fails at once with Unknown Connection.
    auto req = newRequest(what);
    if (!bearer_ || !bearer_->ok())
    {
        finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    auto *ctx = track(*this, req);
    const unsigned id = bt_att_send(
        bearer_->att(), opcode, pdu.data(), static_cast<uint16_t>(pdu.size()),
        [](uint8_t op, const void *rsp, uint16_t len, void *user)
        {
            auto *c = static_cast<Ctx *>(user);
            auto r = c->req.lock();
            if (!r)
            {
                return;
            }
            const auto *p = static_cast<const uint8_t *>(rsp);
            // Error Response parameters are the request opcode, the two handle bytes and the error
            // code, so p[3] is the ATT error.
            if (op == BT_ATT_OP_ERROR_RSP && len >= 4)
            {
                c->impl->finish(r, false, p[3]);
                return;
            }
            // Opcode 0 comes with no response PDU, and the request fails with Unlikely Error.
            if (op == 0)
            {
                c->impl->finish(r, false, BT_ATT_ERROR_UNLIKELY);
                return;
            }
            // Any other response succeeds, with its parameters (the opcode excluded) as the value;
            // for a Read Request that is the attribute value.
            r->value.assign(p, p + len);
            c->impl->finish(r, true);
        },
        ctx, deleteCtx);
    // An id of 0 means bt_att did not queue the PDU.
    if (id == 0)
    {
        finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

// Rebuilds services_ from the client database: each service with its characteristics, each
// characteristic with its descriptors, in the database's order. Services or characteristics whose
// data can't be read are skipped.
void Phone::Impl::collectServices()
{
    auto &out = phone_.services_;
    out.clear();
    gatt_db_foreach_service(
        clientDb_, nullptr,
        [](struct gatt_db_attribute *attr, void *user)
        {
            auto *list = static_cast<std::vector<gatt::DiscoveredService> *>(user);
            gatt::DiscoveredService s;
            bt_uuid_t u;
            if (!gatt_db_attribute_get_service_data(attr, &s.startHandle, &s.endHandle, &s.primary,
                                                    &u))
            {
                return;
            }
            s.uuid = fromBluez(u);
            gatt_db_service_foreach_char(
                attr,
                [](struct gatt_db_attribute *ca, void *user2)
                {
                    auto *svc = static_cast<gatt::DiscoveredService *>(user2);
                    gatt::DiscoveredCharacteristic c;
                    uint16_t ext = 0;
                    bt_uuid_t cu;
                    if (!gatt_db_attribute_get_char_data(ca, &c.declarationHandle, &c.valueHandle,
                                                         &c.properties, &ext, &cu))
                    {
                        return;
                    }
                    c.uuid = fromBluez(cu);
                    gatt_db_service_foreach_desc(
                        ca,
                        [](struct gatt_db_attribute *da, void *user3)
                        {
                            auto *chr = static_cast<gatt::DiscoveredCharacteristic *>(user3);
                            gatt::DiscoveredDescriptor d;
                            d.handle = gatt_db_attribute_get_handle(da);
                            d.uuid = fromBluez(*gatt_db_attribute_get_type(da));
                            chr->descriptors.push_back(d);
                        },
                        &c);
                    // c is copied in after its descriptors were gathered through &c.
                    svc->characteristics.push_back(c);
                },
                &s);
            list->push_back(std::move(s));
        },
        &out);
}

// Returns true when a GATT client exists. Otherwise it logs and fails the request with Unlikely
// Error; it guards procedures that only the client offers.
bool Phone::Impl::needsDiscovery(const Req &req)
{
    if (client_ != nullptr)
    {
        return true;
    }
    log(req->what + " needs discoverAll() first");
    finish(req, false, BT_ATT_ERROR_UNLIKELY);
    return false;
}

uint16_t gatt::DiscoveredCharacteristic::cccHandle() const
{
    // Returns the first descriptor with the CCC UUID, compared as 128-bit; 0 when there is none.
    for (const auto &d : descriptors)
    {
        if (d.uuid == Uuid::of16(kCccUuid))
        {
            return d.handle;
        }
    }
    return 0;
}

RequestPtr Phone::exchangeMtu(std::optional<uint16_t> mtu)
{
    bluez_port::ClockScope scope(clock_);
    const uint16_t want = mtu.value_or(cfg_.mtu);
    auto req = impl_->newRequest("the MTU exchange");
    if (!impl_->bearer_ || !impl_->bearer_->ok())
    {
        impl_->finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    auto *ctx = track(*impl_, req);
    const unsigned id = bt_gatt_exchange_mtu(
        impl_->bearer_->att(), want,
        [](bool success, uint8_t ecode, void *user)
        {
            auto *c = static_cast<Ctx *>(user);
            auto r = c->req.lock();
            if (!r)
            {
                return;
            }
            Phone &phone = c->impl->phone_;
            // 23, the default ATT MTU on LE, when the bearer is already gone.
            uint16_t m = 23;
            if (c->impl->bearer_ && c->impl->bearer_->ok())
            {
                m = bt_att_get_mtu(c->impl->bearer_->att());
            }
            // The link's MTU and the request's two-byte little-endian value are set even when the
            // exchange failed, to the MTU bt_att now uses.
            if (phone.link_)
            {
                phone.link_->mtu = m;
            }
            r->value = le16Bytes(m);
            c->impl->log("MTU " + std::to_string(m));
            c->impl->finish(r, success, success ? 0 : ecode);
        },
        ctx, deleteCtx);
    if (id == 0)
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

RequestPtr Phone::discoverAll()
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("the discovery of the peer's services");
    if (!impl_->bearer_ || !impl_->bearer_->ok())
    {
        impl_->finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    // Discovery always starts over: the previous client and its database are released and a fresh
    // pair made, so nothing cached from an earlier discovery survives.
    if (impl_->client_ != nullptr)
    {
        bt_gatt_client_unref(impl_->client_);
    }
    if (impl_->clientDb_ != nullptr)
    {
        gatt_db_unref(impl_->clientDb_);
    }
    impl_->clientDb_ = gatt_db_new();
    impl_->client_ = bt_gatt_client_new(impl_->clientDb_, impl_->bearer_->att(), 0, 0);
    if (impl_->client_ == nullptr)
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
        return req;
    }
    auto *ctx = track(*impl_, req);
    // Ranges from the peer's Service Changed indications are appended to serviceChanges_ as
    // start/end pairs.
    bt_gatt_client_set_service_changed(
        impl_->client_,
        [](uint16_t start, uint16_t end, void *user)
        {
            auto *impl = static_cast<Impl *>(user);
            impl->phone_.serviceChanges_.emplace_back(start, end);
            impl->log("service changed " + std::to_string(start) + ".." + std::to_string(end));
        },
        impl_.get(), nullptr);
    bt_gatt_client_ready_register(
        impl_->client_,
        [](bool success, uint8_t ecode, void *user)
        {
            auto *c = static_cast<Ctx *>(user);
            auto r = c->req.lock();
            if (!r)
            {
                return;
            }
            // services_ is refreshed even when discovery failed, holding whatever the client
            // database holds.
            c->impl->collectServices();
            c->impl->log("discovered " + std::to_string(c->impl->phone_.services_.size()) +
                         " services");
            c->impl->finish(r, success, success ? 0 : ecode);
        },
        ctx, deleteCtx);
    return req;
}

const gatt::DiscoveredCharacteristic *Phone::findCharacteristic(const Uuid &uuid,
                                                                const Uuid &service) const
{
    // An empty service UUID matches every service. The first matching characteristic in discovery
    // order wins.
    for (const auto &s : services_)
    {
        if (!service.empty() && s.uuid != service)
        {
            continue;
        }
        for (const auto &c : s.characteristics)
        {
            if (c.uuid == uuid)
            {
                return &c;
            }
        }
    }
    return nullptr;
}

namespace
{
void readDone(bool success, uint8_t ecode, const uint8_t *value, uint16_t len, void *user)
{
    auto *c = static_cast<Ctx *>(user);
    auto r = c->req.lock();
    if (!r)
    {
        return;
    }
    if (success)
    {
        r->value.assign(value, value + len);
    }
    // A failure that comes with ecode 0 still gets a nonzero ATT error, Unlikely Error, so a
    // failed request never carries 0.
    c->impl->finish(r, success, success ? 0 : (ecode != 0 ? ecode : BT_ATT_ERROR_UNLIKELY));
}

void writeDone(bool success, uint8_t ecode, void *user)
{
    auto *c = static_cast<Ctx *>(user);
    auto r = c->req.lock();
    if (r)
    {
        c->impl->finish(r, success, success ? 0 : (ecode != 0 ? ecode : BT_ATT_ERROR_UNLIKELY));
    }
}
} // namespace

RequestPtr Phone::read(uint16_t handle)
{
    bluez_port::ClockScope scope(clock_);
    const std::string what = "a read of handle " + std::to_string(handle);
    // Before discoverAll() a plain Read Request goes out instead.
    if (impl_->client_ == nullptr)
    {
        auto req = impl_->gattSend(what, BT_ATT_OP_READ_REQ, le16Bytes(handle));
        return req;
    }
    auto req = impl_->newRequest(what);
    auto *ctx = track(*impl_, req);
    // A return of 0 means BlueZ did not start the read.
    if (bt_gatt_client_read_value(impl_->client_, handle, readDone, ctx, deleteCtx) == 0)
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

RequestPtr Phone::readLong(uint16_t handle)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a long read of handle " + std::to_string(handle));
    // Long reads exist only through the client, so without discovery the request fails at once.
    if (!impl_->needsDiscovery(req))
    {
        return req;
    }
    auto *ctx = track(*impl_, req);
    if (bt_gatt_client_read_long_value(impl_->client_, handle, 0, readDone, ctx, deleteCtx) == 0)
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

RequestPtr Phone::write(uint16_t handle, const std::vector<uint8_t> &value)
{
    bluez_port::ClockScope scope(clock_);
    const std::string what = "a write of handle " + std::to_string(handle);
    // Before discovery a raw Write Request goes out: the handle as two little-endian bytes, then
    // the value.
    if (impl_->client_ == nullptr)
    {
        std::vector<uint8_t> pdu = le16Bytes(handle);
        pdu.insert(pdu.end(), value.begin(), value.end());
        return impl_->gattSend(what, BT_ATT_OP_WRITE_REQ, pdu);
    }
    auto req = impl_->newRequest(what);
    auto *ctx = track(*impl_, req);
    if (bt_gatt_client_write_value(impl_->client_, handle, value.data(),
                                   static_cast<uint16_t>(value.size()), writeDone, ctx,
                                   deleteCtx) == 0)
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

RequestPtr Phone::writeWithoutResponse(uint16_t handle, const std::vector<uint8_t> &value)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a write command of handle " + std::to_string(handle));
    if (!impl_->bearer_ || !impl_->bearer_->ok())
    {
        impl_->finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    unsigned id = 0;
    if (impl_->client_ != nullptr)
    {
        id = bt_gatt_client_write_without_response(impl_->client_, handle, false, value.data(),
                                                   static_cast<uint16_t>(value.size()));
    }
    else
    {
        std::vector<uint8_t> pdu = le16Bytes(handle);
        pdu.insert(pdu.end(), value.begin(), value.end());
        id = bt_att_send(impl_->bearer_->att(), BT_ATT_OP_WRITE_CMD, pdu.data(),
                         static_cast<uint16_t>(pdu.size()), nullptr, nullptr, nullptr);
    }
    // Finished at once, since nothing answers a Write Command: success means only that the command
    // was queued.
    impl_->finish(req, id != 0, id != 0 ? 0 : BT_ATT_ERROR_UNLIKELY);
    return req;
}

RequestPtr Phone::writeLong(uint16_t handle, const std::vector<uint8_t> &value)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a long write of handle " + std::to_string(handle));
    if (!impl_->needsDiscovery(req))
    {
        return req;
    }
    auto *ctx = track(*impl_, req);
    // Not reliable, and from offset 0; the callback's second flag is ignored.
    if (bt_gatt_client_write_long_value(
            impl_->client_, false, handle, 0, value.data(), static_cast<uint16_t>(value.size()),
            [](bool success, bool, uint8_t ecode, void *user) { writeDone(success, ecode, user); },
            ctx, deleteCtx) == 0)
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

RequestPtr Phone::subscribe(uint16_t valueHandle, bool notify, bool indicate)
{
    // Searches the discovered services for the characteristic with this value handle; if several
    // share it, the last one wins.
    uint16_t ccc = 0;
    for (const auto &s : services_)
    {
        for (const auto &c : s.characteristics)
        {
            if (c.valueHandle == valueHandle)
            {
                ccc = c.cccHandle();
            }
        }
    }
    // With no CCC known, because discovery has not run or the characteristic has none, the request
    // fails at once with Attribute Not Found.
    if (ccc == 0)
    {
        bluez_port::ClockScope scope(clock_);
        auto req = impl_->newRequest("a subscription to handle " + std::to_string(valueHandle));
        impl_->log("no CCC known for handle " + std::to_string(valueHandle) +
                   " (discoverAll() first)");
        impl_->finish(req, false, BT_ATT_ERROR_ATTRIBUTE_NOT_FOUND);
        return req;
    }
    // Bit 0 turns on notifications and bit 1 indications: both give 0x0003, written as {0x03,
    // 0x00}. Neither writes 0.
    const uint16_t v = static_cast<uint16_t>((notify ? 0x0001 : 0) | (indicate ? 0x0002 : 0));
    // Goes through write(), so it is sent raw or through the client like any other write.
    return write(ccc, le16Bytes(v));
}

std::vector<ReceivedValue> Phone::receivedOn(uint16_t handle) const
{
    std::vector<ReceivedValue> out;
    // Copies, in arrival order.
    for (const auto &v : received_)
    {
        if (v.handle == handle)
        {
            out.push_back(v);
        }
    }
    return out;
}

// ===========================================================================
// Server procedures
// ===========================================================================

const std::vector<gatt::ServedCharacteristic> &
Phone::serve(const std::vector<gatt::ServiceDef> &services)
{
    bluez_port::ClockScope scope(clock_);
    impl_->buildServerDatabase(services);
    // A reference to the phone's list, whose contents the next serve() replaces.
    return served_;
}

const gatt::ServedCharacteristic *Phone::servedCharacteristic(const Uuid &uuid,
                                                              const Uuid &service) const
{
    for (const auto &c : served_)
    {
        if (c.uuid == uuid && (service.empty() || c.service == service))
        {
            return &c;
        }
    }
    return nullptr;
}

std::vector<uint8_t> Phone::value(uint16_t handle) const
{
    auto it = impl_->values_.find(handle);
    // A copy; a handle that isn't stored gives an empty value.
    return it != impl_->values_.end() ? it->second : std::vector<uint8_t>{};
}

void Phone::setValue(uint16_t handle, const std::vector<uint8_t> &value)
{
    // Changes only what later reads return; nothing is sent to the peer.
    impl_->values_[handle] = value;
}

void Phone::onWrite(uint16_t handle, WriteHandler handler)
{
    // An empty handler removes the handle's handler.
    if (handler)
    {
        impl_->writeHandlers_[handle] = std::move(handler);
    }
    else
    {
        impl_->writeHandlers_.erase(handle);
    }
}

void Phone::refuseWrites(uint16_t handle, uint8_t attError)
{
    // Applies to Write Requests and Prepare Writes alike. A value of 0 accepts again, because
    // writeAttr refuses only on nonzero.
    impl_->refusals_[handle] = attError;
}

uint16_t Phone::cccValue(uint16_t valueHandle) const
{
    // Returns 0 when the handle has no CCC, or when the peer has not written it since the server
    // was attached.
    auto it = impl_->cccHandleOf_.find(valueHandle);
    if (it == impl_->cccHandleOf_.end())
    {
        return 0;
    }
    auto v = impl_->cccValues_.find(it->second);
    return v != impl_->cccValues_.end() ? v->second : 0;
}

RequestPtr Phone::notify(uint16_t valueHandle, const std::vector<uint8_t> &value)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a notification of handle " + std::to_string(valueHandle));
    // Success means only that the server took the notification. Without a server it fails with
    // Unlikely Error.
    const bool sent = impl_->server_ != nullptr &&
                      bt_gatt_server_send_notification(impl_->server_, valueHandle, value.data(),
                                                       static_cast<uint16_t>(value.size()), false);
    impl_->finish(req, sent, sent ? 0 : BT_ATT_ERROR_UNLIKELY);
    return req;
}

RequestPtr Phone::indicate(uint16_t valueHandle, const std::vector<uint8_t> &value)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("the confirmation of an indication of handle " +
                                 std::to_string(valueHandle));
    // No server means no link, so the request fails with Unknown Connection.
    if (impl_->server_ == nullptr)
    {
        impl_->finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    auto *ctx = track(*impl_, req);
    // Finishes only when the peer confirms. Until then the request stays in gattPending_, where a
    // disconnection fails it.
    if (!bt_gatt_server_send_indication(
            impl_->server_, valueHandle, value.data(), static_cast<uint16_t>(value.size()),
            [](void *user)
            {
                auto *c = static_cast<Ctx *>(user);
                if (auto r = c->req.lock())
                {
                    c->impl->finish(r, true);
                }
            },
            ctx, deleteCtx))
    {
        impl_->finish(req, false, BT_ATT_ERROR_UNLIKELY);
    }
    return req;
}

RequestPtr Phone::indicateServiceChanged(uint16_t start, uint16_t end)
{
    // Start then end, each two little-endian bytes: 0x0010..0x0020 gives {0x10, 0x00, 0x20, 0x00}.
    std::vector<uint8_t> v = le16Bytes(start);
    const auto e = le16Bytes(end);
    v.insert(v.end(), e.begin(), e.end());
    // Sent on the Service Changed handle recorded in buildServerDatabase.
    return indicate(impl_->serviceChangedHandle_, v);
}

} // namespace sim::peers::phone
