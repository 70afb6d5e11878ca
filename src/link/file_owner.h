#pragma once

// What a file is and whose, in words an operator can act on: "a FIFO", "user mallory".
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/types.h>

namespace uprovia {

// The user's name ("alice"), or its number where the machine has no name for it.
QString UserName(uid_t user);
// The group's name, or its number.
QString GroupName(gid_t group);
// "a FIFO", "a folder", "a link", "a socket", "a device", "a regular file" for st_mode.
QString FileTypeName(mode_t mode);

} // namespace uprovia
#endif
