#include "base/QDTrace.h"

#include <qds/QDMutex.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "base/QDThread.h"
#include "platform/QDSystem.h"

namespace {

using Guard = CQDMutexGuardT<CQDMutexThreadRecursive>;

constexpr const char* kLevelNames[4] = {"Error", "Warning", "Debug", "Info"};

// The log lock and the file list live for the whole process; they are never
// destroyed, so a line logged during exit finds them intact.
CQDMutexThreadRecursive& LogLock() {
    static auto* lock = new CQDMutexThreadRecursive();
    return *lock;
}

CQDTraceFile* g_files = nullptr; // newest first, under LogLock()
bool g_closed = false;           // after the exit step every line is dropped

struct ExitStep {
    ~ExitStep() { CQDTrace::CloseAll(); }
};

} // namespace

// ---- Line builder --------------------------------------------------------

CQDTrace::CQDLogRecorder::CQDLogRecorder(char* buffer, uint32_t size) : m_buffer(buffer), m_size(size), m_length(0) {
    std::memset(m_buffer, 0, m_size);
}

uint32_t CQDTrace::CQDLogRecorder::Room() const {
    return m_size > 64 + m_length ? m_size - 64 - m_length : 0;
}

void CQDTrace::CQDLogRecorder::Append(const char* text, std::size_t n) {
    std::size_t room = Room();
    if (n > room) n = room;
    std::memcpy(m_buffer + m_length, text, n);
    m_length += static_cast<uint32_t>(n);
}

CQDTrace::CQDLogRecorder& CQDTrace::CQDLogRecorder::operator<<(int value) {
    if (Room() == 0) return *this;
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", value);
    Append(digits, static_cast<std::size_t>(n));
    return *this;
}

CQDTrace::CQDLogRecorder& CQDTrace::CQDLogRecorder::operator<<(unsigned value) {
    if (Room() == 0) return *this;
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%u", value);
    Append(digits, static_cast<std::size_t>(n));
    return *this;
}

CQDTrace::CQDLogRecorder& CQDTrace::CQDLogRecorder::operator<<(unsigned long long value) {
    if (Room() == 0) return *this;
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%llu", value);
    Append(digits, static_cast<std::size_t>(n));
    return *this;
}

CQDTrace::CQDLogRecorder& CQDTrace::CQDLogRecorder::operator<<(const char* text) {
    if (text == nullptr) return *this;
    // Texts may come from peers: a control character is written as "\xNN",
    // so no value can break a line or forge one.
    for (const char* p = text; *p != '\0' && Room() > 0; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            if (Room() < 4) break;
            Append(escaped, 4);
        } else {
            Append(p, 1);
        }
    }
    return *this;
}

CQDTrace::CQDLogRecorder& CQDTrace::CQDLogRecorder::operator<<(Own own) {
    if (own.text != nullptr) Append(own.text, strnlen(own.text, Room()));
    return *this;
}

// ---- Trace object ----------------------------------------------------------

CQDTrace::CQDTrace() : m_nProcessId(qds::platform::ProcessId()) {}

CQDTrace* CQDTrace::Instance() {
    static CQDTrace* trace = [] {
        static ExitStep exitStep;
        auto* created = new CQDTrace();
        created->Open(nullptr);
        return created;
    }();
    return trace;
}

void CQDTrace::Write(uint32_t level, const char* text) {
    if (level >= 4 || text == nullptr) return;
    Guard hold(LogLock());
    if (m_pCurrent == nullptr || m_pszModule == nullptr) return;
    // A line written while writing a line (a file's own error report) must
    // not renew the file under the outer write's feet.
    ++m_nDepth;
    m_pCurrent->write(m_pszModule, kLevelNames[level], text);
    --m_nDepth;
    if (m_nDepth == 0 && m_pCurrent != nullptr && m_pCurrent->IsFull()) Open(m_pCurrent);
}

std::string CQDTrace::CurrentFileName() {
    Guard hold(LogLock());
    return m_pCurrent != nullptr ? m_pCurrent->Name() : std::string();
}

const char* CQDTrace::GetLogDir() {
    static const std::string dir = qds::platform::CurrentDirectory() + "/logs";
    return dir.c_str();
}

bool CQDTrace::Open(CQDTraceFile* old) {
    Guard hold(LogLock());
    if (g_closed) return true;
    if (old == nullptr && m_pCurrent != nullptr) return true;
    std::string dir = GetLogDir();
    qds::platform::MakeDirectory(dir);
    bool named = old == nullptr || old == m_pCurrent;
    if (old != nullptr) {
        if (old == m_pCurrent) m_pCurrent = nullptr;
        RemoveFile(old);
    }
    if (!named) return true;

    qds::platform::LocalTime t = qds::platform::Now();
    char base[1200];
    std::snprintf(base, sizeof base, "%s/%s_%04d%02d%02d_%02d%02d%d_%u", dir.c_str(),
                  qds::platform::ExecutableName().c_str(), t.year, t.month, t.day, t.hour, t.minute, t.second,
                  m_nProcessId);
    // A file renewed within the second of its opening would get the same
    // name; a log is never overwritten, so the later one takes a suffix.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char path[1300];
        if (attempt == 0) {
            std::snprintf(path, sizeof path, "%s.log", base);
        } else {
            std::snprintf(path, sizeof path, "%s-%d.log", base, attempt);
        }
        CQDTraceFile* file = FindOrCreateFile(path);
        if (file->IsOpen() || attempt == 99) {
            m_pCurrent = file;
            break;
        }
        RemoveFile(file);
    }
    return true;
}

CQDTraceFile* CQDTrace::FindOrCreateFile(const char* path) {
    Guard hold(LogLock());
    for (CQDTraceFile* file = g_files; file != nullptr; file = file->m_pNext) {
        if (file->Name() == path) return file;
    }
    auto* file = new CQDTraceFile(path);
    file->m_pNext = g_files;
    g_files = file;
    return file;
}

void CQDTrace::RemoveFile(CQDTraceFile* file) {
    Guard hold(LogLock());
    for (CQDTraceFile** link = &g_files; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == file) {
            *link = file->m_pNext;
            delete file;
            return;
        }
    }
}

void CQDTrace::CloseAll() {
    // Lets lines under way in the library's own threads finish; waits no
    // longer than 200 ms and not at all when none is running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (qds::RunningThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Guard hold(LogLock());
    while (g_files != nullptr) {
        CQDTraceFile* file = g_files;
        g_files = file->m_pNext;
        delete file;
    }
    Instance()->m_pCurrent = nullptr;
    g_closed = true;
}

// ---- Log file ----------------------------------------------------------------

CQDTraceFile::CQDTraceFile(const char* path) : m_strName(path) {
    m_buffer.reserve(m_nUnits * 1024 + 1);
    m_pFile = qds::platform::CreateNewFile(m_strName);
    if (m_pFile != nullptr) {
        std::fprintf(m_pFile, "%-31lu\n", static_cast<unsigned long>(kHeaderSize));
        std::fflush(m_pFile);
    }
}

CQDTraceFile::~CQDTraceFile() {
    flush_buffer();
    if (m_pFile != nullptr) std::fclose(m_pFile);
}

void CQDTraceFile::write(const char* module, const char* levelName, const char* text) {
    (void)module;
    qds::platform::LocalTime t = qds::platform::Now();
    char line[1025];
    std::size_t room = m_nUnits * 1024 - m_buffer.size();
    if (room > sizeof line) room = sizeof line;
    int n = std::snprintf(line, room, "[%02d/%02d/%04d %02d:%02d:%02d pid=%u tid=%u] %s:%s\n", t.month, t.day, t.year,
                          t.hour, t.minute, t.second, qds::platform::ProcessId(), qds::platform::ThreadId(), levelName,
                          text);
    // A line that does not fit the buffer is dropped, not cut.
    if (n < 0 || static_cast<std::size_t>(n) >= room || m_pFile == nullptr) return;
    m_buffer.append(line, static_cast<std::size_t>(n));
    if (++m_nBufferedLines >= m_nUnits) flush_buffer();
}

void CQDTraceFile::flush_buffer() {
    if (m_pFile == nullptr || m_buffer.empty()) return;
    // A failure is reported after the buffer has gone out, as a line of its
    // own; a failure met while writing that line is not reported again.
    const char* failure = nullptr;
    auto fail = [&failure](const char* message) {
        if (failure == nullptr) failure = message;
    };
    long offset = 0;
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0) {
        fail("CQDTraceFile::flush_buffer:fseek(m_pFile, 0, SEEK_SET) error.");
    } else if (std::fscanf(m_pFile, "%ld", &offset) != 1) {
        fail("CQDTraceFile::flush_buffer:fscanf error.");
    }
    if (offset < static_cast<long>(kHeaderSize)) offset = kHeaderSize;
    if (m_nMaxSize != 0 && offset >= static_cast<long>(m_nMaxSize)) {
        std::fflush(m_pFile);
        m_bFull = 1;
    }
    if (std::fseek(m_pFile, offset, SEEK_SET) != 0) {
        fail("CQDTraceFile::flush_buffer:fseek(m_pFile, lCurPos, SEEK_SET) error.");
    }
    offset += static_cast<long>(std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_pFile));
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0) {
        fail("CQDTraceFile::flush_buffer:fseek error.");
    }
    std::fprintf(m_pFile, "%-31ld\n", offset);
    std::fflush(m_pFile);
    m_buffer.clear();
    m_nBufferedLines = 0;
    if (failure != nullptr && !m_bReportingError) {
        m_bReportingError = true;
        QD_LOG(QD_LOG_ERROR) << failure;
        m_bReportingError = false;
    }
}

// ---- One log statement ---------------------------------------------------------

namespace qds {

std::size_t SourcePath(const char* file, char* out, std::size_t size) {
    if (size == 0) return 0;
    // Names start at the tree's "src" folder, whatever the build machine's
    // folders were; the build strips them already, this guards the rest.
    const char* start = file;
    for (const char* p = file; *p != '\0'; ++p) {
        if ((p == file || p[-1] == '/' || p[-1] == '\\') && std::strncmp(p, "src", 3) == 0 &&
            (p[3] == '/' || p[3] == '\\')) {
            start = p;
        }
    }
    const char* end = start + std::strlen(start);
    for (const char* p = end; p > start; --p) {
        if (p[-1] == '/' || p[-1] == '\\') break;
        if (p[-1] == '.') {
            end = p - 1;
            break;
        }
    }
    std::size_t n = 0;
    for (const char* p = "..\\"; *p != '\0' && n + 1 < size; ++p)
        out[n++] = *p;
    for (const char* p = start; p < end && n + 1 < size; ++p)
        out[n++] = *p == '/' ? '\\' : *p;
    out[n] = '\0';
    return n;
}

bool LogLimit::Admit() {
    return Admit(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool LogLimit::Admit(int64_t now) {
    uint64_t window = m_window.load(std::memory_order_relaxed);
    for (;;) {
        const auto start = static_cast<int64_t>(window >> kStartShift);
        uint64_t next = window + 1;
        if (window == 0 || now - start >= kWindowMs) {
            // A window that follows at once on one that dropped lines is a
            // flood window.
            const bool flood = window != 0 && (window & kDroppedBit) != 0 && now - start < 2 * kWindowMs;
            next = (static_cast<uint64_t>(now) << kStartShift) | (flood ? kFloodBit : 0) | 1;
        } else if ((window & kCountMask) >= ((window & kFloodBit) != 0 ? kFloodLines : kLines)) {
            if ((window & kDroppedBit) == 0 &&
                !m_window.compare_exchange_weak(window, window | kDroppedBit, std::memory_order_relaxed)) {
                continue;
            }
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (m_window.compare_exchange_weak(window, next, std::memory_order_relaxed)) return true;
    }
}

namespace {

// The limits of statements that are not QD_LOG expansions, found by their
// place. There are a few dozen such places; should the table ever fill,
// the rest share its last entry.
struct LimitSlot {
    std::atomic<uint64_t> place{0};
    LogLimit limit;
};
constexpr std::size_t kLimitSlots = 512;
LimitSlot g_limits[kLimitSlots];

} // namespace

LogLimit& LimitOf(const char* file, int line) {
    // The text's address and the line make the key; two places that meet in
    // it would only share their budget.
    const uint64_t place = (reinterpret_cast<uintptr_t>(file) ^ (static_cast<uint64_t>(line) << 48)) | 1;
    const auto first = static_cast<std::size_t>((place * 0x9E3779B97F4A7C15ull) >> 55);
    for (std::size_t i = 0; i + 1 < kLimitSlots; ++i) {
        LimitSlot& slot = g_limits[(first + i) % (kLimitSlots - 1)];
        uint64_t seen = slot.place.load(std::memory_order_acquire);
        if (seen == 0 && slot.place.compare_exchange_strong(seen, place, std::memory_order_acq_rel)) return slot.limit;
        if (seen == place) return slot.limit;
    }
    return g_limits[kLimitSlots - 1].limit;
}

namespace {

// "<source path> : <line> ", the start of every line.
void BeginLine(CQDTrace::CQDLogRecorder& out, const char* file, int line) {
    char path[256];
    SourcePath(file, path, sizeof path);
    out << path << " : " << line << " ";
}

} // namespace

LogLine::LogLine(uint32_t level, const char* file, int line) : LogLine(level, file, line, LimitOf(file, line), false) {}

LogLine::LogLine(uint32_t level, const char* file, int line, LogLimit& admittedBy)
    : LogLine(level, file, line, admittedBy, true) {}

LogLine::LogLine(uint32_t level, const char* file, int line, LogLimit& limit, bool admitted)
    : m_level(level),
      m_file(file),
      m_line(line),
      m_admitted(admitted || limit.Admit()),
      // A refused line gets no room: every part appended to it is ignored.
      m_recorder(m_buffer, m_admitted ? sizeof m_buffer : 0) {
    if (!m_admitted) return;
    m_dropped = limit.TakeDropped();
    BeginLine(m_recorder, file, line);
}

LogLine::~LogLine() {
    if (!m_admitted) return;
    // Opening the first file or a renewed one takes memory; a line that
    // cannot be written then is dropped, as a destructor may not fail.
    try {
        CQDTrace* trace = CQDTrace::Instance();
        if (m_dropped == 0) {
            trace->Write(m_level, m_recorder.Text());
            return;
        }
        Guard hold(LogLock()); // the count and the line after it stay together
        char buffer[1024];
        CQDTrace::CQDLogRecorder notice(buffer, sizeof buffer);
        BeginLine(notice, m_file, m_line);
        notice << "CQDTrace::Write() : " << m_dropped << " lines dropped.";
        trace->Write(m_level, notice.Text());
        trace->Write(m_level, m_recorder.Text());
    } catch (const std::exception&) {
    }
}

} // namespace qds
