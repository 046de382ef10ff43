// enrolltool <model> [<address>]: registers a scanner source for the current user.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tools/enroll/enroll_tool.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
      args.push_back(zr::Utf8ToUtf16(argv[i]));
    std::string out;
    int code = zr::enroll::RunEnrollTool(args, out);
    std::fputs(out.c_str(), stdout);
    return code;
  } catch (...) {
    return -1;
  }
}
