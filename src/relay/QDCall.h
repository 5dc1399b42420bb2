// A call-session record: one call's timers and state, tied to the
// connection it belongs to. The stack keeps its records in m_lstCall,
// which owns them; a record leaves the list only through
// CQDStack::InitCallStatus, which releases and frees it.
//
// The call relay decides each message by itself, so nothing in the library
// creates a record today: the list stays empty, and dropping a
// connection's records is the one operation on it.
#pragma once

#include <cstddef>
#include <cstdint>

class CQDStack;
class CQDConnUser;

class CQDCall {
public:
    static constexpr std::size_t kTimers = 7;
    static constexpr std::size_t kAreaSize = 138;

    CQDCall(CQDStack* stack, CQDConnUser* conn) : m_pStack(stack), m_pConn(conn) {}
    ~CQDCall();
    CQDCall(const CQDCall&) = delete;
    CQDCall& operator=(const CQDCall&) = delete;

    // Cancels every armed timer on the owner stack's queue and clears the
    // state, the call id and the area. The owners stay.
    void Release();

    // Timers on the owner stack's queue; 0 = not armed.
    uint32_t m_tidTimers[kTimers] = {};
    uint32_t m_nState = 0;
    uint64_t m_nStateWords[3] = {};
    uint8_t m_ucStateFlag = 0;
    uint32_t m_nCallIdPrefix = 0;
    uint32_t m_nCallId = 0; // the number the log names the call by
    uint32_t m_nCallState[4] = {};
    uint32_t m_nMark1 = 0;
    uint8_t m_area[kAreaSize] = {};
    uint32_t m_nMark2 = 0;
    uint32_t m_nMark3 = 0;

    CQDStack* const m_pStack;   // whose timer queue holds the timers
    CQDConnUser* const m_pConn; // the connection the record belongs to
};
