// Reaches an instance's bookkeeping: what the lists and the sockets hold
// between the passes of its threads.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

class CQDStackProbe {
public:
    static void AgeAll(CQDStack& stack, int64_t byMs) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csData);
        for (auto& [key, message] : stack.m_partial)
            message.firstSeenMs -= byMs;
    }
    static std::size_t IncompleteBlocks(CQDStack& stack) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csData);
        return stack.m_nIncompleteBlocks;
    }
    // The listed socket whose peer has this port; kInvalidSocket when none.
    static CQDStack::SocketHandle SocketOfPeer(CQDStack& stack, uint16_t peerPort) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csSocket);
        for (const auto& [socket, entry] : stack.m_lstSocket) {
            if (qds::platform::PortOf(entry.peer) == peerPort) return socket;
        }
        return qds::platform::kInvalidSocket;
    }
    static std::size_t ListedSockets(CQDStack& stack) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csSocket);
        return stack.m_lstSocket.size();
    }
    static bool Listed(CQDStack& stack, CQDStack::SocketHandle socket) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csSocket);
        return stack.m_lstSocket.count(socket) != 0;
    }
    // Runs f holding the connection's attempt lock, as a registration's
    // start does: the network thread reports no connect of it meanwhile,
    // and takes the connect up once f has returned.
    template <class F>
    static void WithAttemptHeld(CQDConnUser& conn, F f) {
        const CQDConnUser::AttemptHold hold = conn.HoldAttempt();
        f();
    }
    // Whether the listed socket is an accepted stream that no connection
    // holds, one of those the instance closes beyond its bound.
    static bool Unowned(CQDStack& stack, CQDStack::SocketHandle socket) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csSocket);
        auto found = stack.m_lstSocket.find(socket);
        return found != stack.m_lstSocket.end() && found->second.unowned;
    }
    // Complete messages that wait for the receive thread.
    static std::size_t WaitingMessages(CQDStack& stack) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csData);
        return stack.m_complete.size();
    }
    // The blocks of the complete messages that wait for the receive thread.
    static std::size_t WaitingBlocks(CQDStack& stack) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csData);
        return stack.m_nCompleteBlocks;
    }
    // The cseq and the block count of each complete message that waits for
    // the receive thread, oldest first.
    static std::vector<std::pair<uint32_t, std::size_t>> WaitingChains(CQDStack& stack) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csData);
        std::vector<std::pair<uint32_t, std::size_t>> chains;
        for (const QDDataBlock* head : stack.m_complete) {
            const uint8_t* cseq = head->m_data + 20;
            std::size_t blocks = 0;
            for (const QDDataBlock* block = head; block != nullptr; block = block->m_pNext)
                ++blocks;
            chains.emplace_back(uint32_t{cseq[0]} << 24 | uint32_t{cseq[1]} << 16 | uint32_t{cseq[2]} << 8 | cseq[3],
                                blocks);
        }
        return chains;
    }
    // The bytes of a message under way that the stream socket holds so far.
    static uint32_t StreamBytesHeld(CQDStack& stack, CQDStack::SocketHandle socket) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csSocket);
        auto found = stack.m_lstSocket.find(socket);
        return found == stack.m_lstSocket.end() || found->second.partial == nullptr ? 0
                                                                                    : found->second.partial->m_nLength;
    }
    // The blocks that wait on the send list for the socket.
    static std::size_t QueuedSendBlocks(CQDStack& stack, CQDStack::SocketHandle socket) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csData);
        auto found = stack.m_sendList.find(socket);
        return found == stack.m_sendList.end() ? 0 : found->second.blocks.size();
    }
    // Runs on the network thread between taking a block that its stream did
    // not take whole and putting it back. Set before the instance's threads
    // start.
    static void SetPutBackProbe(CQDStack& stack, void (*probe)(CQDStack& stack, const QDDataBlock& block)) {
        stack.m_pfnPutBackProbe = probe;
    }
    // Runs on the registering thread once a new client connection is filed,
    // before its first request.
    static void SetClientFiledProbe(CQDStack& stack, void (*probe)(CQDStack& stack)) {
        stack.m_pfnClientFiledProbe = probe;
    }
    // Whether every token a connection holds is filed under it in the
    // index of tokens. Read while no token is being stored.
    static bool TokensFiled(CQDStack& stack) {
        CQDMutexGuardT<CQDMutexThreadRecursive> hold(stack.m_csConnUser);
        for (const auto& conn : stack.m_lstConnUser) {
            const uint32_t token = conn->m_nSessionToken.load();
            if (token == 0) continue;
            auto found = stack.m_byToken.find(token);
            if (found == stack.m_byToken.end()) return false;
            const auto& positions = found->second;
            if (std::find(positions.begin(), positions.end(), conn->m_nListIndex) == positions.end()) return false;
        }
        return true;
    }
    // Puts a failing or a scripted source of session tokens in place of the
    // system's, or the system's back.
    static void SetRandomSource(CQDStack& stack, bool (*source)(void* out, std::size_t size)) {
        stack.m_pfnRandom.store(source);
    }
    // Puts another way of connecting a registration's stream in place of
    // the system's.
    static void SetConnect(CQDStack& stack, CQDStack::ConnectFunction connect) { stack.m_pfnConnect.store(connect); }
};
