// What several services share beyond the three handler patterns: parties
// converted between the messages and the host's records, and the answers
// whose event hands the host a record that begins with the result.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/QDText.h"
#include "stack/QDConnUserPatterns.h"

namespace qds::service {

using qds::CopyField;

inline QD_EventAgent ToEventAgent(const qds::msg::QDAgentRecord& party) {
    QD_EventAgent agent{};
    agent.endType = party.endType;
    CopyField(agent.displayName, party.displayName);
    CopyField(agent.host, party.host);
    CopyField(agent.deviceId, party.deviceId);
    return agent;
}

inline qds::msg::QDAgentRecord ToAgentRecord(const QD_EventAgent& agent) {
    qds::msg::QDAgentRecord party{};
    party.endType = agent.endType;
    CopyField(party.displayName, agent.displayName);
    CopyField(party.host, agent.host);
    CopyField(party.deviceId, agent.deviceId);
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
