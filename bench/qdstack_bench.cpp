// How fast a registrar instance answers and relays, and how much memory a
// registered device costs, measured on loopback against a bare forwarder in
// the same run.
//
// The host accepts everything and logging stays as shipped. Scripted devices
// are UDP sockets of this program; driver threads keep 32 requests in flight
// between them and the instance (closed loop: each answer sends the next
// request). The bare forwarder is one thread that reads a datagram and sends
// it on without looking at it: the cost of the sockets alone.
//
//   qdstack_bench            each rate for 3 s; 100 devices, then 10,000;
//                            1,000 registrations from 10,000 on, in turn with
//                            1,000 to a second instance from 1,000 on
//   qdstack_bench --short    a fraction of a second each; 100, then 200
//
// It prints the figures, their ratios and whether each target is met, and
// exits 0 either way: it reports, it does not gate.
#include <qds/QDApi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/QDNet.h"
#include "platform/QDPoller.h"

#if __has_include(<sys/resource.h>) && __has_include(<unistd.h>)
#include <sys/resource.h>
#include <unistd.h>
#define QDS_BENCH_POSIX 1
#endif

namespace {

namespace net = qds::platform;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kIndoor = 0x33;
constexpr uint8_t kDoor = 0x34;
constexpr uint8_t kRegistrar = 0x35;
constexpr std::size_t kInFlight = 32;
constexpr std::size_t kDrivers = 4;

struct Settings {
    double warmUpSeconds;
    double rateSeconds;
    std::size_t baseDevices;
    std::size_t moreDevices; // registered after the first measures, for the scale and memory rows
    std::size_t delaySamples;
    // Registration is timed over a window of this many devices from the
    // total on, after the rows of the total, in turn with as many to a
    // second instance that holds registerFrom devices.
    std::size_t registerFrom;
    std::size_t registerWindow;
};
constexpr Settings kFull{0.5, 3.0, 100, 9900, 5000, 1000, 1000};
constexpr Settings kShort{0.05, 0.2, 100, 100, 200, 100, 100};

// ---- Bytes as devices send them -------------------------------------------------------

void PutWord(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t WordAt(const uint8_t* at) {
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

uint32_t Code(uint8_t sender, uint8_t receiver, uint8_t category, uint8_t code) {
    return uint32_t{sender} << 24 | uint32_t{receiver} << 16 | uint32_t{category} << 8 | code;
}

// The 32-byte header, then the body.
Bytes Message(uint32_t code, uint32_t cseq, uint32_t token, const std::string& body) {
    Bytes bytes(32 + body.size(), 0);
    bytes[0] = 0xEE;
    bytes[3] = 0x28;
    PutWord(&bytes[4], static_cast<uint32_t>(body.size()));
    PutWord(&bytes[8], code);
    PutWord(&bytes[20], cseq);
    PutWord(&bytes[24], token);
    std::copy(body.begin(), body.end(), bytes.begin() + 32);
    return bytes;
}

uint16_t StatusOf(const uint8_t* message) {
    return static_cast<uint16_t>(message[28] << 8 | message[29]);
}

std::string RegisterBody(uint8_t role, const std::string& deviceId, std::size_t index) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:%02x:%02x:%02x", static_cast<unsigned>(index >> 16 & 0xFF),
                  static_cast<unsigned>(index >> 8 & 0xFF), static_cast<unsigned>(index & 0xFF));
    return "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>" + std::to_string(role) +
           "</ua-type><device-id>" + deviceId + "</device-id><mac-address>" + mac + "</mac-address></content></qd_msg>";
}

// A door station's invitation to an indoor unit: about 1 KB, three streams,
// in the form the relay writes it again.
std::string InviteBody(const std::string& door, const std::string& indoor) {
    return "<?xml version=\"1.0\" ?><qd_msg><header><method>Call</method><action>qdo to qdh Invite request</action>"
           "<call-id>12</call-id><cseq>7</cseq><from><display-name>Main entrance, building A, north gate"
           "</display-name><device-id>" +
           door +
           "</device-id><host>192.168.100.205</host><end-type>52</end-type></from><to><display-name>"
           "Apartment 1204, living room panel</display-name><device-id>" +
           indoor +
           "</device-id><host>192.168.101.44</host><end-type>51</end-type></to></header><content><audio-send>"
           "<media-trans-protocol>1</media-trans-protocol><encoding>8</encoding><ip-address>192.168.100.205"
           "</ip-address><port>7000</port><bitrate>64</bitrate></audio-send><video-receive>"
           "<media-trans-protocol>1</media-trans-protocol><encoding>96</encoding><ip-address>192.168.100.205"
           "</ip-address><port>7002</port><bitrate>2048</bitrate><frame-rate>25</frame-rate>"
           "<media-format>2</media-format></video-receive><video-send><media-trans-protocol>1"
           "</media-trans-protocol><encoding>96</encoding><ip-address>192.168.100.205</ip-address><port>7006"
           "</port><bitrate>2048</bitrate><frame-rate>25</frame-rate><media-format>2</media-format></video-send>"
           "</content></qd_msg>";
}

Bytes Invite(const std::string& door, const std::string& indoor, uint32_t token) {
    Bytes bytes = Message(Code(kDoor, kIndoor, 8, 1), 7, token, InviteBody(door, indoor));
    bytes[15] = 1; // call-id words 1 and 2
    bytes[19] = 2;
    return bytes;
}

// ---- Scripted devices -------------------------------------------------------------------

struct Device {
    net::Socket socket;
    uint16_t port = 0;
    uint8_t role = 0;
    std::string id;
    uint32_t token = 0;
};

net::SockAddr Loopback(uint16_t port) {
    net::SockAddr address{};
    net::MakeSockAddr("127.0.0.1", port, &address);
    return address;
}

bool OpenDevice(Device& device, uint8_t role, std::string id) {
    device.socket.Reset(net::OpenUdpSocket());
    net::SockAddr local = Loopback(0);
    if (!device.socket.Valid() || !net::Bind(device.socket.Get(), local) ||
        !net::LocalAddress(device.socket.Get(), &local) || !net::SetNonBlocking(device.socket.Get()))
        return false;
    // Room for every answer in flight, whatever the system's default.
    net::SetBufferSizes(device.socket.Get(), 256 * 1024, 256 * 1024);
    device.port = net::PortOf(local);
    device.role = role;
    device.id = std::move(id);
    return true;
}

// The next datagram within timeoutMs, into buffer; its length or 0.
long ReceiveWithin(const Device& device, uint8_t* buffer, std::size_t capacity, int timeoutMs) {
    if (net::WaitReadable(device.socket.Get(), timeoutMs) != 1) return 0;
    return std::max(0L, net::RecvFrom(device.socket.Get(), buffer, capacity, nullptr));
}

void Drain(const Device& device) {
    uint8_t buffer[2048];
    while (net::RecvFrom(device.socket.Get(), buffer, sizeof buffer, nullptr) > 0) {
    }
}

// ---- The host -----------------------------------------------------------------------------

std::atomic<uint64_t> g_registered{0};

uint32_t AcceptEverything(uint32_t, uint32_t, uint32_t, QD_EventRecord* record, void*) {
    if (record->head.eventClass == QD_EVENT_REGISTER_RESULT) g_registered.fetch_add(1);
    return 0;
}

constexpr std::size_t kRegisterBatch = 64;

// The devices' register requests all at once, then each answer; false when
// one was not accepted.
bool RegisterBatch(std::vector<Device>& devices, std::size_t from, std::size_t to, const net::SockAddr& instance) {
    uint8_t reply[2048];
    for (std::size_t i = from; i < to; ++i) {
        const Bytes request =
            Message(Code(devices[i].role, kRegistrar, 2, 1), 1, 0, RegisterBody(devices[i].role, devices[i].id, i));
        net::SendTo(devices[i].socket.Get(), request.data(), request.size(), instance);
    }
    for (std::size_t i = from; i < to; ++i) {
        const long got = ReceiveWithin(devices[i], reply, sizeof reply, 5000);
        if (got < 32 || StatusOf(reply) != 200) {
            std::fprintf(stderr, "device %s was not registered\n", devices[i].id.c_str());
            return false;
        }
        devices[i].token = WordAt(reply + 24);
    }
    return true;
}

// Whether the host has seen this many registrations through, within 10 s.
bool HostSaw(uint64_t registrations) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (g_registered.load() < registrations && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_registered.load() >= registrations;
}

// Registers the devices, a batch at a time; false when one was not accepted.
bool RegisterAll(std::vector<Device>& devices, std::size_t from, std::size_t to, uint16_t instancePort) {
    const net::SockAddr instance = Loopback(instancePort);
    const uint64_t expected = g_registered.load() + (to - from);
    for (std::size_t batch = from; batch < to; batch += kRegisterBatch) {
        if (!RegisterBatch(devices, batch, std::min(to, batch + kRegisterBatch), instance)) return false;
    }
    return HostSaw(expected);
}

// Devices that register to one instance, and the rate of each batch in
// devices a second.
struct RegisterWindow {
    std::size_t from;
    std::size_t to;
    uint16_t instancePort;
    std::vector<double> rates;

    // The median batch: one that meets a one-off cost, such as the growth
    // of an index, counts once, and a cost that every registration pays
    // shows in every batch.
    double Median() {
        if (rates.empty()) return 0;
        std::nth_element(rates.begin(), rates.begin() + static_cast<long>(rates.size() / 2), rates.end());
        return rates[rates.size() / 2];
    }
};

// Registers the two windows' devices as RegisterAll does, a batch of each
// in turn, so that both meet the machine in the same state: another
// program's load or a change of clock slows both alike. False when a device
// was not accepted.
bool RegisterInTurn(std::vector<Device>& devices, RegisterWindow& a, RegisterWindow& b) {
    const uint64_t expected = g_registered.load() + (a.to - a.from) + (b.to - b.from);
    for (std::size_t offset = 0; a.from + offset < a.to || b.from + offset < b.to; offset += kRegisterBatch) {
        for (RegisterWindow* window : {&a, &b}) {
            const std::size_t batch = window->from + offset;
            if (batch >= window->to) continue;
            const std::size_t end = std::min(window->to, batch + kRegisterBatch);
            const auto start = Clock::now();
            if (!RegisterBatch(devices, batch, end, Loopback(window->instancePort))) return false;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            window->rates.push_back(static_cast<double>(end - batch) / seconds);
        }
    }
    return HostSaw(expected);
}

// ---- The bare forwarder ------------------------------------------------------------------

// One thread: each datagram goes back to its sender, or to one fixed port.
class Forwarder {
public:
    explicit Forwarder(uint16_t destination = 0) : m_destination(Loopback(destination)), m_echo(destination == 0) {
        net::SockAddr local = Loopback(0);
        net::Bind(m_socket.Get(), local);
        net::LocalAddress(m_socket.Get(), &local);
        net::SetBufferSizes(m_socket.Get(), 256 * 1024, 256 * 1024);
        m_port = net::PortOf(local);
        m_thread = std::thread([this] { Run(); });
    }
    ~Forwarder() {
        m_stop.store(true);
        const uint8_t wake = 0;
        net::Socket waker(net::OpenUdpSocket());
        net::SendTo(waker.Get(), &wake, 1, Loopback(m_port));
        m_thread.join();
    }
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    uint16_t Port() const { return m_port; }

private:
    void Run() {
        uint8_t buffer[2048];
        net::SockAddr from{};
        while (!m_stop.load(std::memory_order_relaxed)) {
            const long got = net::RecvFrom(m_socket.Get(), buffer, sizeof buffer, &from);
            if (got > 0)
                net::SendTo(m_socket.Get(), buffer, static_cast<std::size_t>(got), m_echo ? from : m_destination);
        }
    }

    net::Socket m_socket{net::OpenUdpSocket()};
    net::SockAddr m_destination;
    bool m_echo;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// ---- Closed-loop load ---------------------------------------------------------------------

// One request: sent from one device, done when a datagram reaches another
// (or the same) device.
struct Job {
    Device* from;
    Device* to;
    Bytes datagram;
    bool numbered; // a fresh cseq for each send
};

struct Load {
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<bool> stop{false};
};

// Keeps `depth` of its jobs in flight, taking them in turn, until stopped.
// A job's receiver waits in the poll set only while its job is in flight,
// so the cost of a wait does not grow with the number of devices.
void Drive(std::vector<Job>& jobs, std::size_t depth, uint16_t targetPort, Load& load) {
    const net::SockAddr target = Loopback(targetPort);
    net::Poller poller;
    std::vector<net::Poller::Ready> ready;
    std::unordered_set<net::SocketHandle> waiting;
    std::size_t next = 0;
    uint32_t cseq = 1;
    uint8_t buffer[2048];
    auto send = [&] {
        Job& job = jobs[next];
        next = (next + 1) % jobs.size();
        if (job.numbered) PutWord(&job.datagram[20], ++cseq);
        poller.Add(job.to->socket.Get(), net::Poller::kRead);
        waiting.insert(job.to->socket.Get());
        net::SendTo(job.from->socket.Get(), job.datagram.data(), job.datagram.size(), target);
    };
    for (std::size_t i = 0; i < depth; ++i)
        send();
    while (!load.stop.load(std::memory_order_relaxed)) {
        if (poller.Wait(200, ready) <= 0) {
            // Lost on the way: give them up and start the window again.
            load.lost.fetch_add(waiting.size());
            for (net::SocketHandle socket : waiting)
                poller.Remove(socket);
            waiting.clear();
            for (Job& job : jobs)
                Drain(*job.to);
            for (std::size_t i = 0; i < depth; ++i)
                send();
            continue;
        }
        for (const net::Poller::Ready& r : ready) {
            if (net::RecvFrom(r.handle, buffer, sizeof buffer, nullptr) < 32) continue;
            poller.Remove(r.handle);
            waiting.erase(r.handle);
            load.done.fetch_add(1, std::memory_order_relaxed);
            send();
        }
    }
}

struct Rate {
    double perSecond;
    uint64_t lost;
};

// Requests done a second, counted after a warm-up, with the jobs dealt to
// the driver threads in turn.
Rate MeasureRate(const std::vector<Job>& all, uint16_t targetPort, const Settings& settings) {
    std::vector<std::vector<Job>> shares(kDrivers);
    for (std::size_t i = 0; i < all.size(); ++i)
        shares[i % kDrivers].push_back(all[i]);
    Load load;
    std::vector<std::thread> drivers;
    for (auto& share : shares) {
        // Each receiver has at most one job in flight.
        const std::size_t depth = std::min(kInFlight / kDrivers, share.size() - 1);
        drivers.emplace_back([&share, depth, targetPort, &load] { Drive(share, depth, targetPort, load); });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settings.warmUpSeconds));
    const uint64_t before = load.done.load();
    const uint64_t lostBefore = load.lost.load();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(settings.rateSeconds));
    const uint64_t after = load.done.load();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    load.stop.store(true);
    for (auto& driver : drivers)
        driver.join();
    for (const Job& job : all)
        Drain(*job.to);
    return {static_cast<double>(after - before) / seconds, load.lost.load() - lostBefore};
}

// The median time from sending a datagram to its arrival, one at a time.
double MedianDelayUs(Device& from, Device& to, const Bytes& datagram, uint16_t targetPort, std::size_t samples) {
    const net::SockAddr target = Loopback(targetPort);
    std::vector<double> delays;
    uint8_t buffer[2048];
    for (std::size_t i = 0; i < samples + samples / 10; ++i) {
        const auto start = Clock::now();
        net::SendTo(from.socket.Get(), datagram.data(), datagram.size(), target);
        if (ReceiveWithin(to, buffer, sizeof buffer, 1000) < 32) continue;
        // The first tenth warms the caches and is not counted.
        if (i >= samples / 10)
            delays.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    if (delays.empty()) return 0;
    std::nth_element(delays.begin(), delays.begin() + static_cast<long>(delays.size() / 2), delays.end());
    return delays[delays.size() / 2];
}

// Keep-alives from each device, answered to itself.
std::vector<Job> KeepAlives(std::vector<Device>& devices, std::size_t count) {
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < count; ++i) {
        Device& d = devices[i];
        jobs.push_back({&d, &d, Message(Code(d.role, kRegistrar, 2, 3), 0, d.token, ""), true});
    }
    return jobs;
}

// Devices stand in pairs, a door station then an indoor unit; each door
// station invites its own indoor unit.
std::vector<Job> Invitations(std::vector<Device>& devices, std::size_t count) {
    std::vector<Job> jobs;
    for (std::size_t i = 0; i + 1 < count; i += 2)
        jobs.push_back(
            {&devices[i], &devices[i + 1], Invite(devices[i].id, devices[i + 1].id, devices[i].token), false});
    return jobs;
}

// Resident bytes of this process, from /proc/self/statm; 0 when unknown.
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double resident = 0;
    if (!(statm >> size >> resident)) return 0;
#ifdef QDS_BENCH_POSIX
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
#else
    return 0;
#endif
}

void RaiseDescriptorLimit(std::size_t needed) {
#ifdef QDS_BENCH_POSIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, needed);
    setrlimit(RLIMIT_NOFILE, &limit);
#else
    (void)needed;
#endif
}

// A registrar on a loopback port that was free a moment ago, its id; 0
// when it could not start.
uint32_t StartRegistrar(uint16_t* port) {
    {
        Device probe;
        OpenDevice(probe, kDoor, "probe");
        *port = probe.port;
    }
    QD_LocalInfo local{};
    local.callback = &AcceptEverything;
    std::strcpy(local.localAddress, "127.0.0.1");
    local.listenPort = *port;
    uint32_t instance = 0;
    if (QD_CreateInstance(&local, &instance) != 0) {
        std::fprintf(stderr, "no instance on port %u\n", *port);
        return 0;
    }
    // No device falls silent for long enough to be reported lost.
    const QD_KeepAliveInfo timing{600000, 3, 5000};
    QD_SetKeepAliveInfo(instance, &timing);
    return instance;
}

// ---- The table -------------------------------------------------------------------------------

void Row(const char* measure, double figure, const char* unit, const char* against, double ratio, bool atMost,
         double target) {
    char targetText[32] = "";
    char ratioText[16] = "";
    const char* met = "";
    if (target > 0) {
        std::snprintf(targetText, sizeof targetText, "%s %.2f", atMost ? "<=" : ">=", target);
        std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
        met = ratio <= 0 ? "n/a" : (atMost ? ratio <= target : ratio >= target) ? "yes" : "NO";
    }
    std::printf("%-50s %12.1f %-4s  %-22s %7s  %-8s %s\n", measure, figure, unit, against, ratioText, targetText, met);
}

void Header() {
    std::printf("%-50s %17s  %-22s %7s  %-8s %s\n", "measure", "figure", "compared with", "ratio", "target", "met");
    std::printf("%s\n", std::string(122, '-').c_str());
}

std::string Label(const char* what, std::size_t devices) {
    return std::string(what) + ", " + std::to_string(devices) + " devices";
}

} // namespace

int main(int argc, char** argv) {
    const bool brief = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const Settings& settings = brief ? kShort : kFull;
    const std::size_t total = settings.baseDevices + settings.moreDevices;
    // Beyond the total: the window of this instance, then the second
    // instance's devices and its window.
    const std::size_t secondFrom = total + settings.registerWindow;
    const std::size_t secondWindow = secondFrom + settings.registerFrom;
    const std::size_t allDevices = secondWindow + settings.registerWindow;
    RaiseDescriptorLimit(allDevices + kInFlight * 4 + 256);

    if (QD_InitStack() != 0 || net::StartSockets() != 0) {
        std::fprintf(stderr, "the library did not start\n");
        return 0;
    }
    // Every socket first, so that only the instance grows while devices register.
    std::vector<Device> devices(allDevices);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const uint8_t role = i % 2 == 0 ? kDoor : kIndoor;
        char id[32];
        std::snprintf(id, sizeof id, "%c%06zu", role == kDoor ? 'O' : 'H', i);
        if (!OpenDevice(devices[i], role, id)) {
            std::fprintf(stderr, "could not open socket %zu of %zu (descriptor limit?)\n", i + 1, devices.size());
            return 0;
        }
    }
    std::vector<Device> plain(kInFlight * 2);
    for (std::size_t i = 0; i < plain.size(); ++i)
        OpenDevice(plain[i], kDoor, "P" + std::to_string(i));

    // The bare forwarder: small datagrams echoed, then one invitation at a time.
    std::vector<Job> echoes;
    for (Device& p : plain)
        echoes.push_back({&p, &p, Message(Code(kDoor, kRegistrar, 2, 3), 0, 0, ""), true});
    Rate bare{};
    {
        Forwarder forwarder;
        bare = MeasureRate(echoes, forwarder.Port(), settings);
    }
    const Bytes sample = Invite(devices[0].id, devices[1].id, 0);
    double bareDelay = 0;
    {
        Forwarder forwarder(plain[1].port);
        bareDelay = MedianDelayUs(plain[0], plain[1], sample, forwarder.Port(), settings.delaySamples);
    }

    uint16_t port = 0;
    const uint32_t instance = StartRegistrar(&port);
    if (instance == 0) return 0;

    if (!RegisterAll(devices, 0, settings.baseDevices, port)) return 0;
    const Rate keepAlive = MeasureRate(KeepAlives(devices, settings.baseDevices), port, settings);
    const Rate invites = MeasureRate(Invitations(devices, settings.baseDevices), port, settings);
    const Bytes first = Invite(devices[0].id, devices[1].id, devices[0].token);
    const double delay = MedianDelayUs(devices[0], devices[1], first, port, settings.delaySamples);

    const double residentBefore = ResidentBytes();
    if (!RegisterAll(devices, settings.baseDevices, total, port)) return 0;
    const double residentAfter = ResidentBytes();
    const double perDevice = (residentAfter - residentBefore) / static_cast<double>(settings.moreDevices);
    const Rate keepAliveMany = MeasureRate(KeepAlives(devices, total), port, settings);
    const Rate invitesMany = MeasureRate(Invitations(devices, total), port, settings);
    // After the rows of the total, which see exactly that many devices.
    uint16_t secondPort = 0;
    const uint32_t second = StartRegistrar(&secondPort);
    if (second == 0 || !RegisterAll(devices, secondFrom, secondWindow, secondPort)) return 0;
    RegisterWindow many{total, secondFrom, port, {}};
    RegisterWindow few{secondWindow, allDevices, secondPort, {}};
    if (!RegisterInTurn(devices, many, few)) return 0;
    const double registerMany = many.Median();
    const double registerFew = few.Median();

    std::printf("\n%s: %zu requests in flight from %zu threads, invitation of %zu bytes\n\n",
                brief ? "short run" : "full run", kInFlight, kDrivers, first.size());
    Header();
    Row("bare forwarder, 32-byte datagrams echoed", bare.perSecond, "/s", "", 0, false, 0);
    Row(Label("keep-alives answered", settings.baseDevices).c_str(), keepAlive.perSecond, "/s", "bare forwarder",
        keepAlive.perSecond / bare.perSecond, false, 0.8);
    Row(Label("invitations relayed", settings.baseDevices).c_str(), invites.perSecond, "/s", "bare forwarder",
        invites.perSecond / bare.perSecond, false, 0.33);
    const std::string fewer = "the same, " + std::to_string(settings.baseDevices) + " devices";
    Row(Label("keep-alives answered", total).c_str(), keepAliveMany.perSecond, "/s", fewer.c_str(),
        keepAliveMany.perSecond / keepAlive.perSecond, false, 0.85);
    Row(Label("invitations relayed", total).c_str(), invitesMany.perSecond, "/s", fewer.c_str(),
        invitesMany.perSecond / invites.perSecond, false, 0.85);
    Row("bare forwarder, one invitation at a time, median", bareDelay, "us", "", 0, false, 0);
    Row("instance, one invitation at a time, median", delay, "us", "bare forwarder", delay / bareDelay, true, 3.0);
    const auto registrations = [](std::size_t from) {
        return "registrations from " + std::to_string(from) + " devices on, batch median";
    };
    const std::string registeredFew = "the same, from " + std::to_string(settings.registerFrom);
    Row(registrations(settings.registerFrom).c_str(), registerFew, "/s", "", 0, false, 0);
    Row(registrations(total).c_str(), registerMany, "/s", registeredFew.c_str(), registerMany / registerFew, false,
        0.90);
    const std::string memory = "resident memory for each of " + std::to_string(settings.moreDevices) + " devices added";
    Row(memory.c_str(), perDevice, "B", "2 KB", perDevice / 2048.0, true, 1.0);
    const uint64_t lost = bare.lost + keepAlive.lost + invites.lost + keepAliveMany.lost + invitesMany.lost;
    if (lost != 0) std::printf("\n%llu requests had no answer within 200 ms\n", static_cast<unsigned long long>(lost));

    QD_ReleaseInstance(second);
    QD_ReleaseInstance(instance);
    devices.clear();
    plain.clear();
    net::StopSockets();
    QD_CleanupStack();
    return 0;
}
