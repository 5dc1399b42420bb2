// The process-wide log: one line per call, stamped and written at once into
// a file under "logs" in the current directory, renewed at 10 MB.
//
//   QD_LOG(QD_LOG_ERROR) << "CQDStack::InitStack() :invalid param.";
//
// writes "..\src\stack\QDStack : 123 CQDStack::InitStack() :invalid param."
// at level Error. A line holds at most 960 characters; the rest is dropped.
// Control characters in appended texts are written visibly ("\x0A"), so a
// peer's text can never start a line of its own.
//
// Each logging statement writes at most 100 lines a second, and only ten a
// second while it is flooded, so that no peer can fill the disk with its
// bad traffic; see qds::LogLimit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

enum QDLogLevel : uint32_t {
    QD_LOG_ERROR = 0,
    QD_LOG_WARNING = 1,
    QD_LOG_DEBUG = 2,
    QD_LOG_INFO = 3,
};

class CQDTraceFile;

class CQDTrace {
public:
    // Builds one line in the caller's buffer; allocates nothing.
    class CQDLogRecorder {
    public:
        CQDLogRecorder(char* buffer, uint32_t size);
        virtual ~CQDLogRecorder() = default;
        CQDLogRecorder(const CQDLogRecorder&) = delete;
        CQDLogRecorder& operator=(const CQDLogRecorder&) = delete;

        CQDLogRecorder& operator<<(int value);
        CQDLogRecorder& operator<<(unsigned value);
        CQDLogRecorder& operator<<(unsigned char value) { return *this << static_cast<int>(value); }
        CQDLogRecorder& operator<<(unsigned short value) { return *this << static_cast<int>(value); }
        CQDLogRecorder& operator<<(unsigned long long value);
        CQDLogRecorder& operator<<(const char* text);
        CQDLogRecorder& operator<<(const std::string& text) { return *this << text.c_str(); }
        // The system's own fixed texts, which may end a line themselves.
        struct Own {
            const char* text;
        };
        CQDLogRecorder& operator<<(Own own);

        const char* Text() const { return m_buffer; }
        uint32_t Length() const { return m_length; }

    private:
        void Append(const char* text, std::size_t n);
        uint32_t Room() const;

        char* m_buffer;
        uint32_t m_size;
        uint32_t m_length;
    };

    static CQDTrace* Instance();

    // Writes one line; a level of 4 or more writes nothing.
    void Write(uint32_t level, const char* text);

    // Opens a new current file, replacing old when given. Always true.
    bool Open(CQDTraceFile* old);

    // The path of the file that lines go to now; empty when there is none.
    std::string CurrentFileName();
    // "<current directory>/logs".
    static const char* GetLogDir();

    CQDTraceFile* FindOrCreateFile(const char* path);
    void RemoveFile(CQDTraceFile* file);

    // The exit step: waits briefly for the library's threads, closes every
    // file, and drops every later line.
    static void CloseAll();

    virtual ~CQDTrace() = default;

private:
    CQDTrace();

    const char* m_pszModule = "Log";
    CQDTraceFile* m_pCurrent = nullptr;
    uint32_t m_nProcessId = 0;
    int m_nDepth = 0; // nesting of Write on the thread that holds the log lock
};

// One log file: a 32-byte header holding the offset of the next line as
// left-aligned decimal text, then the lines. Written in binary mode, so the
// offsets are exact on every platform.
class CQDTraceFile {
public:
    static constexpr uint32_t kMaxSize = 0xA00000;
    static constexpr uint32_t kHeaderSize = 32;

    // Creates the file; a path that exists already is never opened, so no
    // log is ever emptied, and the object then has no stream.
    explicit CQDTraceFile(const char* path);
    ~CQDTraceFile();
    CQDTraceFile(const CQDTraceFile&) = delete;
    CQDTraceFile& operator=(const CQDTraceFile&) = delete;

    void write(const char* module, const char* levelName, const char* text);
    void flush_buffer();

    bool IsOpen() const { return m_pFile != nullptr; }
    bool IsFull() const { return m_bFull != 0; }
    const std::string& Name() const { return m_strName; }

    CQDTraceFile* m_pNext = nullptr;

private:
    uint8_t m_bFull = 0;
    std::FILE* m_pFile = nullptr;
    std::string m_strName;
    uint32_t m_nMaxSize = kMaxSize;
    uint32_t m_nUnits = 1;
    std::string m_buffer;
    uint32_t m_nBufferedLines = 0;
    bool m_bReportingError = false;
};

namespace qds {

// The budget of one logging statement: at most kLines lines in a window of
// one second, opened by its first line after the last window ended. While
// it is flooded, windows that follow one in which it dropped lines hold only
// kFloodLines, so a flood of any length writes little more than ten lines a
// second; a window that opens after a quiet second holds kLines again. The
// lines refused are only counted; the next line let through is preceded by
// one line saying how many were dropped. Lock-free and free of allocation,
// so that every statement can own one from the start.
class LogLimit {
public:
    static constexpr uint32_t kLines = 100;
    static constexpr uint32_t kFloodLines = 10;
    static constexpr int64_t kWindowMs = 1000;

    constexpr LogLimit() = default;

    // True when a line may be written now; a line refused is counted.
    bool Admit();
    // The same at now, in milliseconds of the steady clock (as Admit()
    // reads it); the times given never go back.
    bool Admit(int64_t now);
    // The lines refused since this was last asked, and none from now on.
    uint32_t TakeDropped() { return m_dropped.exchange(0, std::memory_order_relaxed); }

private:
    // One word, so that its parts change together: the window's start in
    // steady milliseconds above kStartShift, then whether it dropped a line,
    // whether it is a flood window, and the lines it let through.
    static constexpr int kStartShift = 9;
    static constexpr uint64_t kDroppedBit = 1u << 8;
    static constexpr uint64_t kFloodBit = 1u << 7;
    static constexpr uint64_t kCountMask = kFloodBit - 1;
    std::atomic<uint64_t> m_window{0};
    std::atomic<uint32_t> m_dropped{0};
};

// The budget of the statement at file and line, for lines built without
// QD_LOG (helpers that log on behalf of their caller's statement).
LogLimit& LimitOf(const char* file, int line);

// A log line under construction; written when the statement ends. A line
// its statement's limit refused is built into nothing and not written.
class LogLine {
public:
    LogLine(uint32_t level, const char* file, int line);
    // For a line that limit has let through already.
    LogLine(uint32_t level, const char* file, int line, LogLimit& admittedBy);
    ~LogLine();
    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;
    CQDTrace::CQDLogRecorder& Stream() { return m_recorder; }

private:
    LogLine(uint32_t level, const char* file, int line, LogLimit& limit, bool admitted);

    uint32_t m_level;
    const char* m_file;
    int m_line;
    bool m_admitted;
    uint32_t m_dropped = 0; // lines of this statement dropped before this one
    char m_buffer[1024];
    CQDTrace::CQDLogRecorder m_recorder;
};

// "src/stack/QDStack.cpp" -> "..\src\stack\QDStack", the form every line
// names its source by, on every platform. Writes at most size - 1
// characters and a NUL; gives the length.
std::size_t SourcePath(const char* file, char* out, std::size_t size);

} // namespace qds

// Every expansion owns its limit; a line the limit refuses costs a clock
// read and a count, and its parts are never evaluated.
#define QD_LOG(level)                                                        \
    for (::qds::LogLimit* qdLogLimit = &[]() -> ::qds::LogLimit& {           \
             static ::qds::LogLimit limit;                                   \
             return limit;                                                   \
         }();                                                                \
         qdLogLimit != nullptr && qdLogLimit->Admit(); qdLogLimit = nullptr) \
    ::qds::LogLine((level), __FILE__, __LINE__, *qdLogLimit).Stream()
