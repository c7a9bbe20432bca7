// The ATT layer BlueZ's code is given in the suite (src/shared/att.h): the
// calls of unit/test-gatt.c and of the package's GATT client and GATT
// helpers, served by our host stack.
//
// bt_att_new() takes the socket the tester talks on and opens a link to our
// stack (suite_link.hpp): what the tester writes is a peer's PDU to us, what
// our stack sends is written back. The glib main loop of the tester drives
// it: a watch on the socket hands each PDU over and pumps, and an idle
// source of the lowest priority pumps when nothing else is ready, so that
// requests made through this file go out; when even a long spell of
// virtual time (our time-outs included) brings nothing while the tester
// waits, the case is stuck and the program stops with a message.
//
// Requests BlueZ's client sends through bt_att_send() go through our ATT
// client: each opcode to its call (AttcReadReq, AttcWriteReq, AttcMtuReq,
// the range requests AttcFindInfoReq, AttcFindByTypeValueReq,
// AttcReadByTypeReq, AttcReadByGroupTypeReq, AttcWriteCmd), and our
// client's events go back to BlueZ's callback as the response PDU they
// carry (an error response for an error status). The range requests are
// made as our discovery makes them, continuing: our client sends the next
// request of the procedure itself. When BlueZ's helper then asks for that
// very request, it is bound to the one our client sent; when it asks for
// something else, its request queues behind ours and the tester sees the
// difference. Opcodes our client has no call for (Read Blob, Read Multiple,
// Prepare and Execute Write, Signed Write) are refused: bt_att_send()
// returns 0, as BlueZ's does when it cannot send.
//
// Our client confirms an indication itself after its callback; BlueZ's
// confirmation is therefore taken and dropped. Security is what the
// tester sets (BlueZ's does the same on a socket pair); our link stays
// unencrypted, and nothing here raises security and repeats a request.
#include "att_stand_in.hpp"

#include <glib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

extern "C"
{
#include "src/shared/att.h"
#include "src/shared/tester.h"
}
// tester.h's byte-list macro, which would take every call of .data().
#undef data

namespace
{

using gattsuite::AttEvent;
using gattsuite::Bytes;
using gattsuite::Link;

struct Pending
{
    unsigned int id;
    uint8_t opcode;
    Bytes pdu; // opcode and parameters, as they went out
    bt_att_response_func_t callback;
    void *userData;
    bt_att_destroy_func_t destroy;
    bool cancelled;
    bool orphan; // sent by our client on its own, not (yet) asked for
};

struct Registered
{
    uint8_t opcode;
    bt_att_notify_func_t callback;
    void *userData;
    bt_att_destroy_func_t destroy;
};

uint8_t rspEventOf(uint8_t opcode)
{
    switch (opcode)
    {
        case BT_ATT_OP_MTU_REQ:
            return ATT_MTU_UPDATE_IND;
        case BT_ATT_OP_FIND_INFO_REQ:
            return ATTC_FIND_INFO_RSP;
        case BT_ATT_OP_FIND_BY_TYPE_REQ:
            return ATTC_FIND_BY_TYPE_VALUE_RSP;
        case BT_ATT_OP_READ_BY_TYPE_REQ:
            return ATTC_READ_BY_TYPE_RSP;
        case BT_ATT_OP_READ_REQ:
            return ATTC_READ_RSP;
        case BT_ATT_OP_READ_BY_GRP_TYPE_REQ:
            return ATTC_READ_BY_GROUP_TYPE_RSP;
        case BT_ATT_OP_WRITE_REQ:
            return ATTC_WRITE_RSP;
        default:
            return 0;
    }
}

struct Disconnect
{
    bt_att_disconnect_func_t callback;
    void *userData;
    bt_att_destroy_func_t destroy;
};

using testsupport::get16;

} // namespace

struct bt_att
{
    int refs = 1;
    int busy = 0;      // inside process(): destruction waits
    bool gone = false; // the last reference went while busy
    int fd;
    Link link;
    guint ioWatch = 0;
    guint idleWatch = 0;
    unsigned int nextId = 1;
    std::deque<Pending> pending;
    std::map<unsigned int, Registered> registered;
    std::map<unsigned int, Disconnect> disconnects;
    int security = BT_ATT_SECURITY_LOW;
    std::function<void(uint16_t, uint8_t)> onServerCnf;
    // What BlueZ hands over with a PDU that gets no response (commands,
    // confirmations) is released once it has gone, as BlueZ's ATT does:
    // never within the call that sends it.
    std::deque<std::pair<bt_att_destroy_func_t, void *>> sentUnanswered;

    explicit bt_att(int socket);
    ~bt_att();

    unsigned int send(uint8_t opcode, const uint8_t *params, uint16_t len,
                      bt_att_response_func_t callback, void *userData,
                      bt_att_destroy_func_t destroy);
    bool process();
    void checkAfterCase();
    void releaseSent();
    void deliver(const AttEvent &e);
    void respond(const AttEvent &e);
    void release();
};

namespace
{

// The ATT layer of the running case (the stack has one link at a time).
bt_att *g_current = nullptr;

// The suite's runner reads the tester's output and our messages as one
// stream: stdout goes out line by line, so they keep their order.
[[maybe_unused]] const int g_lineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, 0);

void destroyPending(Pending &p)
{
    if (p.destroy != nullptr && !p.orphan)
    {
        p.destroy(p.userData);
    }
    p.destroy = nullptr;
}

gboolean onReadable(GIOChannel *, GIOCondition cond, gpointer data)
{
    auto *att = static_cast<bt_att *>(data);
    if ((cond & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) != 0)
    {
        att->ioWatch = 0;
        return FALSE;
    }
    uint8_t buf[1024];
    const ssize_t n = ::read(att->fd, buf, sizeof(buf));
    if (n <= 0)
    {
        att->ioWatch = 0;
        return FALSE;
    }
    att->busy++;
    att->link.peerSends(Bytes(buf, buf + n));
    att->process();
    const bool alive = !att->gone;
    att->release();
    return alive ? TRUE : FALSE;
}

gboolean onIdle(gpointer data)
{
    auto *att = static_cast<bt_att *>(data);
    att->busy++;
    if (!att->process() && !att->gone)
    {
        // Nothing is ready anywhere: only our stack's timers can move.
        if (!att->link.pumpLong() && !att->gone)
        {
            std::fprintf(stderr, "gatt-conformance: error: stuck: the tester waits and our "
                                 "stack sends nothing, even after our time-outs\n");
            std::abort();
        }
        att->process();
    }
    const bool alive = !att->gone;
    att->release();
    return alive ? TRUE : FALSE;
}

} // namespace

bt_att::bt_att(int socket) : fd(socket), link(socket)
{
    g_current = this;
}

bt_att::~bt_att()
{
    checkAfterCase();
    g_current = nullptr;
    if (ioWatch != 0)
    {
        g_source_remove(ioWatch);
    }
    if (idleWatch != 0)
    {
        g_source_remove(idleWatch);
    }
    for (Pending &p : pending)
    {
        destroyPending(p);
    }
    releaseSent();
    for (auto &r : registered)
    {
        if (r.second.destroy != nullptr)
        {
            r.second.destroy(r.second.userData);
        }
    }
    for (auto &d : disconnects)
    {
        if (d.second.destroy != nullptr)
        {
            d.second.destroy(d.second.userData);
        }
    }
    ::close(fd);
}

void bt_att::release()
{
    busy--;
    if (busy == 0 && gone)
    {
        delete this;
    }
}

unsigned int bt_att::send(uint8_t opcode, const uint8_t *params, uint16_t len,
                          bt_att_response_func_t callback, void *userData,
                          bt_att_destroy_func_t destroy)
{
    const dmConnId_t conn = link.connId();
    auto *value = const_cast<uint8_t *>(params);
    const bool range = opcode == BT_ATT_OP_FIND_INFO_REQ || opcode == BT_ATT_OP_FIND_BY_TYPE_REQ ||
                       opcode == BT_ATT_OP_READ_BY_TYPE_REQ ||
                       opcode == BT_ATT_OP_READ_BY_GRP_TYPE_REQ;
    Bytes pdu{opcode};
    pdu.insert(pdu.end(), params, params + len);

    // The next request of a procedure our client already sent.
    if (range && !pending.empty() && pending.front().orphan && pending.front().pdu == pdu)
    {
        Pending &p = pending.front();
        tester_debug("BlueZ asks for the request our client went on with");
        p.orphan = false;
        p.callback = callback;
        p.userData = userData;
        p.destroy = destroy;
        return p.id;
    }

    bool valid = true;
    switch (opcode)
    {
        case BT_ATT_OP_MTU_REQ:
            valid = len == 2;
            if (valid)
            {
                AttcMtuReq(conn, get16(params));
            }
            break;
        case BT_ATT_OP_FIND_INFO_REQ:
            valid = len == 4;
            if (valid)
            {
                AttcFindInfoReq(conn, get16(params), get16(params + 2), TRUE);
            }
            break;
        case BT_ATT_OP_FIND_BY_TYPE_REQ:
            valid = len >= 6;
            if (valid)
            {
                AttcFindByTypeValueReq(conn, get16(params), get16(params + 2), get16(params + 4),
                                       static_cast<uint16_t>(len - 6), value + 6, TRUE);
            }
            break;
        case BT_ATT_OP_READ_BY_TYPE_REQ:
        case BT_ATT_OP_READ_BY_GRP_TYPE_REQ:
            valid = len == 6 || len == 20;
            if (valid)
            {
                (opcode == BT_ATT_OP_READ_BY_TYPE_REQ ? AttcReadByTypeReq : AttcReadByGroupTypeReq)(
                    conn, get16(params), get16(params + 2), static_cast<uint8_t>(len - 4),
                    value + 4, TRUE);
            }
            break;
        case BT_ATT_OP_READ_REQ:
            valid = len == 2;
            if (valid)
            {
                AttcReadReq(conn, get16(params));
            }
            break;
        case BT_ATT_OP_WRITE_REQ:
            valid = len >= 2;
            if (valid)
            {
                AttcWriteReq(conn, get16(params), static_cast<uint16_t>(len - 2), value + 2);
            }
            break;
        case BT_ATT_OP_WRITE_CMD:
            // A command: our client confirms it has gone, nothing answers.
            if (len < 2)
            {
                return 0;
            }
            AttcWriteCmd(conn, get16(params), static_cast<uint16_t>(len - 2), value + 2);
            sentUnanswered.emplace_back(destroy, userData);
            return nextId++;
        case BT_ATT_OP_HANDLE_CONF:
            // Our client confirmed the indication after its callback.
            sentUnanswered.emplace_back(destroy, userData);
            return nextId++;
        default:
            std::fprintf(stderr,
                         "gatt-conformance: our ATT client has no request for opcode 0x%02x\n",
                         opcode);
            return 0;
    }
    if (!valid)
    {
        std::fprintf(stderr, "gatt-conformance: BlueZ's request 0x%02x has %u parameter bytes\n",
                     opcode, len);
        return 0;
    }
    pending.push_back(Pending{nextId, opcode, pdu, callback, userData, destroy, false, false});
    return nextId++;
}

// Our client's answer to the oldest request, as the PDU BlueZ's callback
// takes: the response (its parameters after the opcode, as our event
// carries them), or an error response with the peer's code. A failure of
// our own (its codes 0x70 to 0x78: time-out, malformed response, no buffer)
// reaches BlueZ as a PDU it cannot take.
void bt_att::respond(const AttEvent &e)
{
    Pending p = pending.front();
    pending.pop_front();
    if (e.evt.continuing)
    {
        // Our client has sent the procedure's next request already.
        const Bytes &next = link.lastRequestSent();
        if (next.empty() || next[0] != p.opcode)
        {
            std::fprintf(stderr,
                         "gatt-conformance: error: our client goes on with a request of "
                         "opcode 0x%02x after 0x%02x\n",
                         next.empty() ? 0 : next[0], p.opcode);
            std::abort();
        }
        pending.push_front(
            Pending{nextId++, p.opcode, next, nullptr, nullptr, nullptr, false, true});
    }
    if (p.cancelled || p.orphan || p.callback == nullptr)
    {
        destroyPending(p);
        return;
    }
    Bytes rsp;
    uint8_t opcode;
    if (e.evt.hdr.status == ATT_SUCCESS)
    {
        opcode = static_cast<uint8_t>(p.opcode + 1);
        if (p.opcode == BT_ATT_OP_MTU_REQ)
        {
            rsp = {static_cast<uint8_t>(e.evt.mtu), static_cast<uint8_t>(e.evt.mtu >> 8)};
        }
        else
        {
            rsp = e.value;
        }
    }
    else if (e.evt.hdr.status < ATT_ERR_MEMORY || e.evt.hdr.status > ATT_CONTINUING)
    {
        opcode = BT_ATT_OP_ERROR_RSP;
        rsp = {p.opcode, static_cast<uint8_t>(e.evt.handle),
               static_cast<uint8_t>(e.evt.handle >> 8), e.evt.hdr.status};
    }
    else
    {
        std::fprintf(stderr,
                     "gatt-conformance: our client ends request 0x%02x with status 0x%02x\n",
                     p.opcode, e.evt.hdr.status);
        opcode = 0;
    }
    p.callback(opcode, rsp.empty() ? nullptr : rsp.data(), static_cast<uint16_t>(rsp.size()),
               p.userData);
    destroyPending(p);
}

void bt_att::deliver(const AttEvent &e)
{
    const uint8_t event = e.evt.hdr.event;
    if (event == ATTC_HANDLE_VALUE_NTF || event == ATTC_HANDLE_VALUE_IND)
    {
        const uint8_t opcode =
            event == ATTC_HANDLE_VALUE_NTF ? BT_ATT_OP_HANDLE_NFY : BT_ATT_OP_HANDLE_IND;
        Bytes pdu = {static_cast<uint8_t>(e.evt.handle), static_cast<uint8_t>(e.evt.handle >> 8)};
        pdu.insert(pdu.end(), e.value.begin(), e.value.end());
        std::vector<Registered> handlers;
        for (auto &r : registered)
        {
            if (r.second.opcode == opcode)
            {
                handlers.push_back(r.second);
            }
        }
        for (const Registered &r : handlers)
        {
            r.callback(nullptr, opcode, pdu.data(), static_cast<uint16_t>(pdu.size()), r.userData);
            if (gone)
            {
                return;
            }
        }
        return;
    }
    if (event == ATTS_HANDLE_VALUE_CNF)
    {
        if (onServerCnf)
        {
            onServerCnf(e.evt.handle, e.evt.hdr.status);
        }
        return;
    }
    if (event == ATTC_WRITE_CMD_RSP)
    {
        if (e.evt.hdr.status != ATT_SUCCESS)
        {
            std::fprintf(stderr, "gatt-conformance: our write command failed: 0x%02x\n",
                         e.evt.hdr.status);
        }
        return;
    }
    // A response to our client's oldest request (an exchange the peer
    // started also ends in ATT_MTU_UPDATE_IND: nothing of ours waits then).
    if (!pending.empty() && rspEventOf(pending.front().opcode) == event)
    {
        respond(e);
    }
}

// The case has ended: whatever the tester wrote last and did not wait to
// see answered reaches our stack now, and our stack must not answer it (nor
// send anything else): the file expects no PDU after a case's last one.
void bt_att::checkAfterCase()
{
    std::vector<Bytes> unread;
    uint8_t buf[1024];
    for (;;)
    {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n <= 0)
        {
            break;
        }
        unread.emplace_back(buf, buf + n);
    }
    const std::vector<Bytes> extra = link.afterCase(unread);
    if (!extra.empty())
    {
        std::fprintf(stderr,
                     "gatt-conformance: error: our stack sends %zu PDU(s) after the case's last, "
                     "the first of opcode 0x%02x\n",
                     extra.size(), extra.front().empty() ? 0 : extra.front()[0]);
        std::abort();
    }
}

void bt_att::releaseSent()
{
    while (!sentUnanswered.empty())
    {
        const auto sent = sentUnanswered.front();
        sentUnanswered.pop_front();
        if (sent.first != nullptr)
        {
            sent.first(sent.second);
        }
    }
}

// Pumps our stack and hands its events to BlueZ until nothing moves;
// true when anything did.
bool bt_att::process()
{
    bool moved = false;
    while (!gone)
    {
        releaseSent();
        const bool out = link.pump();
        std::deque<AttEvent> evts = link.takeEvents();
        if (!out && evts.empty())
        {
            break;
        }
        moved = true;
        for (const AttEvent &e : evts)
        {
            deliver(e);
            if (gone)
            {
                break;
            }
        }
    }
    return moved;
}

namespace gattsuite
{

Link &linkOf(bt_att *att)
{
    return att->link;
}

void setServerConfirmations(bt_att *att, std::function<void(uint16_t, uint8_t)> onCnf)
{
    att->onServerCnf = std::move(onCnf);
}

} // namespace gattsuite

extern "C"
{

    struct bt_att *bt_att_new(int fd, bool)
    {
        auto *att = new bt_att(fd);
        GIOChannel *channel = g_io_channel_unix_new(fd);
        att->ioWatch = g_io_add_watch(
            channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onReadable, att);
        g_io_channel_unref(channel);
        att->idleWatch = g_idle_add_full(G_PRIORITY_LOW, onIdle, att, nullptr);
        return att;
    }

    struct bt_att *bt_att_ref(struct bt_att *att)
    {
        if (att != nullptr)
        {
            att->refs++;
        }
        return att;
    }

    void bt_att_unref(struct bt_att *att)
    {
        if (att == nullptr || --att->refs > 0)
        {
            return;
        }
        if (att->busy > 0)
        {
            // Called from a callback of ours: the link goes when it returns.
            att->gone = true;
            if (att->ioWatch != 0)
            {
                g_source_remove(att->ioWatch);
                att->ioWatch = 0;
            }
            if (att->idleWatch != 0)
            {
                g_source_remove(att->idleWatch);
                att->idleWatch = 0;
            }
            return;
        }
        delete att;
    }

    bool bt_att_set_debug(struct bt_att *, uint8_t, bt_att_debug_func_t, void *user_data,
                          bt_att_destroy_func_t destroy)
    {
        if (destroy != nullptr)
        {
            destroy(user_data);
        }
        return true;
    }

    uint16_t bt_att_get_mtu(struct bt_att *att)
    {
        return AttGetMtu(att->link.connId());
    }

    bool bt_att_set_mtu(struct bt_att *, uint16_t)
    {
        // Our client set the link's MTU from the exchange itself.
        return true;
    }

    uint8_t bt_att_get_link_type(struct bt_att *)
    {
        return BT_ATT_LE;
    }

    unsigned int bt_att_send(struct bt_att *att, uint8_t opcode, const void *pdu, uint16_t length,
                             bt_att_response_func_t callback, void *user_data,
                             bt_att_destroy_func_t destroy)
    {
        return att->send(opcode, static_cast<const uint8_t *>(pdu), length, callback, user_data,
                         destroy);
    }

    unsigned int bt_att_chan_send(struct bt_att_chan *, uint8_t opcode, const void *pdu,
                                  uint16_t len, bt_att_response_func_t callback, void *user_data,
                                  bt_att_destroy_func_t destroy)
    {
        // Channels are not handed out (the notification callbacks get none):
        // only the confirmation of an indication comes here.
        if (opcode == BT_ATT_OP_HANDLE_CONF && g_current != nullptr)
        {
            (void)pdu;
            (void)len;
            (void)callback;
            return g_current->send(opcode, nullptr, 0, nullptr, user_data, destroy);
        }
        return 0;
    }

    int bt_att_resend(struct bt_att *att, unsigned int, uint8_t opcode, const void *pdu,
                      uint16_t length, bt_att_response_func_t callback, void *user_data,
                      bt_att_destroy_func_t destroy)
    {
        return att->send(opcode, static_cast<const uint8_t *>(pdu), length, callback, user_data,
                         destroy) != 0
                   ? 0
                   : -1;
    }

    bool bt_att_cancel(struct bt_att *att, unsigned int id)
    {
        for (Pending &p : att->pending)
        {
            if (p.id == id && !p.cancelled)
            {
                // Our client still waits for its response, which is dropped.
                p.cancelled = true;
                destroyPending(p);
                return true;
            }
        }
        return false;
    }

    unsigned int bt_att_register(struct bt_att *att, uint8_t opcode, bt_att_notify_func_t callback,
                                 void *user_data, bt_att_destroy_func_t destroy)
    {
        const unsigned int id = att->nextId++;
        att->registered[id] = Registered{opcode, callback, user_data, destroy};
        return id;
    }

    bool bt_att_unregister(struct bt_att *att, unsigned int id)
    {
        auto it = att->registered.find(id);
        if (it == att->registered.end())
        {
            return false;
        }
        Registered r = it->second;
        att->registered.erase(it);
        if (r.destroy != nullptr)
        {
            r.destroy(r.userData);
        }
        return true;
    }

    unsigned int bt_att_register_disconnect(struct bt_att *att, bt_att_disconnect_func_t callback,
                                            void *user_data, bt_att_destroy_func_t destroy)
    {
        // The link stays up for the whole case: nothing is ever called.
        const unsigned int id = att->nextId++;
        att->disconnects[id] = Disconnect{callback, user_data, destroy};
        return id;
    }

    bool bt_att_unregister_disconnect(struct bt_att *att, unsigned int id)
    {
        auto it = att->disconnects.find(id);
        if (it == att->disconnects.end())
        {
            return false;
        }
        const Disconnect d = it->second;
        att->disconnects.erase(it);
        if (d.destroy != nullptr)
        {
            d.destroy(d.userData);
        }
        return true;
    }

    int bt_att_get_security(struct bt_att *att, uint8_t *enc_size)
    {
        if (enc_size != nullptr)
        {
            *enc_size = 0;
        }
        return att->security;
    }

    bool bt_att_set_security(struct bt_att *att, int level)
    {
        att->security = level;
        return true;
    }

    bool bt_att_has_crypto(struct bt_att *)
    {
        // Our stack signs and checks signatures (its security service); that
        // its client has no signed write shows when one is asked for.
        return true;
    }

    bool bt_att_set_local_key(struct bt_att *, uint8_t[16], bt_att_counter_func_t, void *)
    {
        return true;
    }

} // extern "C"
