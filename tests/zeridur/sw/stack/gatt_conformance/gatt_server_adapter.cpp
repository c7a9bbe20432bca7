// The GATT server unit/test-gatt.c is given (src/shared/gatt-server.h):
// our ATT server, serving the case's database as an application of ours
// would serve it.
//
// bt_gatt_server_new() reads the BlueZ attribute database the case built
// (gatt_db) and installs it in our server: each attribute with its handle,
// its type, its value and its permissions, in attribute groups (one per run
// of consecutive handles: our groups have no empty handles), and the
// client characteristic configurations in our CCC table, each allowing
// what its characteristic's properties allow. The values are our server's
// to read and write from then on; the database is not consulted again.
//
// Permissions are what BlueZ's server makes of the database's: an
// attribute with no permission bits is open to reads and writes; otherwise
// a read needs the read bit and a write the write bit, each with the
// encryption or authentication its bits ask for. Writable values take up
// to 512 bytes at any offset (BlueZ's values grow as they are written);
// the others keep their length. The file defines no read or write
// callbacks, so none are installed.
//
// Notifications and indications go through AttsHandleValueNtf and
// AttsHandleValueInd; an indication's callback is called when our server
// reports the peer's confirmation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "att_api.h"
#include "att_stand_in.hpp"

extern "C"
{
#include "lib/bluetooth.h"
#include "lib/uuid.h"
#include "src/shared/att.h"
#include "src/shared/gatt-db.h"
#include "src/shared/gatt-server.h"
}

namespace
{

using gattsuite::Bytes;

constexpr uint16_t kMaxValue = 512; // the longest attribute value ATT allows
constexpr uint16_t kUuidCharacteristic = 0x2803;
constexpr uint16_t kUuidCcc = 0x2902;

struct Attr
{
    uint16_t handle;
    Bytes type; // little-endian, 2 or 16 bytes
    Bytes value;
    uint16_t len;
    uint8_t settings;
    uint8_t permissions;
};

struct Indication
{
    bt_gatt_server_conf_func_t callback;
    void *userData;
    bt_gatt_server_destroy_func_t destroy;
};

// A read and a write side: BlueZ's bits and ours.
struct Side
{
    uint32_t permit, encrypt, authenticate;
    uint8_t ourPermit, ourEncrypt, ourAuthenticate;
};
constexpr Side kSides[] = {
    {BT_ATT_PERM_READ, BT_ATT_PERM_READ_ENCRYPT, BT_ATT_PERM_READ_AUTHEN | BT_ATT_PERM_READ_SECURE,
     ATTS_PERMIT_READ, ATTS_PERMIT_READ_ENC, ATTS_PERMIT_READ_AUTH},
    {BT_ATT_PERM_WRITE, BT_ATT_PERM_WRITE_ENCRYPT,
     BT_ATT_PERM_WRITE_AUTHEN | BT_ATT_PERM_WRITE_SECURE, ATTS_PERMIT_WRITE, ATTS_PERMIT_WRITE_ENC,
     ATTS_PERMIT_WRITE_AUTH},
};

uint8_t ourPermissions(uint32_t p)
{
    if (p == 0)
    {
        return ATTS_PERMIT_READ | ATTS_PERMIT_WRITE;
    }
    uint8_t ours = 0;
    for (const Side &side : kSides)
    {
        if ((p & side.permit) != 0)
        {
            ours |= side.ourPermit;
            ours |= (p & side.encrypt) != 0 ? side.ourEncrypt : 0;
            ours |= (p & side.authenticate) != 0 ? side.ourAuthenticate : 0;
        }
    }
    return ours;
}

bool is16(const Bytes &type, uint16_t uuid)
{
    return type.size() == 2 && type[0] == static_cast<uint8_t>(uuid) &&
           type[1] == static_cast<uint8_t>(uuid >> 8);
}

void readValue(struct gatt_db_attribute *, int err, const uint8_t *value, size_t length,
               void *user_data)
{
    auto *out = static_cast<Bytes *>(user_data);
    if (err == 0 && value != nullptr)
    {
        out->assign(value, value + length);
    }
}

void collectService(struct gatt_db_attribute *service, void *user_data)
{
    auto *handles = static_cast<std::vector<std::pair<uint16_t, uint16_t>> *>(user_data);
    uint16_t start = 0;
    uint16_t end = 0;
    if (gatt_db_attribute_get_service_handles(service, &start, &end))
    {
        handles->emplace_back(start, end);
    }
}

void noCccChange(attsCccEvt_t *) {}

} // namespace

struct bt_gatt_server
{
    int refs = 1;
    bt_att *att;
    std::deque<Attr> attrs; // stable addresses for our server's pointers
    std::vector<std::vector<attsAttr_t>> tables;
    std::vector<attsGroup_t> groups;
    std::vector<attsCccSet_t> ccc;
    std::map<uint16_t, Indication> indications;

    bt_gatt_server(struct gatt_db *db, bt_att *link);
    ~bt_gatt_server();
};

bt_gatt_server::bt_gatt_server(struct gatt_db *db, bt_att *link) : att(bt_att_ref(link))
{
    std::vector<std::pair<uint16_t, uint16_t>> services;
    gatt_db_foreach_service(db, nullptr, collectService, &services);
    std::sort(services.begin(), services.end());

    // Every attribute, in handle order; a CCC allows what the properties of
    // the characteristic before it allow.
    for (const auto &svc : services)
    {
        uint8_t properties = 0;
        for (uint32_t h = svc.first; h <= svc.second; h++)
        {
            struct gatt_db_attribute *a = gatt_db_get_attribute(db, static_cast<uint16_t>(h));
            if (a == nullptr)
            {
                continue;
            }
            Attr attr{};
            attr.handle = static_cast<uint16_t>(h);
            const bt_uuid_t *type = gatt_db_attribute_get_type(a);
            attr.type.resize(type->type == bt_uuid_t::BT_UUID16 ? 2 : 16);
            bt_uuid_to_le(type, attr.type.data());
            Bytes value;
            gatt_db_attribute_read(a, 0, BT_ATT_OP_READ_REQ, nullptr, readValue, &value);
            attr.permissions = ourPermissions(gatt_db_attribute_get_permissions(a));
            attr.settings = ATTS_SET_VARIABLE_LEN;
            if (attr.type.size() == 16)
            {
                attr.settings |= ATTS_SET_UUID_128;
            }
            const bool writable = (attr.permissions & ATTS_PERMIT_WRITE) != 0;
            if (writable)
            {
                attr.settings |= ATTS_SET_ALLOW_OFFSET;
            }
            attr.len = static_cast<uint16_t>(value.size());
            attr.value = value;
            attr.value.resize(writable ? kMaxValue : std::max<size_t>(value.size(), 1));
            if (is16(attr.type, kUuidCharacteristic) && !value.empty())
            {
                properties = value[0];
            }
            if (is16(attr.type, kUuidCcc))
            {
                attr.settings |= ATTS_SET_CCC;
                uint16_t range = 0;
                if ((properties & BT_GATT_CHRC_PROP_NOTIFY) != 0)
                {
                    range |= ATT_CLIENT_CFG_NOTIFY;
                }
                if ((properties & BT_GATT_CHRC_PROP_INDICATE) != 0)
                {
                    range |= ATT_CLIENT_CFG_INDICATE;
                }
                ccc.push_back(attsCccSet_t{attr.handle, range, DM_SEC_LEVEL_NONE});
            }
            attrs.push_back(attr);
        }
    }

    // One group per run of consecutive handles.
    for (size_t i = 0; i < attrs.size();)
    {
        size_t j = i + 1;
        while (j < attrs.size() && attrs[j].handle == attrs[j - 1].handle + 1)
        {
            j++;
        }
        std::vector<attsAttr_t> table;
        for (size_t k = i; k < j; k++)
        {
            Attr &a = attrs[k];
            const bool writable = (a.permissions & ATTS_PERMIT_WRITE) != 0;
            table.push_back(attsAttr_t{a.type.data(), a.value.data(), &a.len,
                                       static_cast<uint16_t>(writable ? kMaxValue : a.value.size()),
                                       a.settings, a.permissions});
        }
        tables.push_back(std::move(table));
        groups.push_back(
            attsGroup_t{nullptr, nullptr, nullptr, nullptr, attrs[i].handle, attrs[j - 1].handle});
        i = j;
    }
    for (size_t g = 0; g < groups.size(); g++)
    {
        groups[g].pAttr = tables[g].data();
        AttsAddGroup(&groups[g]);
    }
    if (ccc.size() > ATTS_CCC_MAX)
    {
        std::fprintf(stderr, "gatt-conformance: error: %zu CCCs, our table takes %d\n", ccc.size(),
                     ATTS_CCC_MAX);
        std::abort();
    }
    AttsCccRegister(static_cast<uint8_t>(ccc.size()), ccc.data(), noCccChange);
    AttsCccInitTable(gattsuite::linkOf(att).connId(), nullptr);

    gattsuite::setServerConfirmations(att,
                                      [this](uint16_t handle, uint8_t status)
                                      {
                                          auto it = indications.find(handle);
                                          if (it == indications.end())
                                          {
                                              return;
                                          }
                                          Indication ind = it->second;
                                          indications.erase(it);
                                          if (status == ATT_SUCCESS && ind.callback != nullptr)
                                          {
                                              ind.callback(ind.userData);
                                          }
                                          if (ind.destroy != nullptr)
                                          {
                                              ind.destroy(ind.userData);
                                          }
                                      });
}

bt_gatt_server::~bt_gatt_server()
{
    gattsuite::setServerConfirmations(att, nullptr);
    for (auto &ind : indications)
    {
        if (ind.second.destroy != nullptr)
        {
            ind.second.destroy(ind.second.userData);
        }
    }
    for (const attsGroup_t &g : groups)
    {
        AttsRemoveGroup(g.startHandle);
    }
    AttsCccRegister(0, nullptr, nullptr);
    bt_att_unref(att);
}

extern "C"
{

    struct bt_gatt_server *bt_gatt_server_new(struct gatt_db *db, struct bt_att *att, uint16_t mtu,
                                              uint8_t min_enc_size)
    {
        // Our stack is built for the suite with the receive MTU the file gives
        // BlueZ's server; any other would answer every exchange differently.
        if (mtu != ATT_MAX_MTU || min_enc_size != 0)
        {
            std::fprintf(stderr,
                         "gatt-conformance: error: a server of MTU %u (ours is built with %u)\n",
                         mtu, ATT_MAX_MTU);
            std::abort();
        }
        return new bt_gatt_server(db, att);
    }

    struct bt_gatt_server *bt_gatt_server_ref(struct bt_gatt_server *server)
    {
        if (server != nullptr)
        {
            server->refs++;
        }
        return server;
    }

    void bt_gatt_server_unref(struct bt_gatt_server *server)
    {
        if (server != nullptr && --server->refs == 0)
        {
            delete server;
        }
    }

    bool bt_gatt_server_set_debug(struct bt_gatt_server *, bt_gatt_server_debug_func_t,
                                  void *user_data, bt_gatt_server_destroy_func_t destroy)
    {
        if (destroy != nullptr)
        {
            destroy(user_data);
        }
        return true;
    }

    bool bt_gatt_server_send_notification(struct bt_gatt_server *server, uint16_t handle,
                                          const uint8_t *value, uint16_t length, bool)
    {
        AttsHandleValueNtf(gattsuite::linkOf(server->att).connId(), handle, length,
                           const_cast<uint8_t *>(value));
        return true;
    }

    bool bt_gatt_server_send_indication(struct bt_gatt_server *server, uint16_t handle,
                                        const uint8_t *value, uint16_t length,
                                        bt_gatt_server_conf_func_t callback, void *user_data,
                                        bt_gatt_server_destroy_func_t destroy)
    {
        server->indications[handle] = Indication{callback, user_data, destroy};
        AttsHandleValueInd(gattsuite::linkOf(server->att).connId(), handle, length,
                           const_cast<uint8_t *>(value));
        return true;
    }

} // extern "C"
