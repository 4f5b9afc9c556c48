// The output guard compares files, not names: every way of naming an
// input is that input, and a file that starts as a meter log is one.
#include "../unit/capture.h"

#include "meter_log/output_guard.h"
#include "platform/file_identity.h"
#include "meter_log/log_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

// A symbolic link at link to target; the standard library has none on
// Windows. Returns false when none was made: Wine reports success and makes
// nothing (a link Wine finds on the disk it follows, as Windows does).
bool make_symlink(const std::string &target, const std::string &link)
{
#ifdef _WIN32
    return CreateSymbolicLinkA(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
           GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
#endif
}

const std::string ROW = "2026/11/02 , 10:15 , 0017 , 0 , 0 , 123456.000 , GAL , 1.500\r\r\n";

struct GuardCase {
    const char *name;
    const char *output; // relative to the case's folder
    OutputGuardResult expected;
    int which_input;
};

// Inputs: "meter.csv.1" (index 0) and "meter.csv" (index 1), both logs; the
// folder also holds a link of each kind to meter.csv, a page that starts
// with the header's words but is none, and a file that starts as a log.
const GuardCase CASES[] = {
    {"the same name", "meter.csv", OUTPUT_IS_INPUT, 1},
    {"another spelling", "./sub/../meter.csv", OUTPUT_IS_INPUT, 1},
    {"the older input", ".//meter.csv.1", OUTPUT_IS_INPUT, 0},
    {"a symbolic link", "link.csv", OUTPUT_IS_INPUT, 1},
    {"a hard link", "hard.csv", OUTPUT_IS_INPUT, 1},
    {"a log that is not an input", "other.csv", OUTPUT_HOLDS_LOG, -1},
    {"a log with plain line ends", "plain.csv", OUTPUT_HOLDS_LOG, -1},
    {"a page from before", "page.html", OUTPUT_OK, -1},
    {"a header cut short", "short.csv", OUTPUT_OK, -1},
    {"a fresh path", "meter-report.html", OUTPUT_OK, -1},
};

TEST(OutputGuard, RefusesEveryNameOfAnInputAndAnyLog)
{
    std::string dir = make_temp_dir();
    std::string header = std::string(log_header()) + "\r\r\n";
    write_file(dir + "/meter.csv", header + ROW);
    write_file(dir + "/meter.csv.1", header + ROW);
    write_file(dir + "/other.csv", header + ROW);
    write_file(dir + "/plain.csv", std::string(log_header()) + "\n");
    write_file(dir + "/page.html", "<!DOCTYPE html>\n" + header);
    write_file(dir + "/short.csv", "Date , Time , Meter_ID\r\r\n");
    std::error_code error;
    std::filesystem::create_directory(dir + "/sub", error);
    ASSERT_FALSE(error) << error.message();
    bool have_symlink = make_symlink(dir + "/meter.csv", dir + "/link.csv");
#ifndef _WIN32
    ASSERT_TRUE(have_symlink);
#endif
    std::filesystem::create_hard_link(dir + "/meter.csv", dir + "/hard.csv", error);
    ASSERT_FALSE(error) << error.message();

    std::string inputs[] = {dir + "/meter.csv.1", dir + "/meter.csv", dir + "/nosuch.csv"};
    const char *input_paths[] = {inputs[0].c_str(), inputs[1].c_str(), inputs[2].c_str()};
    for (const GuardCase &c : CASES) {
        if (!have_symlink && std::string(c.output) == "link.csv")
            continue;
        std::string out = dir + "/" + c.output;
        int which = -1;
        EXPECT_EQ(c.expected, output_guard_check(out.c_str(), input_paths, 3, &which)) << c.name;
        EXPECT_EQ(c.which_input, which) << c.name;
    }
}

TEST(OutputGuard, APathWithoutAFileHasNoIdentity)
{
    std::string dir = make_temp_dir();
    FileIdentity identity;
    EXPECT_FALSE(file_identity((dir + "/nosuch.csv").c_str(), &identity));
    EXPECT_FALSE(file_identity((dir + "/nosuch/meter.csv").c_str(), &identity));
    // Two files, even empty ones written at once, are two identities.
    write_file(dir + "/a.csv", "");
    write_file(dir + "/b.csv", "");
    FileIdentity a;
    FileIdentity b;
    ASSERT_TRUE(file_identity((dir + "/a.csv").c_str(), &a));
    ASSERT_TRUE(file_identity((dir + "/b.csv").c_str(), &b));
    EXPECT_FALSE(file_identity_same(&a, &b));
}

TEST(OutputGuard, DescribesWhatItRefuses)
{
    char text[256];
    output_guard_describe(OUTPUT_IS_INPUT, "./meter.csv", "meter.csv", text, (int)sizeof text);
    EXPECT_STREQ("the output './meter.csv' is the same file as the input 'meter.csv': writing it "
                 "would replace what is read",
                 text);
    output_guard_describe(OUTPUT_OK, "x", nullptr, text, (int)sizeof text);
    EXPECT_STREQ("", text);
}

} // namespace
