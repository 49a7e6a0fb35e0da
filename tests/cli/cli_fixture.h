#pragma once
// Running the venusfit executable as a user does, and photographs with a
// camera's time of exposure.
#include <cstdint>
#include <string>
#include <vector>

struct RunResult {
  int Status = -1;  // exit status; -1 when it did not exit normally
  std::string Out;
  std::string Err;
};

// Runs `program` with `args` in the folder `cwd` (no shell), standard input
// empty, and collects its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = ".");

// The same with standard output going to the file `outputPath` (a device
// such as /dev/full, say); Out stays empty.
RunResult RunProgramWritingTo(const std::string& program, const std::vector<std::string>& args,
                              const std::string& outputPath);

// The same with standard output and standard error on one pseudo-terminal,
// as in a terminal window: Out holds every byte the terminal received.
RunResult RunOnTerminal(const std::string& program, const std::vector<std::string>& args);

// The JPEG `jpeg` with an EXIF block right after its start marker holding
// DateTimeOriginal `dateTime` ("2012:06:06 10:00:00") and, unless empty,
// OffsetTimeOriginal `offset` ("+02:00").
std::vector<std::uint8_t> WithExifTime(const std::vector<std::uint8_t>& jpeg, const std::string& dateTime,
                                       const std::string& offset);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);

// The lines of `text`, each without its LF.
std::vector<std::string> Lines(const std::string& text);
