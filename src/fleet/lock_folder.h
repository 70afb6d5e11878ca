#pragma once

// The folder every station on a machine keeps its line locks in, and whether it can be trusted.
// A lock only keeps a line to one station while no other user can remove or replace the lock
// files: a folder another user owns, or one others may write without the sticky bit, lets them
// delete a held lock, and the next station then takes a fresh one on a line in use.
#include <QString>

#include <optional>

namespace uprovia {

// The shared folder the package makes at boot (root's, of group "uprovia", sticky).
QString SharedLockFolder();

// Where lines are locked without --lock-dir: $UPROVIA_LOCK_DIR when set; else the shared folder
// when it exists (whatever its state: a folder that cannot be trusted is refused, never passed
// over); else, on a machine without the package, a folder of this user's own, said on stderr
// once, since other users' stations do not see the locks there.
QString DefaultLockFolder();

// Why `folder` cannot hold line locks (made, this user's alone, when missing); nullopt when it
// can. The reason says how to put it right.
std::optional<QString> WhyNoLockFolder(const QString& folder);

} // namespace uprovia
