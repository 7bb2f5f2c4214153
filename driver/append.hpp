// Appending a line to a text file (nucdef-fit's parameter file) so that the
// file is never seen half written and no append is ever lost to another one
// running at the same time: under the file's lock, a complete new copy (old
// contents, the line) replaces the file (files/output.hpp, whose rules these
// are: the file must be a regular one or a new one, links are followed, the
// copy beside it is flushed, given the file's permissions and renamed over
// it, and removed on any failure or clean-up signal).
//
// check_appendable(PATH, ERR): whether PATH can be replaced that way: it is
// missing (it will be created), or a regular file (through symbolic links)
// that the user may read and write, in a directory where a new file can be
// made.  False with a message in ERR otherwise.  Nothing is written.
//
// append_line(PATH, HEADER, LINE, ERR): appends LINE and a line feed to PATH.
//  - Any number of processes (and threads) may append to the same file at
//    once: each waits for and holds the file's lock (".NAME.lock" beside it)
//    from before it reads the file until after the rename, so every line
//    appended is kept.  The lock file goes with the lock.
//  - An existing file keeps its contents (a line feed is added first when
//    its last line lacks one), its permission bits and, where allowed, its
//    owner.  A missing file, or an empty one, gets HEADER, then LINE.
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
