// The files the test service ZaZarEdu keeps on its own machine root.
//   C:\ZaZarEdu\requests.txt   one line per control code handled: the code, a tab, the request
//                              line it read ("deployer32" for 129, "SetPrn" for 128), and for 129
//                              run through the engine a tab and the engine's reply
//   C:\ZaZarEdu\answer128.txt  when present, the "SetErr" answer to 128 (else "OK 1")
//   C:\ZaZarEdu\answer129.txt  when present, the answer to 129 instead of running the staged
//                              engine; "crash" ends the service without an answer, "none" leaves
//                              "SetErr" unwritten
#pragma once

namespace zr::testing {

inline constexpr char16_t kZaZarEduRequests[] = u"C:\\ZaZarEdu\\requests.txt";
inline constexpr char16_t kZaZarEduAnswer128[] = u"C:\\ZaZarEdu\\answer128.txt";
inline constexpr char16_t kZaZarEduAnswer129[] = u"C:\\ZaZarEdu\\answer129.txt";

}  // namespace zr::testing
