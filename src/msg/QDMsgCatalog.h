// The catalog of message classes: every class of the message layer once,
// with the category and code pairs it is built for and a factory of fresh
// objects. Tests, the decoder fuzzing and the printer of the wire reference
// walk it to reach every class; the receive dispatch keeps its own table,
// with its handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "msg/QDMsg.h"

namespace qds::msg {

namespace xml {
class FieldVisitor;
} // namespace xml

// The status of a ringing call answer, which has a body of its own.
inline constexpr uint16_t kStatusRinging = 180;

// Which header status a pair is read with. Only the call category looks at
// it: its code 2 is a ringing answer with status 180 and any other answer
// otherwise.
enum class StatusMatch : uint8_t {
    kAny,
    kRinging,
    kNotRinging,
};

struct MsgCatalogCode {
    uint8_t category = 0;
    uint8_t code = 0;
    StatusMatch status = StatusMatch::kAny;
};

struct MsgCatalogEntry {
    const char* name;                  // the class name, e.g. "CQDRegReqMsg"
    std::vector<MsgCatalogCode> codes; // the pair the class is named for first
    bool blockOnly;                    // its two flat operations give -1
    std::unique_ptr<CQDMsg> (*make)(); // a fresh object in its default state
    // Describes the content elements of the class's field list, in wire
    // order; null for a class that writes no content of its own.
    void (*describe)(xml::FieldVisitor& visitor);
};

// Every message class, each once, in a fixed order: the decoder fuzzing
// picks a class by its position, so that its saved inputs keep naming the
// same class. A new class goes at the end. Built on first use; the same
// vector for the life of the process, safe to read from any thread.
const std::vector<MsgCatalogEntry>& AllMessageClasses();

} // namespace qds::msg
