// What the runtime's XML character reader (soap_get) returns besides plain characters: markers for
// the markup it met, and characters given as references (&#13;, &lt;) with the top bit set, so that
// a referenced '<' is told from a tag. The runtime keeps these values to itself.
#pragma once

#include "stdsoap2.h"

namespace zr::schema {

inline constexpr soap_wchar kXmlTagStart = -2;     // '<' of a start tag, not taken
inline constexpr soap_wchar kXmlEndTagStart = -3;  // '</', not taken
inline constexpr soap_wchar kXmlBareGreater = -4;  // '>' written as itself
inline constexpr soap_wchar kXmlBareQuote = -5;    // '"' written as itself
inline constexpr soap_wchar kXmlBareApostrophe = -6;

// A value below every marker is a referenced character: its code without the top bit.
inline bool IsXmlReference(soap_wchar c) {
  return c < kXmlBareApostrophe;
}
inline soap_wchar XmlReferencedCharacter(soap_wchar c) {
  return c & 0x7fffffff;
}

}  // namespace zr::schema
