#pragma once

// Per-user folders and owner-only files: where a program keeps its state (log, downloads) and
// its settings on this desktop, created so that no other user can read or plant anything there.
#include <QByteArray>
#include <QString>

// The user's home folder: $HOME, else the account's entry; empty when neither is known.
QString UserHomeFolder();

// $XDG_STATE_HOME/<name> (default ~/.local/state/<name>); /tmp/<name> when no home is known.
QString DataFolderPath(const QString& name);

// $XDG_CONFIG_HOME (default ~/.config), without a trailing slash; empty when no home is known.
QString ConfigFolderPath();

// Makes sure `path` is a folder of the current user that nobody else can enter: missing folders
// on the way are created 0700, the folder itself is created 0700 or, if it exists and belongs to
// the user, narrowed to 0700. False when it is not a directory (a symbolic link counts as not),
// belongs to someone else or cannot be created.
bool EnsurePrivateFolder(const QString& path);

// Appends `bytes` to the file in one write, creating it 0600; a symbolic link in place of the
// file is refused. The file is opened and closed within the call. False when nothing was written.
bool AppendToPrivateFile(const QString& path, const QByteArray& bytes);

// Writes every byte to the open descriptor, going on after interrupted or partial writes.
// False when the descriptor refuses a write.
bool WriteAllToDescriptor(int fd, const QByteArray& bytes);
