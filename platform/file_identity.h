// Which file a path names, so that two names (another spelling, a symbolic
// link, a hard link) can be told to be the same file.
#pragma once

#include <cstdint>

// On Linux the device and inode; on Windows the volume serial number and
// the file index.
struct FileIdentity {
    uint64_t volume;
    uint64_t file;
};

// Fills identity for the file at path, following symbolic links. Returns
// false when there is no such file or it cannot be looked at: such a path
// has no identity.
bool file_identity(const char *path, FileIdentity *identity);

// Whether two identities are of the same file.
inline bool file_identity_same(const FileIdentity *a, const FileIdentity *b)
{
    return a->volume == b->volume && a->file == b->file;
}
