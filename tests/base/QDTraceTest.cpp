#include "base/QDTrace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CurrentLog() {
    CQDTrace::Instance(); // opens the first file
    return CQDTrace::Instance()->CurrentFileName();
}

// The header's offset must equal the file's size: the lines are written in
// binary mode, so the offsets are exact.
void ExpectHeaderMatchesSize(const std::string& content) {
    ASSERT_GE(content.size(), 32u);
    EXPECT_EQ(content[31], '\n');
    std::string header = content.substr(0, 31);
    EXPECT_EQ(std::stoul(header), content.size());
    EXPECT_EQ(header.find_last_not_of(' ') + 1, std::to_string(content.size()).size()); // left-aligned
}

std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::stringstream in(content.substr(32));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(QDLogRecorder, AppendsNumbersAndTextsWithinTheBuffer) {
    char buffer[1024];
    CQDTrace::CQDLogRecorder line(buffer, sizeof buffer);
    line << -5 << " " << 7u << " " << static_cast<unsigned char>(65) << " " << static_cast<unsigned short>(65535) << " "
         << 18446744073709551615ull << static_cast<const char*>(nullptr) << std::string("|");
    EXPECT_STREQ(line.Text(), "-5 7 65 65535 18446744073709551615|");

    std::string longText(2000, 'x');
    line << longText.c_str();
    EXPECT_EQ(line.Length(), 960u);
    EXPECT_EQ(std::string(line.Text()).size(), 960u);
}

TEST(QDLogRecorder, WritesControlCharactersVisibly) {
    char buffer[1024];
    CQDTrace::CQDLogRecorder line(buffer, sizeof buffer);
    line << "dev\r\n[01/01/2020 00:00:00 pid=1 tid=1] Info:forged\x01\x7F end";
    EXPECT_STREQ(line.Text(), "dev\\x0D\\x0A[01/01/2020 00:00:00 pid=1 tid=1] Info:forged\\x01\\x7F end");

    // Only the system's own fixed texts keep their line feed.
    CQDTrace::CQDLogRecorder own(buffer, sizeof buffer);
    own << CQDTrace::CQDLogRecorder::Own{"status.\n"} << "id\n";
    EXPECT_STREQ(own.Text(), "status.\nid\\x0A");
}

TEST(QDLogRecorder, NeverSplitsAnEscape) {
    char buffer[128]; // room for 64 characters
    CQDTrace::CQDLogRecorder line(buffer, sizeof buffer);
    line << std::string(62, 'a').c_str() << "\n";
    EXPECT_EQ(std::string(line.Text()), std::string(62, 'a'));
}

TEST(QDTraceSourcePath, NamesSourcesFromTheTreesSourceFolder) {
    struct Case {
        const char* file;
        const char* expected;
    } cases[] = {
        {"src/stack/QDStack.cpp", "..\\src\\stack\\QDStack"},
        {"src/QDGeneral.cpp", "..\\src\\QDGeneral"},
        {"/home/builder/qds/src/base/QDTrace.cpp", "..\\src\\base\\QDTrace"},
        {"C:\\build\\qds\\src\\msg\\QDMsg.cpp", "..\\src\\msg\\QDMsg"},
        {"/opt/mysrc/src/QDMultiCast.cpp", "..\\src\\QDMultiCast"},
    };
    for (const Case& c : cases) {
        char out[256];
        qds::SourcePath(c.file, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.file;
    }
    char tiny[6];
    EXPECT_EQ(qds::SourcePath("src/QDGeneral.cpp", tiny, sizeof tiny), 5u);
    EXPECT_STREQ(tiny, "..\\sr");
}

TEST(QDTrace, WritesStampedLinesAndKeepsTheHeaderExact) {
    std::string path = CurrentLog();
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("/logs/"), std::string::npos);
    std::regex name(R"(.*/logs/[^/]+_\d{8}_\d{4}\d{1,2}_\d+(-\d+)?\.log)");
    EXPECT_TRUE(std::regex_match(path, name)) << path;

    QD_LOG(QD_LOG_ERROR) << "CQDTest::Line() : first " << 1;
    QD_LOG(QD_LOG_INFO) << "CQDTest::Line() : second";
    const int sourceLine = __LINE__ + 1;
    QD_LOG(QD_LOG_WARNING) << "CQDTest::Line() : " << std::string(2000, 'w');
    std::string before = ReadFile(path);
    CQDTrace::Instance()->Write(4, "never");
    CQDTrace::Instance()->Write(99, "never");
    std::string content = ReadFile(path);
    EXPECT_EQ(content, before);
    ExpectHeaderMatchesSize(content);

    std::vector<std::string> lines = Lines(content);
    ASSERT_GE(lines.size(), 3u);
    std::regex stamp(R"(\[\d\d/\d\d/\d{4} \d\d:\d\d:\d\d pid=\d+ tid=\d+\] (Error|Warning|Info):(.*))");
    std::smatch m;
    const std::string& last = lines.back();
    ASSERT_TRUE(std::regex_match(last, m, stamp)) << last;
    EXPECT_EQ(m[1], "Warning");
    std::string text = m[2];
    EXPECT_EQ(text.size(), 960u);
    EXPECT_EQ(text.rfind("..\\tests\\base\\QDTraceTest : " + std::to_string(sourceLine) + " CQDTest::Line() : www", 0),
              0u);
    ASSERT_TRUE(std::regex_match(lines[lines.size() - 3], m, stamp));
    EXPECT_EQ(m[1], "Error");
    EXPECT_NE(m[2].str().find(" CQDTest::Line() : first 1"), std::string::npos);
    ASSERT_TRUE(std::regex_match(lines[lines.size() - 2], m, stamp));
    EXPECT_EQ(m[1], "Info");
}

TEST(QDTrace, LinesOfManyThreadsStayWhole) {
    std::string path = CurrentLog();
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Through the trace object itself: one statement could not write
        // this many lines within its limit.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string text = "CQDTest::Thread() : t" + std::to_string(t) + " i" + std::to_string(i) + ".";
                CQDTrace::Instance()->Write(QD_LOG_INFO, text.c_str());
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::string content = ReadFile(path);
    ExpectHeaderMatchesSize(content);
    std::regex whole(R"(\[[^\]]+\] Info:CQDTest::Thread\(\) : t(\d) i(\d+)\.)");
    std::set<std::string> seen;
    for (const std::string& line : Lines(content)) {
        if (line.find("CQDTest::Thread()") == std::string::npos) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        seen.insert(m[1].str() + "/" + m[2].str());
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(QDTrace, RenewsAFullFileUnderANewNameAndNeverEmptiesOne) {
    std::string first = CurrentLog();
    const std::string text = "CQDTest::Fill() : " + std::string(900, 'r');
    std::string path = first;
    int lines = 0;
    while (path == first && lines < 20000) {
        CQDTrace::Instance()->Write(QD_LOG_INFO, text.c_str());
        ++lines;
        path = CQDTrace::Instance()->CurrentFileName();
    }
    ASSERT_NE(path, first) << "no renewal after " << lines << " lines";
    std::string old = ReadFile(first);
    ExpectHeaderMatchesSize(old);
    // The line that found the file full still went into it, after the one
    // that crossed the limit.
    EXPECT_GE(old.size(), 10485760u);
    EXPECT_LT(old.size(), 10485760u + 2 * 1024u);

    // Renewed within the same second, the new file cannot take the old name.
    QD_LOG(QD_LOG_INFO) << "CQDTest::Fill() : after renewal.";
    std::string fresh = ReadFile(path);
    ExpectHeaderMatchesSize(fresh);
    EXPECT_NE(fresh.find("after renewal."), std::string::npos);
    EXPECT_EQ(ReadFile(first), old);
}

// ---- The limit of one statement ----------------------------------------------

// The lines of content that the statement at this source line wrote, each
// from its level on ("Warning:..\tests\base\QDTraceTest : 12 ...").
std::vector<std::string> LinesOf(const std::string& content, int sourceLine) {
    const std::string place = " : " + std::to_string(sourceLine) + " ";
    std::vector<std::string> lines;
    std::stringstream in(content);
    for (std::string line; std::getline(in, line);) {
        const std::size_t level = line.find("] ");
        if (level != std::string::npos && line.find("QDTraceTest" + place) != std::string::npos) {
            lines.push_back(line.substr(level + 2));
        }
    }
    return lines;
}

// Calls say with ever new numbers, 10 ms apart, until the statement writes
// again; gives the number of the call that got through.
int SayUntilWritten(const std::string& path, int sourceLine, int first, void (*say)(int)) {
    const std::size_t from = ReadFile(path).size();
    for (int i = first; i < first + 1000; ++i) {
        say(i);
        if (!LinesOf(ReadFile(path).substr(from), sourceLine).empty()) return i;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

const int kMacroLine = __LINE__ + 2;
void SayByMacro(int i) {
    QD_LOG(QD_LOG_WARNING) << "CQDTest::Flood() : line " << i << ".";
}
const int kBuiltLine = __LINE__ + 2;
void SayByBuiltLine(int i) {
    qds::LogLine line(QD_LOG_WARNING, __FILE__, __LINE__);
    line.Stream() << "CQDTest::Flood() : line " << i << ".";
}

TEST(QDLogLimit, AStatementWritesAHundredLinesASecondTenWhileFloodedAndCountsTheRest) {
    struct Case {
        const char* form;
        void (*say)(int);
        int sourceLine;
    } cases[] = {{"QD_LOG", &SayByMacro, kMacroLine}, {"LogLine", &SayByBuiltLine, kBuiltLine}};
    const std::string path = CurrentLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        const std::string place = "Warning:..\\tests\\base\\QDTraceTest : " + std::to_string(c.sourceLine) + " ";
        std::size_t from = ReadFile(path).size();
        for (int i = 0; i < 1000; ++i)
            c.say(i);
        std::vector<std::string> burst = LinesOf(ReadFile(path).substr(from), c.sourceLine);
        ASSERT_EQ(burst.size(), 100u);
        EXPECT_EQ(burst.front(), place + "CQDTest::Flood() : line 0.");
        EXPECT_EQ(burst.back(), place + "CQDTest::Flood() : line 99.");

        // A second after the first, the next line is written behind the
        // count of every line dropped before it, the waiting calls' own
        // included.
        from = ReadFile(path).size();
        const int through = SayUntilWritten(path, c.sourceLine, 1000, c.say);
        ASSERT_GE(through, 1000);
        std::vector<std::string> next = LinesOf(ReadFile(path).substr(from), c.sourceLine);
        ASSERT_EQ(next.size(), 2u);
        EXPECT_EQ(next[0], place + "CQDTrace::Write() : " + std::to_string(900 + through - 1000) + " lines dropped.");
        EXPECT_EQ(next[1], place + "CQDTest::Flood() : line " + std::to_string(through) + ".");

        // The flood goes on: this second holds ten lines, that one among them.
        from = ReadFile(path).size();
        for (int i = through + 1; i <= through + 100; ++i)
            c.say(i);
        std::vector<std::string> flood = LinesOf(ReadFile(path).substr(from), c.sourceLine);
        ASSERT_EQ(flood.size(), 9u);
        EXPECT_EQ(flood.back(), place + "CQDTest::Flood() : line " + std::to_string(through + 9) + ".");

        // After a quiet second a statement has its hundred again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        from = ReadFile(path).size();
        for (int i = 0; i < 100; ++i)
            c.say(i);
        std::vector<std::string> again = LinesOf(ReadFile(path).substr(from), c.sourceLine);
        ASSERT_EQ(again.size(), 101u);
        EXPECT_EQ(again.front(), place + "CQDTrace::Write() : 91 lines dropped.");
        EXPECT_EQ(again.back(), place + "CQDTest::Flood() : line 99.");
    }
}

// The limit on a clock the test drives: which lines of each burst it lets
// through. A statement that writes steadily within its budget keeps its
// hundred a second; only a window that follows one that dropped lines holds
// ten.
TEST(QDLogLimit, OnlyAWindowAfterOneThatDroppedLinesHoldsTen) {
    struct Burst {
        int64_t atMs; // from the first line
        int lines;
        int64_t spacingMs;
        int admitted;
    };
    const struct {
        const char* name;
        std::vector<Burst> bursts;
    } cases[] = {
        {"thirty a second, none dropped",
         {{0, 30, 33, 30}, {1000, 30, 33, 30}, {2000, 30, 33, 30}, {3000, 100, 0, 100}}},
        {"flooded, then within the ten, then a hundred again",
         {{0, 150, 0, 100}, {1000, 50, 0, 10}, {2000, 50, 0, 10}, {3000, 5, 0, 5}, {4000, 150, 0, 100}}},
        {"a quiet second between", {{0, 150, 0, 100}, {2500, 150, 0, 100}}},
        // Windows are not the clock's seconds: each opens at its first line.
        {"a window opens at its first line",
         {{0, 100, 0, 100}, {999, 1, 0, 0}, {1500, 100, 0, 10}, {2499, 1, 0, 0}, {2500, 20, 0, 10}}},
    };
    constexpr int64_t kStart = 7200000; // two hours of the steady clock
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qds::LogLimit limit;
        for (const Burst& b : c.bursts) {
            SCOPED_TRACE(b.atMs);
            int admitted = 0;
            for (int i = 0; i < b.lines; ++i) {
                if (limit.Admit(kStart + b.atMs + i * b.spacingMs)) ++admitted;
            }
            EXPECT_EQ(admitted, b.admitted);
            EXPECT_EQ(limit.TakeDropped(), static_cast<uint32_t>(b.lines - b.admitted));
        }
    }
}

const int kCrowdLine = __LINE__ + 2;
void SayInACrowd(int i) {
    QD_LOG(QD_LOG_INFO) << "CQDTest::Crowd() : line " << i << ".";
}

// Threads that share a statement share its limit, and every line either is
// written or is counted in the line written after it.
TEST(QDLogLimit, ThreadsSharingAStatementLoseNoLineUncounted) {
    const std::string path = CurrentLog();
    const std::size_t from = ReadFile(path).size();
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i)
                SayInACrowd(t * kCalls + i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    const int through = SayUntilWritten(path, kCrowdLine, kThreads * kCalls, &SayInACrowd);
    ASSERT_GE(through, kThreads * kCalls);

    std::regex written(R"(Info:\.\.\\tests\\base\\QDTraceTest : \d+ CQDTest::Crowd\(\) : line (\d+)\.)");
    std::regex counted(R"(Info:\.\.\\tests\\base\\QDTraceTest : \d+ CQDTrace::Write\(\) : (\d+) lines dropped\.)");
    long lines = 0;
    long dropped = 0;
    for (const std::string& line : LinesOf(ReadFile(path).substr(from), kCrowdLine)) {
        std::smatch m;
        if (std::regex_match(line, m, written)) {
            ++lines;
        } else {
            ASSERT_TRUE(std::regex_match(line, m, counted)) << line;
            dropped += std::stol(m[1]);
        }
    }
    EXPECT_EQ(lines + dropped, static_cast<long>(through) + 1);
    // A hundred in the first second, ten in each after it, the last call's
    // among them.
    EXPECT_GE(lines, 101);
    EXPECT_LE(lines, 100 + 10 * (seconds + 1) + 1);
}

TEST(QDTraceDeathTest, DropsEveryLineAfterTheExitStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = CurrentLog();
    EXPECT_EXIT(
        {
            std::string before = ReadFile(path);
            CQDTrace::CloseAll();
            QD_LOG(QD_LOG_ERROR) << "CQDTest::Exit() : after the exit step.";
            CQDTrace::Instance()->Write(QD_LOG_ERROR, "after the exit step");
            std::exit(ReadFile(path).find("after the exit step") == std::string::npos &&
                              CQDTrace::Instance()->CurrentFileName().empty()
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
