/*
 * Provides the process, file, time and random services through Linux system calls and the C
 * library; the functions are independent and share no state.
 */
#include "platform/QDSystem.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace qds::platform {

uint32_t ProcessId() {
    return static_cast<uint32_t>(getpid());
}

uint32_t ThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

std::string ExecutableName() {
    char path[PATH_MAX + 1] = {};
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return "unknown";
    std::string full(path, static_cast<std::size_t>(n));
    std::size_t slash = full.find_last_of('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

std::string CurrentDirectory() {
    char path[PATH_MAX + 1] = {};
    if (getcwd(path, sizeof path) == nullptr) return ".";
    return path;
}

bool MakeDirectory(const std::string& path) {
    // Only the last folder of the path is created; a missing parent is a failure.
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::FILE* CreateNewFile(const std::string& path) {
    // O_EXCL makes the test for an existing file and the creation one step.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "w+b");
    // The stream owns the descriptor only once fdopen succeeds.
    if (file == nullptr) close(fd);
    return file;
}

LocalTime Now() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    // tm_year counts from 1900 and tm_mon from 0: 119 and 0 become 2019 and 1.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

bool SecureRandom(void* out, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (size > 0) {
        // Large requests may come back in part, and a signal may cut one.
        const ssize_t n = getrandom(bytes, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace qds::platform
