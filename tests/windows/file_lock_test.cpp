// The platform's file lock and the move within a log, alike on both
// systems: one holder of a lock at a time, and reading on from a byte
// offset as text mode reads the log's CR CR LF lines.
#include "../unit/capture.h"

#include "platform/file_lock.h"
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(FileLock, OneHolderAtATime)
{
    std::string path = make_temp_dir() + "/push.state.lock";
    FileLock first, second;
    ASSERT_EQ(file_lock_take(&first, path.c_str(), nullptr), FILE_LOCK_TAKEN);
    EXPECT_EQ(file_lock_take(&second, path.c_str(), nullptr), FILE_LOCK_BUSY);
    EXPECT_EQ(second.handle, -1);
    file_lock_release(&first);
    ASSERT_EQ(file_lock_take(&second, path.c_str(), nullptr), FILE_LOCK_TAKEN);
    file_lock_release(&second);
    std::string nowhere = make_temp_dir() + "/no/such/folder/x.lock";
    EXPECT_EQ(file_lock_take(&first, nowhere.c_str(), nullptr), FILE_LOCK_FAILED);
}

TEST(TextSeek, ReadsOnFromTheOffset)
{
    std::string path = make_temp_dir() + "/meter.csv";
    write_file(path, "ab\r\r\ncd\r\r\nef\r\r\n");
    struct {
        int offset;
        const char *first_line; // read at the offset
        const char *next_line;
    } cases[] = {
        {0, "ab\r\n", "cd\r\n"}, {3, "\n", "cd\r\n"}, // the CR LF of line 1
        {4, "\n", "cd\r\n"},                          // its LF alone
        {5, "cd\r\n", "ef\r\n"},                      // a line's start
        {6, "d\r\n", "ef\r\n"},
    };
    for (const auto &c : cases) {
        TextFile file;
        ASSERT_TRUE(text_open(&file, path.c_str(), "r"));
        char line[64];
        ASSERT_TRUE(text_seek(&file, c.offset));
        ASSERT_TRUE(text_read_line(&file, line, (int)sizeof line));
        EXPECT_STREQ(line, c.first_line) << c.offset;
        ASSERT_TRUE(text_read_line(&file, line, (int)sizeof line));
        EXPECT_STREQ(line, c.next_line) << c.offset;
        text_close(&file);
    }
}

} // namespace
