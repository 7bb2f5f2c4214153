// Appending a line to a text file so that the file is never seen half
// written and no append is ever lost to another one running at the same
// time: under an exclusive lock, a complete new copy (old contents, the line)
// is written beside the file and renamed over it.
//
// check_appendable(PATH, ERR): whether PATH can be replaced that way: it is missing (it
// will be created), or a regular file (through symbolic links) that the user
// may write, in a directory where a new file can be made.  False with a
// message in ERR otherwise.  Nothing is written.
//
// append_line(PATH, HEADER, LINE, ERR): appends LINE and a line feed to PATH.
//  - Any number of processes (and threads) may append to the same file at
//    once: each holds an advisory lock (flock) on the lock file
//    ".NAME.lock" beside the file from before it reads the file until after
//    the rename, so every line appended is kept.  The lock file is removed
//    when the lock is let go; one left behind by a killed process is taken
//    over and removed by the next append.
//  - An existing file keeps its contents (a line feed is added first when
//    its last line lacks one), its permission bits and, where allowed, its
//    owner; a symbolic link is followed and the file it names is replaced.
//    A missing file, or an empty one, gets HEADER, then LINE; a new file has
//    the permissions a new file gets (0666 less the umask).
//  - The copy ".NAME.append-XXXXXX" is flushed to the disk before the rename,
//    and the directory after it, so that the new contents survive a crash.
//  - The copy never outlives the append: on any failure it is removed; on
//    SIGINT, SIGTERM or SIGHUP during the append (when the program leaves
//    those signals at their default action) it and the lock file are removed
//    before the signal ends the process; copies left by a process killed
//    outright (SIGKILL, a crash) are removed by the next append to the same
//    file, under the lock.
//  - On any failure PATH is untouched and the result is false with a message
//    naming the file and the reason in ERR.  The one exception is a failure
//    to flush the directory after the rename, which is reported although the
//    new contents are in place (they may not survive a crash).
// Appends within one process run one at a time.
#pragma once

#include <string>

bool check_appendable(const std::string& PATH, std::string& ERR);

bool append_line(const std::string& PATH, const std::string& HEADER, const std::string& LINE,
                 std::string& ERR);
