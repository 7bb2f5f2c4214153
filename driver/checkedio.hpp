// Output whose every failure is seen, and standard descriptors that are
// always open.
//
// A full disk, a closed pipe end, /dev/full or a file-size limit make a
// write, a flush or a close fail; stdio only records that in the stream's
// error indicator, so a program that does not look loses its output and
// still reports success.  These helpers look after every operation and turn
// the first failure into a WriteError whose message names the stream and the
// system's reason: "cannot write RESULT.DAT: No space left on device".
//
// Contract:
//  - An OutputFile pairs an open stdio stream with the name that messages
//    give it ("RESULT.DAT", "standard output").  The helpers never write to
//    standard error and never retry.
//  - write_text(out, text) hands all of `text` to the stream;
//    flush_output(out) passes what is buffered to the system; close_output
//    flushes and closes (the stream is closed even when that fails, and
//    `out.fp` is null afterwards).  Each throws WriteError when the stream
//    reports an error, also one left behind by an earlier unchecked write to
//    the same stream (the error indicator is sticky), so that a diagnostic
//    written with plain stdio cannot fail unnoticed either.
//  - With `whole_lines` set, the caller writes whole lines and flushes after
//    each group of them.  A failure then first cuts a regular file back to
//    where the last successful flush left it, so that a file stopped by a
//    full disk or a size limit ends with a whole line, not half a row.
//    Streams that are not regular files (pipes, terminals, devices) are
//    never cut.
//  - errno is the only other state touched.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OutputFile {
  std::FILE* fp = nullptr;
  std::string name;
  bool whole_lines = false;
  long long flushed = 0;  // bytes known to have reached the file (whole_lines only)
};

void write_text(OutputFile& out, const std::string& text);
void flush_output(OutputFile& out);
void close_output(OutputFile& out);

// Opens `path` for writing, replacing its contents, with whole-line
// truncation on failure; throws WriteError "cannot open NAME for writing:
// REASON".
OutputFile open_output(const std::string& path, const std::string& name);

// The process's standard output as an OutputFile named "standard output".
OutputFile& standard_output();

// Makes sure that descriptors 0, 1 and 2 are open before any file is opened,
// so that a file opened later can never take the place of a closed standard
// stream and be read as the console or written with the report.  A closed
// one is reopened on /dev/null with the opposite access (0 for writing only,
// 1 and 2 for reading only), so that using it fails with EBADF and is
// reported instead of silently reading nothing or discarding the output.
// Returns false when /dev/null cannot be opened (then nothing is safe to
// open; the caller should stop).
bool open_standard_descriptors();
