// Control and template ids of the wizard frames.
#pragma once

#include <cstdint>

namespace zr::wizard {

inline constexpr uint32_t kFrameTemplate = 108;        // the installer generation's frame
inline constexpr uint32_t kEarlyFrameTemplate = 104;   // the self-extractor's frame
inline constexpr uint32_t kIdBack = 12323;
inline constexpr uint32_t kIdNext = 12324;
inline constexpr uint32_t kIdFinish = 12325;
inline constexpr uint32_t kIdCancel = 2;
inline constexpr uint32_t kIdPlaceholder = 1023;
inline constexpr uint32_t kIdHeaderBand = 1024;
inline constexpr uint32_t kFrameIcon = 113;
inline constexpr uint32_t kEarlyFrameIcon = 103;
inline constexpr uint32_t kFrameCommand1075 = 1075;
inline constexpr uint32_t kFrameCommand1079 = 1079;

inline constexpr int kHeaderBitmapWidth = 77;  // narrower header bitmaps are moved right by the difference
inline constexpr uint32_t kFrameBackground = 0xF3F3F3;
inline constexpr uint32_t kPageWhite = 0xFFFFFF;

inline constexpr uint32_t kUserFirst = 0x400, kUserLast = 0x7FFE;
inline constexpr uint32_t kAppFirst = 0x8000, kAppLast = 0xBFFE;

}  // namespace zr::wizard
