// What the reading log needs from a file on both systems: its size, a
// cut-back that later writes follow without a gap, a sync, and only
// regular files opened.
#include "../unit/capture.h"

#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(LogFile, CutBackThenWriteOnAtTheNewEnd)
{
    for (const char *mode : {"wx", "at"}) {
        std::string path = make_temp_dir() + "/meter.csv";
        TextFile file;
        ASSERT_TRUE(text_open(&file, path.c_str(), mode)) << mode;
        text_printf(&file, "whole\r\n");
        ASSERT_TRUE(text_flush(&file));
        int64_t whole = text_size(&file);
        EXPECT_EQ(8, whole) << mode; // "whole" CR CR LF
        text_printf(&file, "part of a ro");
        ASSERT_TRUE(text_flush(&file));
        ASSERT_TRUE(text_truncate(&file, whole)) << mode;
        text_printf(&file, "next\r\n");
        EXPECT_TRUE(text_sync(&file)) << mode;
        text_close(&file);
        EXPECT_TRUE(text_sync_folder(path.c_str()));
        EXPECT_EQ("whole\r\r\nnext\r\r\n", read_file(path)) << mode;
        EXPECT_TRUE(text_remove(path.c_str()));
        EXPECT_FALSE(text_open(&file, path.c_str(), "r"));
    }
}

// The log is appended to only while it is there: a log renamed away by a
// rotation is not made again, headerless, by the append.
TEST(LogFile, AppendToAnExistingFileOnly)
{
    std::string path = make_temp_dir() + "/meter.csv";
    TextFile file;
    EXPECT_FALSE(text_open(&file, path.c_str(), "ae"));
    EXPECT_FALSE(text_open(&file, path.c_str(), "r")); // nothing was created
    write_file(path, "header\r\r\n");
    ASSERT_TRUE(text_open(&file, path.c_str(), "ae"));
    text_printf(&file, "row\r\n");
    EXPECT_TRUE(text_sync(&file));
    text_close(&file);
    EXPECT_EQ("header\r\r\nrow\r\r\n", read_file(path));
}

TEST(LogFile, OnlyARegularFileIsOpened)
{
    std::string folder = make_temp_dir();
#ifdef _WIN32
    const char *device = "NUL";
#else
    const char *device = "/dev/null";
#endif
    for (const char *mode : {"r", "rt", "at", "ae", "wt"}) {
        TextFile file;
        EXPECT_FALSE(text_open(&file, folder.c_str(), mode)) << mode;
        EXPECT_FALSE(text_open(&file, device, mode)) << mode;
    }
}

} // namespace
