// Monitoring and talk-back (category 5): one device watches another's
// camera stream and talks back to it over an audio stream; codes 9 and 10
// keep a running monitor alive. The library relays them between devices.
#pragma once

#include "msg/QDMsgParties.h"
#include "msg/QDMsgTexts.h"

namespace qds::msg {
using namespace xml;

inline constexpr FlatTexts kMonitorFlat{"MONITOR", MonitorMsgTypeToName};

// The monitor's own names for the video description; "media-detail" is
// written even when empty.
inline constexpr auto XmlMonitor = QdFromToBody<VideoMediaDesc>(
    Group("media-detail", kAlways, Number("media-type", &VideoMediaDesc::encoding),
          Number("bitrate", &VideoMediaDesc::bitrate), Number("transport-protocol", &VideoMediaDesc::transProtocol),
          Text("ip-address", &VideoMediaDesc::ipAddress), Number("receive-port", &VideoMediaDesc::port),
          Number("format-type", &VideoMediaDesc::mediaFormat), Number("frame-rate", &VideoMediaDesc::frameRate)));

// The children of an audio media element, but "audio-send" is written
// even when empty.
inline constexpr auto XmlShout = QdFromToBody<AudioMediaDesc>(
    Group("audio-send", kAlways, Number("media-trans-protocol", &AudioMediaDesc::transProtocol),
          Number("encoding", &AudioMediaDesc::encoding), Text("ip-address", &AudioMediaDesc::ipAddress),
          Number("port", &AudioMediaDesc::port), Number("bitrate", &AudioMediaDesc::bitrate)));

} // namespace qds::msg

// Codes 1 and 2; m_content is the stream the monitored device is to send.
class CQDMonitorStartReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::VideoMediaDesc, qds::msg::XmlMonitor, qds::msg::kMonitorFlat> {};
// Codes 5 and 6; m_content is the talk-back stream.
class CQDMonitorStartShoutReqMsg final
    : public CQDPartiesBodyMsgT<qds::msg::AudioMediaDesc, qds::msg::XmlShout, qds::msg::kMonitorFlat> {};
// Codes 3 and 4.
class CQDMonitorStopReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kMonitorFlat> {};
// Codes 7 and 8, and the monitor keep-alive 9 and 10.
class CQDMonitorStopShoutReqMsg final : public CQDPartiesOnlyMsgT<qds::msg::kMonitorFlat> {};
