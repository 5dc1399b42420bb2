#include "platform/QDSystem.h"

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace qds::platform {

uint32_t ProcessId() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

uint32_t ThreadId() {
    return static_cast<uint32_t>(GetCurrentThreadId());
}

std::string ExecutableName() {
    char path[1025] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path - 1);
    if (n == 0) return "unknown";
    std::string full(path, n);
    std::size_t slash = full.find_last_of('\\');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string CurrentDirectory() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetCurrentDirectoryA(sizeof path, path);
    if (n == 0 || n >= sizeof path) return ".";
    return std::string(path, n);
}

bool MakeDirectory(const std::string& path) {
    return _mkdir(path.c_str()) == 0 || errno == EEXIST;
}

std::FILE* CreateNewFile(const std::string& path) {
    int fd = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) _close(fd);
    return file;
}

LocalTime Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool SecureRandom(void* out, std::size_t size) {
    if (size > ULONG_MAX) return false;
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

} // namespace qds::platform
