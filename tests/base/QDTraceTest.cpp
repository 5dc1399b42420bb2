#include "base/QDTrace.h"

#include <gtest/gtest.h>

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
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                QD_LOG(QD_LOG_INFO) << "CQDTest::Thread() : t" << t << " i" << i << ".";
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::string content = ReadFile(path);
    ExpectHeaderMatchesSize(content);
    std::regex whole(R"(\[[^\]]+\] Info:.* CQDTest::Thread\(\) : t(\d) i(\d+)\.)");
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
    const std::string text(900, 'r');
    std::string path = first;
    int lines = 0;
    while (path == first && lines < 20000) {
        QD_LOG(QD_LOG_INFO) << "CQDTest::Fill() : " << text.c_str();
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
