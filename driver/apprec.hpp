// Appending a line to a text file so that the file is never seen half
// written: a complete new copy (old contents, the line) is written beside it
// and renamed over it.
//
// APPCHK(PATH, ERR): whether PATH can be replaced that way: it is missing (it
// will be created), or a regular file (through symbolic links) that the user
// may write, in a directory where a new file can be made.  False with a
// message in ERR otherwise.  Nothing is written.
//
// APPREC(PATH, HEADER, LINE, ERR): appends LINE and a line feed to PATH.  An
// existing file keeps its contents (a line feed is added first when its last
// line lacks one), its permission bits and, where allowed, its owner; a
// symbolic link is followed and the file it names is replaced.  A missing
// file is created holding HEADER, then LINE, with the permissions a new file
// gets (0666 less the umask).  The copy is flushed to the disk before the
// rename.  On any failure PATH is untouched, the partial copy removed, and
// the result is false with a message naming the file and the reason in ERR.
#pragma once

#include <string>

bool APPCHK(const std::string& PATH, std::string& ERR);

bool APPREC(const std::string& PATH, const std::string& HEADER, const std::string& LINE,
            std::string& ERR);
