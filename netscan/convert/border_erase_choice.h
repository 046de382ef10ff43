// The selector values of the border-erase size choice, one per alternative.
#pragma once

#include "netscan/schema/schema_names.h"

namespace zr::netscan::border_erase_choice {

inline constexpr int kSheet = SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet;
inline constexpr int kBook = SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_book;
inline constexpr int kIndividual =
    SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_individual;
inline constexpr int kSheet1Over100Mm =
    SOAP_UNION__zrscn__union_BORDER_USCOREERASE_USCORESIZE_USCOREENTRY_sheet_USCORE1_USCOREover_USCORE100_USCOREmm;

}  // namespace zr::netscan::border_erase_choice
