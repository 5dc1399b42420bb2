// The table of received messages: category and code -> message class and
// handler. Every message of a known connection reaches its handler here.
#include <algorithm>
#include <cstring>
#include <vector>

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
// Grouped by service; sorted once at start, so that a row is found by
// halving. A pair without a row is refused unread.

constexpr Row kRows[] = {
    // Registration (category 2).
    {2, 1, RegisterRequest},
    {2, 2, RegisterResponse},
    {2, 3, KeepAliveRequest},
    {2, 4, KeepAliveResponse},
    {2, 5, UnRegisterRequest},
    {2, 6, UnRegisterResponse},
    // ROWS: each service adds its rows below this line, in a block of its own.
};

constexpr uint32_t KeyOf(const Row& row) {
    return uint32_t{row.category} << 8 | row.code;
}

const std::vector<Row>& Table() {
    static const std::vector<Row> table = [] {
        std::vector<Row> rows(std::begin(kRows), std::end(kRows));
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return KeyOf(a) < KeyOf(b); });
        return rows;
    }();
    return table;
}

const Row* FindRow(uint8_t category, uint8_t code) {
    const uint32_t key = uint32_t{category} << 8 | code;
    const std::vector<Row>& table = Table();
    auto row = std::lower_bound(table.begin(), table.end(), key, [](const Row& r, uint32_t k) { return KeyOf(r) < k; });
    return row != table.end() && KeyOf(*row) == key ? &*row : nullptr;
}

} // namespace

std::size_t qds::stack::DispatchRowCount() {
    return Table().size();
}

bool qds::stack::HasDispatchRow(uint8_t category, uint8_t code) {
    return FindRow(category, code) != nullptr;
}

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
