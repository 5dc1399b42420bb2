// Process, thread, file-system and time services of the operating system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qds::platform {

uint32_t ProcessId();
uint32_t ThreadId();

// The host executable's file name without its folders, extension included.
std::string ExecutableName();

// The current directory, with the platform's separators.
std::string CurrentDirectory();

// Creates the folder; an existing one is no error. False on failure.
bool MakeDirectory(const std::string& path);

// Creates a new file for reading and writing in binary mode; fails, giving
// null, when the path exists already, so that no file is ever emptied.
std::FILE* CreateNewFile(const std::string& path);

struct LocalTime {
    int year;   // e.g. 2019
    int month;  // 1-12
    int day;    // 1-31
    int hour;   // 0-23
    int minute; // 0-59
    int second; // 0-60
};

// The wall-clock time in the local time zone, for log stamps and names.
LocalTime Now();

// Fills the buffer from the system's cryptographic random source, whose
// output nobody outside the process can work out from what it has seen
// before. False when the source fails; the buffer then holds nothing of use.
bool SecureRandom(void* out, std::size_t size);

} // namespace qds::platform
