// What several services share beyond the three handler shapes: parties
// converted between the messages and the host's records, and the answers
// whose event hands the host a record that begins with the result.
#pragma once

#include <cstddef>
#include <cstring>

#include "stack/QDConnUserShapes.h"

namespace qds::service {

// Copies a text into a field of the same width, never reading past the
// source's field and always leaving a NUL at the end.
template <std::size_t N>
void CopyText(char (&out)[N], const char (&in)[N]) {
    std::size_t n = 0;
    while (n + 1 < N && in[n] != '\0')
        ++n;
    std::memcpy(out, in, n);
    std::memset(out + n, 0, N - n);
}

inline QD_EventAgent ToEventAgent(const qds::msg::QDAgentRecord& party) {
    QD_EventAgent agent{};
    agent.endType = party.endType;
    CopyText(agent.displayName, party.displayName);
    CopyText(agent.host, party.host);
    CopyText(agent.deviceId, party.deviceId);
    return agent;
}

inline qds::msg::QDAgentRecord ToAgentRecord(const QD_EventAgent& agent) {
    qds::msg::QDAgentRecord party{};
    party.endType = agent.endType;
    CopyText(party.displayName, agent.displayName);
    CopyText(party.host, agent.host);
    CopyText(party.deviceId, agent.deviceId);
    return party;
}

// The answers whose event points, at byte 16, to a record that begins with
// the result: the caller writes the result into that record, and the word
// MatchResponse fills is the one at byte 12, which these events leave 0.
template <class Response>
uint32_t MatchPointedResponse(CQDConnUser& conn, const char* name, const Response& response, uint32_t pendingType,
                              QD_EventRecord& event) {
    return conn.MatchResponse(name, response, pendingType, event, 0, offsetof(QD_EventPayload, targetConnId));
}

} // namespace qds::service
