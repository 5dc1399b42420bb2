// A registered console (QDC) on loopback for the device services, and the
// bodies it sends and reads.
#pragma once

#include <qds/QDApi.h>

#include <cstring>
#include <string>

#include "service/AlarmServiceTestSupport.h"

namespace qds::stack::test {

class DeviceService : public RegisteredDevice {
protected:
    DeviceService() : RegisteredDevice(0x36) {}
};

// Whether every byte of the record is zero.
inline bool AllZero(const QD_EventRecord& record) {
    static const QD_EventRecord zero{};
    return std::memcmp(&record, &zero, sizeof record) == 0;
}

// A body as a device writes it: the short header, then the content.
inline std::string DeviceBody(const char* method, const std::string& content, uint32_t cseq = 7) {
    return std::string(kXmlDecl) + "<qd_msg><header><method>" + method + "</method><cseq>" + std::to_string(cseq) +
           "</cseq></header>" + content + "</qd_msg>";
}

// A body as the instance writes it: its header names the action.
inline std::string StackBody(const char* method, const char* action, const std::string& content, uint32_t cseq = 7,
                             const std::string& parties = "") {
    return std::string(kXmlDecl) + "<qd_msg><header><method>" + method + "</method><action>" + action +
           "</action><cseq>" + std::to_string(cseq) + "</cseq>" + parties + "</header>" + content + "</qd_msg>";
}

} // namespace qds::stack::test
