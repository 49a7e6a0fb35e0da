#pragma once
// Text files that hold results: made new once (an existing one kept as a
// numbered backup), then only appended to, every write checked and synced.
// An append of several files is all or nothing, so a failed evaluation
// never leaves part of its lines, and trying again never writes a partial
// record followed by a whole one.
#include <string>
#include <vector>

namespace measure {

struct TextFile {
  std::string Path;
  std::string Bytes;  // the whole content, line ends included
};

// Creates every file new with its bytes, in order: an existing file is
// first kept as path.~N~ (N one above the highest such backup beside it, as
// GNU tools number backups), a folder in its place is refused. The files
// are synced and closed, then `folder` (the names in it). Any failure
// raises errors::IoError naming the file.
void CreateTextFiles(const std::vector<TextFile>& files, const std::string& folder);

// One file's share of an append.
struct TextAppend {
  std::string Path;
  std::string Bytes;  // appended as they are
  // A missing file is an error: results files are never made again behind
  // the user's back. A file that may be made here gets HeaderWhenNew first.
  bool CreateWhenMissing = false;
  std::string HeaderWhenNew;
};

// Appends each file's bytes, all or nothing. Every file is opened first (it
// must be a regular file; a pipe or a folder in its place is refused without
// waiting), and only then written, synced and closed. When any of that
// fails, every file is cut back to the size it had (a file made here is
// removed) and errors::IoError names the file and the reason. When it
// returns, every byte is on the disk.
void AppendTextFiles(const std::vector<TextAppend>& files);

}  // namespace measure
