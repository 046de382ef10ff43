// The pass phrase from which the key that protects a package's payload digest is derived. One
// build value shared by the stub and the packer (a settings file would break the one-file
// package). It keeps the digest from being read as plain data; the digest guards the payload
// against corruption, not against someone who rebuilds the package.
#pragma once

namespace zr::sfx {

#ifndef ZR_SFX_PASS_PHRASE
#error "ZR_SFX_PASS_PHRASE comes from the build"
#endif
inline constexpr char kPassPhrase[] = ZR_SFX_PASS_PHRASE;

}  // namespace zr::sfx
