// The records the recorder program leaves: one line per start in "C:\Recorder\runs.txt" on the
// machine root, fields separated by tabs: the program's file name, its current folder (Windows
// form), its start time (milliseconds of the Unix clock), then each argument. '%', tab and line
// feed inside a field are written as %25, %09 and %0A. Beside it, "C:\Recorder\lines.txt" holds each
// run's exact command line.
#pragma once

#include <string>
#include <vector>

namespace zr::testing {

inline constexpr char16_t kRecorderRuns[] = u"C:\\Recorder\\runs.txt";
// Each run's exact command line (as GetCommandLineW gives it), one line per run.
inline constexpr char16_t kRecorderLines[] = u"C:\\Recorder\\lines.txt";

struct RecordedRun {
  std::string program;
  std::string folder;
  long long start_ms = 0;
  std::vector<std::string> arguments;
};

inline std::string RecorderEscape(const std::string& field) {
  std::string out;
  for (char c : field) {
    if (c == '%') out += "%25";
    else if (c == '\t') out += "%09";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

inline std::string RecorderUnescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const std::string code = field.substr(i, 3);
    if (code == "%25" || code == "%09" || code == "%0A") {
      out += code == "%25" ? '%' : code == "%09" ? '\t' : '\n';
      i += 2;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Parses the contents of the runs file.
inline std::vector<RecordedRun> ParseRecordedRuns(const std::string& text) {
  std::vector<RecordedRun> runs;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> fields;
    size_t from = start;
    while (true) {
      const size_t tab = text.find('\t', from);
      if (tab == std::string::npos || tab > end) {
        fields.push_back(RecorderUnescape(text.substr(from, end - from)));
        break;
      }
      fields.push_back(RecorderUnescape(text.substr(from, tab - from)));
      from = tab + 1;
    }
    if (fields.size() >= 3) {
      RecordedRun run{fields[0], fields[1], std::stoll(fields[2]), {}};
      run.arguments.assign(fields.begin() + 3, fields.end());
      runs.push_back(std::move(run));
    }
    start = end + 1;
  }
  return runs;
}

}  // namespace zr::testing
