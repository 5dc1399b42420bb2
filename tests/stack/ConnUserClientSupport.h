// This instance registering to a scripted registrar: the register record
// the host gives, the request and answers as they stand on the wire, and the
// registrar over either transport.
#pragma once

#include <cstring>
#include <string>

#include "stack/ConnUserTestSupport.h"

namespace qds::stack::test {

// This instance as a QDO "D100" registering to the registrar on that port.
inline QD_RegisterInfo Record(uint16_t registrarPort) {
    QD_RegisterInfo info = RegistrarToRegistrar(registrarPort);
    info.uaType = kQdo;
    std::strcpy(info.name, "hall");
    std::strcpy(info.telNum, "8001");
    std::strcpy(info.deviceId, "D100");
    std::strcpy(info.ipAddress, "10.0.0.5");
    std::strcpy(info.macAddress, "00:11:22:33:44:55");
    std::strcpy(info.firmwareVersion, "V1.0");
    std::strcpy(info.password, "secret");
    return info;
}

// The register request of that record.
inline Bytes RegisterRequest(uint32_t cseq, const std::string& password, uint32_t keepAliveMs) {
    return Message(0x34350201, cseq, 0, 0,
                   std::string(kXml) +
                       "<qd_msg><header><method>Register</method><action>qdo to qds register request</action><cseq>" +
                       std::to_string(cseq) +
                       "</cseq></header><content><ua-type>52</ua-type><tel-num>8001</tel-num><device-id>D100"
                       "</device-id><ip-address>10.0.0.5</ip-address><mac-address>00:11:22:33:44:55</mac-address>"
                       "<password>" +
                       password + "</password><keve-time>" + std::to_string(keepAliveMs) +
                       "</keve-time><device-info><firmware-vesion>V1.0</firmware-vesion></device-info></content>"
                       "</qd_msg>");
}

inline Bytes RegisterAnswer(uint32_t cseq, uint32_t token, uint16_t status, const std::string& content = "") {
    return Message(0x35340202, cseq, token, status,
                   std::string(kXml) + "<qd_msg><header/><content><ret-code>" + std::to_string(status) + "</ret-code>" +
                       content + "</content></qd_msg>");
}

class ConnUserClient : public ConnUserStack {
protected:
    // The host registers to the registrar on that port.
    void BeginRegister(uint16_t registrarPort, uint32_t* connId) {
        info = Record(registrarPort);
        EXPECT_EQ(stack.SetLocalInfo(&info), 0u);
        EXPECT_EQ(stack.Register(connId, &info), 0u);
        EXPECT_NE(*connId, 0u);
    }

    // Registers over datagrams and answers 200 with the token.
    uint32_t RegisterWith(ScriptedPeer& registrar, uint32_t token) {
        uint32_t connId = 0;
        BeginRegister(registrar.Port(), &connId);
        Bytes request = registrar.Receive();
        registrar.SendTo(registrar.FromPort(), RegisterAnswer(WordAt(request, 20), token, 200));
        SeenEvent result{};
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        EXPECT_EQ(result.record.registerResult.result, QD_RESULT_OK);
        return connId;
    }

    // Registers, is refused, and the host asks for a retry: the connection
    // waits to register again by itself.
    void RefusedWithARetry(ScriptedPeer& registrar, uint32_t* connId) {
        events.SetAnswer([](QD_EventRecord&) { return QD_ANSWER_RETRY; });
        BeginRegister(registrar.Port(), connId);
        Bytes request = registrar.Receive();
        registrar.SendTo(registrar.FromPort(), RegisterAnswer(WordAt(request, 20), 0, 801));
        EXPECT_EQ(NextResult(*connId), QD_RESULT_REFUSED);
        ASSERT_TRUE(Eventually([&] { return Conn(*connId)->m_bAutoReg.load(); }));
    }

    int32_t NextResult(uint32_t connId) {
        SeenEvent result{};
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        EXPECT_EQ(result.connId, connId);
        EXPECT_EQ(result.seq, 0u);
        return result.record.registerResult.result;
    }

    QD_RegisterInfo info{};
};

// The registrar this instance registers to, over either transport: over a
// stream, each attempt to register comes on a stream of its own.
class Registrar {
public:
    explicit Registrar(uint32_t mode) : m_tcp(mode == CQDGeneral::kTransportTcp) {}
    uint16_t Port() const { return m_tcp ? m_listener.Port() : m_datagrams.Port(); }
    // The next message from the instance; on a new stream when freshStream.
    Bytes Next(bool freshStream, int timeoutMs = 10000) {
        if (!m_tcp) return m_datagrams.Receive(timeoutMs);
        if (freshStream || !m_link.Valid()) m_link = m_listener.Accept();
        return m_link.Read(timeoutMs);
    }
    // The next message of that code, passing over the keep-alives that the
    // instance sends meanwhile.
    Bytes NextOf(uint32_t code, bool freshStream) {
        Bytes message = Next(freshStream);
        while (message.size() >= 32 && WordAt(message, 8) == 0x34350203u)
            message = Next(false);
        EXPECT_EQ(message.size() >= 32 ? WordAt(message, 8) : 0u, code);
        return message;
    }
    void Answer(const Bytes& message) {
        if (m_tcp) {
            m_link.Send(message);
        } else {
            m_datagrams.SendTo(m_datagrams.FromPort(), message);
        }
    }
    // Over a stream: the registrar leaves.
    void Close() { m_link = StreamLink(); }

private:
    bool m_tcp;
    ScriptedPeer m_datagrams;
    StreamListener m_listener;
    StreamLink m_link;
};

} // namespace qds::stack::test
