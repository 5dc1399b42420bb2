/*
 * Counts the CLOSE_WAIT connections on one local port by scanning the system's table anew on each
 * call, through GetTcpTable on Windows and /proc/net/tcp elsewhere; 0 means the table was read and
 * nothing matched.
 */
#include "stack/StreamTableSupport.h"

#if defined(_WIN32)
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>
#else
#include <fstream>
#include <sstream>
#include <string>
#endif

namespace qds::stack::test {

#if defined(_WIN32)
int StreamsLeftOpenAt(uint16_t localPort) {
    // The table may grow between asking for its size and reading it.
    std::vector<unsigned char> buffer(64 * 1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        // Taken anew on each attempt, since the resize below may move the buffer.
        auto* table = reinterpret_cast<MIB_TCPTABLE*>(buffer.data());
        const DWORD result = GetTcpTable(table, &size, FALSE);
        if (result == ERROR_INSUFFICIENT_BUFFER) {
            // size now holds the bytes needed; the extra 16 KiB leaves room for connections added
            // before the next attempt.
            buffer.resize(size + 16 * 1024);
            continue;
        }
        if (result != NO_ERROR) return -1;
        int n = 0;
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW& row = table->table[i];
            // The port is in network byte order in the low 16 bits: on a little-endian machine
            // 8080 (0x1F90) reads as 0x901F until ntohs swaps it.
            if (row.dwState == MIB_TCP_STATE_CLOSE_WAIT && ntohs(static_cast<u_short>(row.dwLocalPort)) == localPort)
                ++n;
        }
        return n;
    }
    return -1;
}
#else
int StreamsLeftOpenAt(uint16_t localPort) {
    // Lines of "sl local_address rem_address st ...", addresses as
    // "0100007F:1F90" and the state in hex: 08 is CLOSE_WAIT.
    std::ifstream file("/proc/net/tcp");
    if (!file) return -1;
    std::string line;
    // Drops the column headings.
    std::getline(file, line);
    int n = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) continue;
        const std::size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        // The port is already in host order here, so "1F90" parses straight to 8080.
        if (state == "08" && std::stoul(local.substr(colon + 1), nullptr, 16) == localPort) ++n;
    }
    return n;
}
#endif

} // namespace qds::stack::test
