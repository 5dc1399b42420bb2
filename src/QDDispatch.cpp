// The table of received messages: category and code -> message class and
// handler. Every message of a known connection reaches its handler here.
#include <algorithm>
#include <cstring>

#include "base/QDTrace.h"
#include "msg/QDMsgRegister.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

// Whether a damaged body stops the message before its handler: a request
// whose handler reads the body is dropped (a zeroed body must not pass for
// what the peer sent); a response still ends its pending request.
enum class Damage { kDrop, kPass };

using RowHandler = void (*)(CQDConnUser& conn, QDDataBlock* first);

struct Row {
    uint8_t category;
    uint8_t code;
    RowHandler handle;
};

void LogDamaged(const CQDConnUser& conn, const QDDataBlock* first) {
    qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
    line.Stream() << "CQDConnUser::ProcessMsg() : damaged body, dropped. cmd=" << first->m_data[10]
                  << " type=" << first->m_data[11];
    conn.AppendIdentity(line.Stream());
}

// Decodes the message as its class and hands it to the handler.
template <class Msg, auto Handler, Damage damage>
void Handle(CQDConnUser& conn, QDDataBlock* first) {
    Msg msg;
    msg.DecodeFromBlock(first);
    if (damage == Damage::kDrop && msg.IsDamaged()) {
        LogDamaged(conn, first);
        return;
    }
    (conn.*Handler)(&msg);
}

// ---- The register category hands its handlers the fields themselves ----------------

template <std::size_t N, std::size_t M>
void CopyField(char (&out)[N], const char (&in)[M]) {
    static_assert(N == M);
    std::memcpy(out, in, N - 1);
    out[N - 1] = '\0';
}

void RegisterRequest(CQDConnUser& conn, QDDataBlock* first) {
    CQDRegReqMsg msg;
    msg.DecodeFromBlock(first);
    if (msg.IsDamaged()) {
        LogDamaged(conn, first);
        return;
    }
    const qds::msg::QDRegReqContent& content = msg.m_content;
    conn.SetPeerIdentity(content.telNum, content.deviceId, content.macAddress);
    // The registrar counts silence at the interval the device announces.
    if (static_cast<int32_t>(content.keepAliveInterval) > 0) conn.m_nKeepAliveInterval.store(content.keepAliveInterval);
    QDRegisterReqRecord request{};
    request.uaType = content.uaType;
    request.peerPort = conn.m_nPeerPort.load();
    CopyField(request.deviceId, content.deviceId);
    CopyField(request.ipAddress, content.ipAddress);
    CopyField(request.macAddress, content.macAddress);
    CopyField(request.firmwareVersion, content.firmwareVersion);
    CopyField(request.password, content.password);
    conn.OnRegisterReq(msg.m_nCSeq, &request);
}

void RegisterResponse(CQDConnUser& conn, QDDataBlock* first) {
    CQDRegRspMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnRegisterRsp(msg.m_nStatus, msg.m_nCSeq, msg.m_nSessionToken, msg.m_content.seed, msg.m_content.ipAddress,
                       msg.m_content.port);
}

void KeepAliveRequest(CQDConnUser& conn, QDDataBlock* first) {
    CQDKeepAliveReqMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnKeepAliveReq(msg.m_nCSeq, msg.m_nSessionToken);
}

void KeepAliveResponse(CQDConnUser& conn, QDDataBlock* first) {
    CQDKeepAliveRspMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnKeepAliveRsp(msg.m_nStatus);
}

void UnRegisterRequest(CQDConnUser& conn, QDDataBlock* first) {
    CQDUnRegisterReqMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnUnRegisterReq(msg.m_nCSeq, msg.m_nSessionToken);
}

void UnRegisterResponse(CQDConnUser& conn, QDDataBlock* first) {
    CQDUnRegisterRspMsg msg;
    msg.DecodeFromBlock(first);
    conn.OnUnRegisterRsp(msg.m_nStatus, msg.m_nCSeq, msg.m_nSessionToken);
}

// ---- The table ------------------------------------------------------------------------------
// Sorted by category and code; a pair without a row is refused unread.

constexpr Row kRows[] = {
    {2, 1, RegisterRequest},   {2, 2, RegisterResponse},  {2, 3, KeepAliveRequest},
    {2, 4, KeepAliveResponse}, {2, 5, UnRegisterRequest}, {2, 6, UnRegisterResponse},
};

constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        if ((kRows[i - 1].category << 8 | kRows[i - 1].code) >= (kRows[i].category << 8 | kRows[i].code)) return false;
    }
    return true;
}
static_assert(Sorted(), "the rows are looked up by halving");

const Row* FindRow(uint8_t category, uint8_t code) {
    const uint32_t key = uint32_t{category} << 8 | code;
    const Row* row = std::lower_bound(std::begin(kRows), std::end(kRows), key, [](const Row& r, uint32_t k) {
        return (uint32_t{r.category} << 8 | r.code) < k;
    });
    return row != std::end(kRows) && (uint32_t{row->category} << 8 | row->code) == key ? row : nullptr;
}

} // namespace

int32_t CQDConnUser::ProcessMsg(QDDataBlock* first) {
    const uint8_t category = first->m_data[10];
    const uint8_t code = first->m_data[11];
    const Row* row = FindRow(category, code);
    if (row == nullptr) {
        qds::LogLine line(QD_LOG_ERROR, __FILE__, __LINE__);
        line.Stream() << "CQDConnUser::ProcessMsg() : unknow msg type. cmd=" << category << " type=" << code;
        AppendIdentity(line.Stream());
        return -10001;
    }
    row->handle(*this, first);
    return 0;
}
