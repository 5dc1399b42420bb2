// The system's table of TCP connections, which lists every process's
// sockets with their state: unlike a count of the process's own
// descriptors, it sees the sockets that Wine keeps in its server.
#pragma once

#include <cstdint>

namespace qds::stack::test {

// TCP connections on this machine in the CLOSE_WAIT state whose local port
// is localPort: an accepted socket whose peer has gone and that its owner
// has not closed yet. -1 when the table cannot be read.
int StreamsLeftOpenAt(uint16_t localPort);

} // namespace qds::stack::test
