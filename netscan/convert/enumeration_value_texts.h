// The value names of the schema enumerations that the conversion reads or writes, exactly as the
// schemas spell them (misspellings included). One list per enumeration type, in the schema's value
// order; the same text in two types is two separate entries. Transcribed mechanically; do not edit
// a name by hand to "fix" it: the device compares these byte for byte.
#pragma once

#include <string_view>

namespace zr::netscan::value_texts::zrauth {

// zrauth:RESULT_CODE_BASE_TYPE
inline constexpr std::string_view kResultCode[] = {"SUCCESS",
                                                   "OUT_OF_LOGIN_SESSION_ERROR",
                                                   "INTERNAL_ERROR",
                                                   "INVALID_PASSWORD_OR_USERID_ERROR",
                                                   "INVALID_USERID_ERROR",
                                                   "INVALID_PASSWORD_ERROR",
                                                   "INVALID_AUTHENTICATION_TYPE_ERROR",
                                                   "INVALID_TOKEN_ERROR",
                                                   "DOMAIN_NAME_ERROR",
                                                   "KERBEROS_SKEW_ERROR",
                                                   "NOT_SUPPORTED_ERROR",
                                                   "ACCOUNT_LOCKOUT_ERROR",
                                                   "DEEP_SLEEP_NOW_ERROR",
                                                   "PASSWORD_POLICY_ERROR",
                                                   "PASSWORD_EXPIRED_ERROR"};
// zrauth:AUTHENTICATION_BASE_TYPE
inline constexpr std::string_view kAuthentication[] = {"LOCAL_AUTHENTICATION", "NETWORK_AUTHENTICATION"};
// zrauth:AUTHENTICATION_STATUS_BASE_TYPE
inline constexpr std::string_view kAuthenticationStatus[] = {"LOCAL_AUTHENTICATION", "NETWORK_AUTHENTICATION",
                                                             "OFF"};
}  // namespace zr::netscan::value_texts::zrauth

namespace zr::netscan::value_texts::zrdevinf {

// zrdevinf:RESULT_CODE_BASE_TYPE
inline constexpr std::string_view kResultCode[] = {"SUCCESS", "INTERNAL_ERROR"};
// zrdevinf:MEMORY_DEVICE_BASE_TYPE
inline constexpr std::string_view kMemoryDevice[] = {"RAM", "RAM_DISK", "HDD", "CF", "USB", "SD", "SSD"};
}  // namespace zr::netscan::value_texts::zrdevinf

namespace zr::netscan::value_texts::zrscn {

// zrscn:RESULT_CODE_BASE_TYPE
inline constexpr std::string_view kResultCode[] = {"SUCCESS",
                                                   "ALL_GET_COMPLETE",
                                                   "MODIFIED_SCAN_CONFIG",
                                                   "INVALID_SCAN_CONFIG_ERROR",
                                                   "JOB_CANCELED_ERROR",
                                                   "IMAGE_CREATING_NOW",
                                                   "JAM_OCCURRED_ERROR",
                                                   "SYSTEM_BUSY_ERROR",
                                                   "NOW_POWERSAVING_MODE_ERROR",
                                                   "INVALID_HOST_INFORMATION_ERROR",
                                                   "INVALID_OPERATION_ID_ERROR",
                                                   "INVALID_ACCOUNT_CODE_ERROR",
                                                   "INTERNAL_ERROR",
                                                   "PAGE_SIZE_NOT_DETECTED_ERROR",
                                                   "ALLOWED_SCAN_EXCEEDED_ERROR",
                                                   "JOB_SUSPENDED_ERROR",
                                                   "CONTINUE_SCAN",
                                                   "DEEP_SLEEP_NOW_ERROR",
                                                   "NOT_SUPPORTED_ERROR",
                                                   "PREPARING_NOW",
                                                   "SET_NEXT_ORIGINAL",
                                                   "CHECK_DATA_SIZE",
                                                   "OVERLAPED_DOCUMENT_ERROR"};
// zrscn:ON_OFF_BASE_TYPE
inline constexpr std::string_view kOnOff[] = {"OFF", "ON"};
// zrscn:DUPLEX_MODE_BASE_TYPE
inline constexpr std::string_view kDuplexMode[] = {"SIMPLEX", "DUPLEX", "BOOK", "BOOKLET"};
// zrscn:ZOOM_BASE_TYPE
inline constexpr std::string_view kZoom[] = {"AUTO", "_100"};
// zrscn:FILE_NAME_ADDITIONAL_INFORMATION_BASE_TYPE
inline constexpr std::string_view kFileNameAdditionalInformation[] = {
    "NONE", "JOB_NUMBER", "DATE_TIME", "JOB_NUMBER_AND_DATE_TIME", "DATE_TIME_AND_JOB_NUMBER"};
// zrscn:ORIGINAL_IMAGE_BASE_TYPE
inline constexpr std::string_view kOriginalImage[] = {
    "TEXT",       "TEXT_AND_PHOTO", "PHOTO",          "FOR_OCR", "MAP",
    "LIGHT_TEXT", "PRINT_PHOTO",    "PRINT_DOCUMENT", "CUSTOM"};
// zrscn:ORIGINAL_SIZE_BASE_TYPE
inline constexpr std::string_view kOriginalSize[] = {"AUTO",
                                                     "A3",
                                                     "A4",
                                                     "A4_R",
                                                     "A5",
                                                     "A5_R",
                                                     "A6",
                                                     "B4",
                                                     "B5",
                                                     "B5_R",
                                                     "B6",
                                                     "B6_R",
                                                     "LEDGER",
                                                     "LETTER",
                                                     "LETTER_R",
                                                     "LEGAL",
                                                     "STATEMENT",
                                                     "STATEMENT_R",
                                                     "_11_X_15",
                                                     "_8_5_X_13_5",
                                                     "OFICIO_II",
                                                     "FOLIO",
                                                     "_8K",
                                                     "_16K",
                                                     "_16K_R",
                                                     "HAGAKI",
                                                     "OUFUKU_HAGAKI",
                                                     "CUSTOM",
                                                     "ENVELOPE_MONARCH",
                                                     "ENVELOPE_10",
                                                     "ENVELOPE_9",
                                                     "ENVELOPE_6",
                                                     "ENVELOPE_DL",
                                                     "ENVELOPE_C5",
                                                     "EXECUTIVE",
                                                     "B5_ISO",
                                                     "YOUKEI_2",
                                                     "YOUKEI_4",
                                                     "_216_X_340",
                                                     "CUSTOM_1",
                                                     "CUSTOM_2",
                                                     "CUSTOM_3",
                                                     "CUSTOM_4"};
// zrscn:ORIGINAL_SIZE_MIXED_BASE_TYPE
inline constexpr std::string_view kOriginalSizeMixed[] = {"OFF",
                                                          "SAME_WIDTH",
                                                          "DIFFERENT_WIDTH",
                                                          "COPY_TO_SAME_SIZE_SAME_WIDTH_LONG_EDGE",
                                                          "COPY_TO_SAME_SIZE_SAME_WIDTH_SHORT_EDGE",
                                                          "COPY_TO_SAME_SIZE_DIFFERENT_WIDTH_LONG_EDGE",
                                                          "COPY_TO_SAME_SIZE_DIFFERENT_WIDTH_SHORT_EDGE"};
// zrscn:SENDING_SIZE_BASE_TYPE
inline constexpr std::string_view kSendingSize[] = {"SAME_AS_ORIGINAL",
                                                    "A3",
                                                    "A4",
                                                    "A5",
                                                    "A6",
                                                    "B4",
                                                    "B5",
                                                    "B6",
                                                    "LEDGER",
                                                    "LETTER",
                                                    "LEGAL",
                                                    "STATEMENT",
                                                    "_11_X_15",
                                                    "_8_5_X_13_5",
                                                    "OFICIO_II",
                                                    "FOLIO",
                                                    "_8K",
                                                    "_16K",
                                                    "HAGAKI",
                                                    "OUFUKU_HAGAKI",
                                                    "ENVELOPE_MONARCH",
                                                    "ENVELOPE_10",
                                                    "ENVELOPE_9",
                                                    "ENVELOPE_6",
                                                    "ENVELOPE_DL",
                                                    "ENVELOPE_C5",
                                                    "EXECUTIVE",
                                                    "B5_ISO",
                                                    "YOUKEI_2",
                                                    "YOUKEI_4",
                                                    "_216_X_340"};
// zrscn:ORIGINAL_ORIENTATION_BASE_TYPE
inline constexpr std::string_view kOriginalOrientation[] = {"TOP_EDGE_TOP", "TOP_EDGE_LEFT", "AUTO"};
// zrscn:IMAGE_FILE_FORMAT_BASE_TYPE
inline constexpr std::string_view kImageFileFormat[] = {
    "PDF", "TIFF", "JPEG", "HIGH_COMPRESSION_PDF", "XPS", "RAW", "OPEN_XPS", "DOCX", "XLSX", "PPTX"};
// zrscn:SCAN_RESOLUTION_BASE_TYPE
inline constexpr std::string_view kScanResolution[] = {
    "RESOLUTION_200X100", "RESOLUTION_200X200", "RESOLUTION_200X400", "RESOLUTION_300X300",
    "RESOLUTION_400X400", "RESOLUTION_600X600", "RESOLUTION_150X150", "RESOLUTION_90X90"};
// zrscn:COLOR_SELECTION_BASE_TYPE
inline constexpr std::string_view kColorSelection[] = {
    "FULL_COLOR", "GRAYSCALE", "BLACK_AND_WHITE", "AUTO", "AUTO_BLACK_AND_WHITE", "AUTO_GRAYSCALE"};
// zrscn:BORDER_ERASE_BASE_TYPE
inline constexpr std::string_view kBorderErase[] = {"OFF", "SHEET", "BOOK", "INDIVIDUAL",
                                                    "SHEET_1_OVER_100_MM"};
// zrscn:ENCRYPT_PDF_LEVEL_BASE_TYPE
inline constexpr std::string_view kEncryptPdfLevel[] = {"_40BIT", "_128BIT"};
// zrscn:ENCRYPT_PDF_PRINTING_ALLOWED_BASE_TYPE
inline constexpr std::string_view kEncryptPdfPrintingAllowed[] = {"NOT_ALLOWED",
                                                                  "LOW_RESOLUTION_ONLY_ALLOWED", "ALLOWED"};
// zrscn:ENCRYPT_PDF_CHANGES_ALLOWED_BASE_TYPE
inline constexpr std::string_view kEncryptPdfChangesAllowed[] = {
    "NOT_ALLOWED", "INSERTING_DELETING_ROTATING_PAGES_ALLOWED", "COMMENTING_ALLOWED",
    "ANY_EXCEPT_EXTRACTING_PAGES_ALLOWED", "PAGE_LAYOUT_EXCEPT_EXTRACTING_PAGES_ALLOWED"};
// zrscn:EXPOSURE_LEVEL_BASE_TYPE
inline constexpr std::string_view kExposureLevel[] = {
    "AUTO",         "NEGATIVE_7", "NEGATIVE_6_5", "NEGATIVE_6", "NEGATIVE_5_5", "NEGATIVE_5",
    "NEGATIVE_4_5", "NEGATIVE_4", "NEGATIVE_3_5", "NEGATIVE_3", "NEGATIVE_2_5", "NEGATIVE_2",
    "NEGATIVE_1_5", "NEGATIVE_1", "NEGATIVE_0_5", "NEUTRAL_0",  "POSITIVE_0_5", "POSITIVE_1",
    "POSITIVE_1_5", "POSITIVE_2", "POSITIVE_2_5", "POSITIVE_3", "POSITIVE_3_5", "POSITIVE_4",
    "POSITIVE_4_5", "POSITIVE_5", "POSITIVE_5_5", "POSITIVE_6", "POSITIVE_6_5", "POSITIVE_7"};
// zrscn:BACKGROUND_EXPOSURE_ADJUST_BASE_TYPE
inline constexpr std::string_view kBackgroundExposureAdjust[] = {
    "OFF", "POSITIVE_1", "POSITIVE_2", "POSITIVE_3", "POSITIVE_4", "POSITIVE_5", "AUTO"};
// zrscn:SHARPNESS_BASE_TYPE
inline constexpr std::string_view kSharpness[] = {"NEGATIVE_3", "NEGATIVE_2", "NEGATIVE_1", "NEUTRAL_0",
                                                  "POSITIVE_1", "POSITIVE_2", "POSITIVE_3"};
// zrscn:FILE_SEPARATION_BASE_TYPE
inline constexpr std::string_view kFileSeparation[] = {"OFF", "EACH_PAGE", "ON"};
// zrscn:HOST_INFORMATION_BASE_TYPE
inline constexpr std::string_view kHostInformation[] = {"ACCOUNT_CODE", "SCAN_SERVER_CODE"};
// zrscn:BINDING_BASE_TYPE
inline constexpr std::string_view kBinding[] = {"LEFT", "RIGHT", "TOP", "LEFT_RIGHT"};
// zrscn:PDF_BASE_TYPE
inline constexpr std::string_view kPdf[] = {"NORMAL", "A_1A", "A_1B", "A_2A", "A_2B", "A_2U"};
// zrscn:OPERATION_BASE_TYPE
inline constexpr std::string_view kOperation[] = {"CONTINUE", "TERMINATE"};
// zrscn:ORIGINAL_PLACEMENT_BASE_TYPE
inline constexpr std::string_view kOriginalPlacement[] = {"AUTO", "PLATEN", "ADF"};
// zrscn:STAMP_FONT_STYLE_BASE_TYPE
inline constexpr std::string_view kStampFontStyle[] = {"NONE", "BOLD", "ITALIC"};
// zrscn:STAMP_FONT_BASE_TYPE
inline constexpr std::string_view kStampFont[] = {"LETTER_GOTHIC", "COURIER", "MINCHO", "GOTHIC"};
// zrscn:STAMP_FONT_COLOR_BASE_TYPE
inline constexpr std::string_view kStampFontColor[] = {"BLACK", "CYAN",  "MAGENTA", "YELLOW",
                                                       "RED",   "GREEN", "BLUE",    "WHITE"};
// zrscn:STAMP_BACKGROUND_BASE_TYPE
inline constexpr std::string_view kStampBackground[] = {"NONE", "WHITE", "TRANSPARENT"};
// zrscn:STAMP_POSITION_BASE_TYPE
inline constexpr std::string_view kStampPosition[] = {"TOP_LEFT",    "TOP_CENTER",    "TOP_RIGHT",
                                                      "CENTER_LEFT", "CENTER_CENTER", "CENTER_RIGHT",
                                                      "BOTTOM_LEFT", "BOTTOM_CENTER", "BOTTOM_RIGHT"};
// zrscn:STAMP_ADDITIONAL_INFORMATION_BASE_TYPE
inline constexpr std::string_view kStampAdditionalInformation[] = {
    "NONE", "USER_ID", "SERIAL", "DEVICE_CODE", "LITERAL1", "LITERAL2", "DATE"};
// zrscn:STAMP_DATE_FORMAT_BASE_TYPE
inline constexpr std::string_view kStampDateFormat[] = {"MONTH_DAY_YEAR", "DAY_MONTH_YEAR", "YEAR_MONTH_DAY"};
// zrscn:HIGH_COMPRESS_PDF_QUALITY_BASE_TYPE
inline constexpr std::string_view kHighCompressPdfQuality[] = {"LOW_QUALITY", "MIDDLE_QUALITY",
                                                               "HIGH_QUALITY"};
// zrscn:SHARPNESS_MODE_BASE_TYPE
inline constexpr std::string_view kSharpnessMode[] = {"WHOLE", "EMPHASIS", "DESCREEN"};
// zrscn:STAMP_ADDITIONAL_MODE_BASE_TYPE
inline constexpr std::string_view kStampAdditionalMode[] = {"EACH_PAPER", "EACH_PAGE"};
// zrscn:STAMP_ORNAMENTAL_STRING_BASE_TYPE
inline constexpr std::string_view kStampOrnamentalString[] = {"NONE", "CIRCLE", "RECTANGLE", "UNDERLINE"};
// zrscn:DISPLAY_LANGUAGE_BASE_TYPE
inline constexpr std::string_view kDisplayLanguage[] = {"ENGLISH",
                                                        "RUSSIAN",
                                                        "DUTCH",
                                                        "FRENCH",
                                                        "SPAINISH",
                                                        "HUNGARIAN",
                                                        "ITALIAN",
                                                        "DANISH",
                                                        "SWEDISH",
                                                        "NORWEGIAN",
                                                        "GERMAN",
                                                        "PORTUGUESE_BRAZILIAN",
                                                        "JAPANESE",
                                                        "ROMANIA",
                                                        "THAI",
                                                        "GREEK",
                                                        "POLISH",
                                                        "TURKISH",
                                                        "HINDI",
                                                        "PORTUGUESE",
                                                        "FINNISH",
                                                        "LITHUANIAN",
                                                        "CZECH",
                                                        "KOREAN",
                                                        "SIMPLIFIED_CHINESE",
                                                        "TRADITIONAL_CHINESE",
                                                        "ARABIC",
                                                        "HEBREW",
                                                        "CATALONIA"};
// zrscn:SILENT_MODE_BASE_TYPE
inline constexpr std::string_view kSilentMode[] = {"NORMAL", "SILENT"};
// zrscn:ADDRESS_SELECT_MODE_BASE_TYPE
inline constexpr std::string_view kAddressSelectMode[] = {"OFF", "DIRECT_INPUT", "ADDRESS_BOOK",
                                                          "EXTERNAL_ADDRESS_BOOK", "LOGIN_USER"};
// zrscn:PRIORITY_OVERRIDE_SETTING_BASE_TYPE
inline constexpr std::string_view kPriorityOverrideSetting[] = {"NORMAL", "HIGH", "INTERRUPTION"};
// zrscn:COPY_ZOOM_BASE_TYPE
inline constexpr std::string_view kCopyZoom[] = {"AUTO", "_100", "XY_ZOOM"};
// zrscn:PAPER_DIRECTION_BASE_TYPE
inline constexpr std::string_view kPaperDirection[] = {"R", "E"};
// zrscn:ADJUST_LEVEL_BASE_TYPE
inline constexpr std::string_view kAdjustLevel[] = {
    "AUTO",         "NEGATIVE_7", "NEGATIVE_6_5", "NEGATIVE_6", "NEGATIVE_5_5", "NEGATIVE_5",
    "NEGATIVE_4_5", "NEGATIVE_4", "NEGATIVE_3_5", "NEGATIVE_3", "NEGATIVE_2_5", "NEGATIVE_2",
    "NEGATIVE_1_5", "NEGATIVE_1", "NEGATIVE_0_5", "NEUTRAL_0",  "POSITIVE_0_5", "POSITIVE_1",
    "POSITIVE_1_5", "POSITIVE_2", "POSITIVE_2_5", "POSITIVE_3", "POSITIVE_3_5", "POSITIVE_4",
    "POSITIVE_4_5", "POSITIVE_5", "POSITIVE_5_5", "POSITIVE_6", "POSITIVE_6_5", "POSITIVE_7"};
// zrscn:FEEDER_BASE_TYPE
inline constexpr std::string_view kFeeder[] = {"MP_TRAY",         "CASSETTE_1",  "CASSETTE_2", "CASSETTE_3",
                                               "CASSETTE_4",      "CASSETTE_5",  "CASSETTE_6", "CASSETTE_7",
                                               "ENVELOPE_FEEDER", "BULK_FEEDER", "AUTO"};
// zrscn:MP_TRAY_SIZE_INPUT_MODE_BASE_TYPE
inline constexpr std::string_view kMpTraySizeInputMode[] = {"AUTO", "SELECT", "INPUT"};
// zrscn:PAPER_SIZE_BASE_TYPE
inline constexpr std::string_view kPaperSize[] = {"AUTO",
                                                  "ENVELOPE_MONARCH",
                                                  "ENVELOPE_10",
                                                  "ENVELOPE_DL",
                                                  "ENVELOPE_C5",
                                                  "EXECUTIVE",
                                                  "LETTER",
                                                  "LETTER_R",
                                                  "LEGAL",
                                                  "A4",
                                                  "A4_R",
                                                  "B5",
                                                  "B5_R",
                                                  "A3",
                                                  "B4",
                                                  "LEDGER",
                                                  "A5",
                                                  "A5_R",
                                                  "A6",
                                                  "B6",
                                                  "ENVELOPE_9",
                                                  "ENVELOPE_6",
                                                  "B5_ISO",
                                                  "CUSTOM",
                                                  "ENVELOPE_C4",
                                                  "HAGAKI",
                                                  "OUFUKU_HAGAKI",
                                                  "OFICIO_II",
                                                  "A3_WIDE",
                                                  "LEDGER_WIDE",
                                                  "_12_X_18",
                                                  "_8K",
                                                  "_16K",
                                                  "_16K_R",
                                                  "_8_5_X_13_5",
                                                  "_11X_15",
                                                  "STATEMENT",
                                                  "STATEMENT_R",
                                                  "FOLIO",
                                                  "YOUKEI_2",
                                                  "YOUKEI_4",
                                                  "CUSTOM_1",
                                                  "CUSTOM_2",
                                                  "CUSTOM_3",
                                                  "CUSTOM_4",
                                                  "_216_X_340",
                                                  "SRA3"};
// zrscn:MEDIA_BASE_TYPE
inline constexpr std::string_view kMedia[] = {
    "ALL",       "NONE",    "PLAIN",     "TRANSPARENCY", "PREPRINTED",   "LABELS",     "BOND",
    "RECYCLE",   "VELLUM",  "ROUGH",     "LETTERHEAD",   "COLOR",        "PREPUNCHED", "ENVELOPE",
    "CARDSTOCK", "COATED",  "_2ND_SIDE", "THICK",        "HIGH_QUALITY", "CUSTOM1",    "CUSTOM2",
    "CUSTOM3",   "CUSTOM4", "CUSTOM5",   "CUSTOM6",      "CUSTOM7",      "CUSTOM8",    "INDEX_TAB_DIVIDERS"};
// zrscn:OUTPUT_BIN_BASE_TYPE
inline constexpr std::string_view kOutputBin[] = {"TOP_TRAY",
                                                  "LEFT_TRAY",
                                                  "UPPER_LEFT",
                                                  "JOB_SEPARATOR",
                                                  "JOB_SEPARATOR_RIGHT",
                                                  "FINISHER_TRAY",
                                                  "FINISHER_TRAY_A",
                                                  "FINISHER_TRAY_B",
                                                  "FINISHER_TRAY_C",
                                                  "MAILBOX_TRAY_1",
                                                  "MAILBOX_TRAY_2",
                                                  "MAILBOX_TRAY_3",
                                                  "MAILBOX_TRAY_4",
                                                  "MAILBOX_TRAY_5",
                                                  "MAILBOX_TRAY_6",
                                                  "MAILBOX_TRAY_7",
                                                  "INNER_FINISHER",
                                                  "LOWER_LEFT_TRAY",
                                                  "FINISHER_TRAY_UPPER_LEFT",
                                                  "FINISHER_TRAY_LEFT",
                                                  "REAR_TRAY"};
// zrscn:OUTPUT_FACE_BASE_TYPE
inline constexpr std::string_view kOutputFace[] = {"FACE_UP", "FACE_DOWN"};
// zrscn:COMBINE_MODE_BASE_TYPE
inline constexpr std::string_view kCombineMode[] = {"NONE", "_2_IN_1", "_4_IN_1"};
// zrscn:COMBINE_LAYOUT_BASE_TYPE
inline constexpr std::string_view kCombineLayout[] = {"_2_IN_1_LEFT_RIGHT",        "_2_IN_1_RIGHT_LEFT",
                                                      "_4_IN_1_LEFT_RIGHT_BOTTOM", "_4_IN_1_TOP_BOTTOM_RIGHT",
                                                      "_4_IN_1_RIGHT_LEFT_BOTTOM", "_4_IN_1_TOP_BOTTOM_LEFT",
                                                      "_4_IN_1_BOTTOM_TOP_LEFT"};
// zrscn:COMBINE_BORDER_LINE_BASE_TYPE
inline constexpr std::string_view kCombineBorderLine[] = {"NONE", "SOLID", "DOTTED", "BORDERS"};
// zrscn:BOOKLET_COVER_BASE_TYPE
inline constexpr std::string_view kBookletCover[] = {"NONE", "FRONT", "FRONT_AND_BACK"};
// zrscn:STAPLE_POSITION_BASE_TYPE
inline constexpr std::string_view kStaplePosition[] = {
    "OFF",   "FRONT", "BACK",    "TWO",        "UPPER_LEFT",  "UPPER_RIGHT", "LEFT",
    "UPPER", "RIGHT", "BOOKLET", "LOWER_LEFT", "LOWER_RIGHT", "BOTTOM"};
// zrscn:FOLD_BASE_TYPE
inline constexpr std::string_view kFold[] = {"NONE", "TWO_FOLD", "THREE_FOLD_C", "THREE_FOLD_Z",
                                             "THREE_FOLD"};
// zrscn:FORM_OVERLAY_MODE_BASE_TYPE
inline constexpr std::string_view kFormOverlayMode[] = {"NONE", "CALL", "LOAD"};
// zrscn:PAGE_NUMBER_STYLE_BASE_TYPE
inline constexpr std::string_view kPageNumberStyle[] = {"NONE", "MODE_1", "MODE_P1", "MODE_1_N"};
// zrscn:LAST_PAGE_MANUAL_MODE_BASE_TYPE
inline constexpr std::string_view kLastPageManualMode[] = {"LAST_PAGE", "MANUAL"};
// zrscn:AUTO_MANUAL_BASE_TYPE
inline constexpr std::string_view kAutoManual[] = {"AUTO", "MANUAL"};
// zrscn:PAGE_NUMBER_POSITION_BASE_TYPE
inline constexpr std::string_view kPageNumberPosition[] = {"TOP_LEFT",    "TOP_CENTER",    "TOP_RIGHT",
                                                           "BOTTOM_LEFT", "BOTTOM_CENTER", "BOTTOM_RIGHT"};
// zrscn:COLOR_MODE_BASE_TYPE
inline constexpr std::string_view kColorMode[] = {"BLACK_AND_WHITE",
                                                  "GRAYSCALE",
                                                  "FULL_COLOR",
                                                  "ONE_WAY_COLOR",
                                                  "TWO_WAY_COLOR",
                                                  "AUTO_COLOR",
                                                  "AUTO_COLOR_GRAYSCALE",
                                                  "AUTO_COLOR_BLACK_AND_WHITE",
                                                  "MIXED"};
// zrscn:SINGLE_COLOR_MODE_BASE_TYPE
inline constexpr std::string_view kSingleColorMode[] = {"OFF",    "BLACK", "CYAN", "MAGENTA",
                                                        "YELLOW", "BLUE",  "RED",  "GREEN"};
// zrscn:MEMO_PAGE_LAYOUT_POSITION_2IN1_BASE_TYPE
inline constexpr std::string_view kMemoPageLayoutPosition2in1[] = {"LEFT_TOP", "RIGHT_BOTTOM"};
// zrscn:MEMO_PAGE_LAYOUT_POSITION_4IN1_BASE_TYPE
inline constexpr std::string_view kMemoPageLayoutPosition4in1[] = {
    "TOP_AND_LEFT_RIGHT", "TOP_AND_RIGHT_LEFT", "LEFT_AND_TOP_BOTTOM", "RIGHT_AND_BOTTOM_TOP"};
// zrscn:IMAGE_REPEAT_MODE_BASE_TYPE
inline constexpr std::string_view kImageRepeatMode[] = {"NONE", "ZOOM", "DOUBLE_COPY"};
// zrscn:POSTER_MODE_BASE_TYPE
inline constexpr std::string_view kPosterMode[] = {"NONE", "SIZE", "ZOOM", "COUNT"};
// zrscn:POSTER_FINISHING_SIZE_BASE_TYPE
inline constexpr std::string_view kPosterFinishingSize[] = {"A0", "A1", "A2", "A3"};
// zrscn:OHP_SLIP_SHEET_BASE_TYPE
inline constexpr std::string_view kOhpSlipSheet[] = {"NONE", "COPY", "BLANK"};
// zrscn:HUE_ADJUSTMENT_MODE_BASE_TYPE
inline constexpr std::string_view kHueAdjustmentMode[] = {
    "NONE",         "WHOLE",        "YG_BM",        "GC_MR",        "CB_RY",       "INDIVIDUAL_C",
    "INDIVIDUAL_M", "INDIVIDUAL_Y", "INDIVIDUAL_R", "INDIVIDUAL_G", "INDIVIDUAL_B"};
// zrscn:ONE_TOUGH_QUALITY_ADJUSTMENT_BASE_TYPE
inline constexpr std::string_view kOneToughQualityAdjustment[] = {
    "OFF", "BRIGHT", "SMOOTH", "CHIC", "PITCH", "LIGHT", "HEAVY", "PORTRAIT", "BLUE_SKY", "GREEN_FOREST"};
// zrscn:ONE_TOUGH_QUALITY_DETAIL_BASE_TYPE
inline constexpr std::string_view kOneToughQualityDetail[] = {"LEVEL1", "LEVEL2", "LEVEL3"};
// zrscn:PUNCH_MODE_BASE_TYPE
inline constexpr std::string_view kPunchMode[] = {"OFF", "TWO", "THREE", "FOUR", "MAIN", "SUB"};
// zrscn:PUNCH_POSITION_BASE_TYPE
inline constexpr std::string_view kPunchPosition[] = {"NONE", "LEFT", "TOP", "RIGHT", "BOTTOM"};
// zrscn:IFAX_SENDING_SIZE_BASE_TYPE
inline constexpr std::string_view kIfaxSendingSize[] = {"A4_LETTER",
                                                        "B4",
                                                        "A3_LEDGER",
                                                        "A4_LETTER_OR_B4",
                                                        "A4_LETTER_OR_A3_LEDGER",
                                                        "A4_LETTER_OR_B4_OR_A3_LEDGER",
                                                        "B4_OR_A3_LEDGER"};
// zrscn:IFAX_MODE_BASE_TYPE
inline constexpr std::string_view kIfaxMode[] = {"FULL", "SIMPLE"};
// zrscn:IFAX_IMAGE_FILE_FORMAT_BASE_TYPE
inline constexpr std::string_view kIfaxImageFileFormat[] = {"MH", "MR", "MMR", "JBIG"};
// zrscn:SENDING_REPORT_BASE_TYPE
inline constexpr std::string_view kSendingReport[] = {"ON", "OFF", "ERROR_ONLY"};
// zrscn:COVER_PRINT_BASE_TYPE
inline constexpr std::string_view kCoverPrint[] = {"NONE", "FRONT_ONLY", "BACK_ONLY", "DUPLEX"};
// zrscn:FORM_OVERLAY_METHOD_BASE_TYPE
inline constexpr std::string_view kFormOverlayMethod[] = {"ORIGINAL_BACKGROUND", "FORM_BACKGROUND",
                                                          "LUMINOSITY_COMPOSITION"};
// zrscn:THREE_FOLD_FACE_BASE_TYPE
inline constexpr std::string_view kThreeFoldFace[] = {"INSIDE", "OUTSIDE"};
// zrscn:THREE_FOLD_MODE_BASE_TYPE
inline constexpr std::string_view kThreeFoldMode[] = {"RIGHT_TO_LEFT_AND_BOTTOM_TO_TOP",
                                                      "LEFT_TO_RIGHT_AND_TOP_TO_BOTTOM"};
// zrscn:SENDING_MODE_BASE_TYPE
inline constexpr std::string_view kSendingMode[] = {"IFAX", "DIRECT_SMTP"};
// zrscn:BLANK_PAGE_DETECTIVE_LEVEL_BASE_TYPE
inline constexpr std::string_view kBlankPageDetectiveLevel[] = {"HIGH", "MIDDLE", "LOW"};
// zrscn:DOCUMENT_PROCESSOR_COPY_MODE_BASE_TYPE
inline constexpr std::string_view kDocumentProcessorCopyMode[] = {"QUALITY_PRIORITY", "SPEED_PRIORITY"};
// zrscn:OFFSET_BASE_TYPE
inline constexpr std::string_view kOffset[] = {"OFF", "ROTATE", "FINISHER"};
// zrscn:BACK_BORDER_ERASE_BASE_TYPE
inline constexpr std::string_view kBackBorderErase[] = {"SAME_SURFACE", "BACK_NOT_ERASE"};
// zrscn:BOX_BASE_TYPE
inline constexpr std::string_view kBox[] = {
    "NONE",          "USER_BOX",      "FAX_BOX",         "FAX_POLLING_BOX", "JOB_RETENTION_BOX",
    "USB_BOX",       "RE_COPY_BOX",   "OVERLAY_BOX",     "FAX_RX_BOX",      "FAX_TX_BOX",
    "TEMPORARY_BOX", "CF_BACKUP_BOX", "FAX_RESERVE_BOX", "COPY_MEMORY_BOX", "FILE_BOX"};
// zrscn:ORIGINAL_IMAGE_DETAIL_BASE_TYPE
inline constexpr std::string_view kOriginalImageDetail[] = {
    "NONE", "COPY_PRINTOUT", "CATALOG_MAGAZINE", "PHOTO_PAPER", "TEXT_PENCIL", "CUSTOM1", "CUSTOM2"};
// zrscn:CONTINUOUS_SCAN_MODE_BASE_TYPE
inline constexpr std::string_view kContinuousScanMode[] = {"OFF", "ON", "APPLICATION"};
// zrscn:FAX_DIRECT_TRANSMISSION_MODE_BASE_TYPE
inline constexpr std::string_view kFaxDirectTransmissionMode[] = {"MEMORY", "DIRECT", "MANUAL"};
// zrscn:DEVICE_SCREEN_BASE_TYPE
inline constexpr std::string_view kDeviceScreen[] = {"STATUS", "SEND", "FIERY"};
// zrscn:CONTRAST_BASE_TYPE
inline constexpr std::string_view kContrast[] = {"NEGATIVE_4", "NEGATIVE_3", "NEGATIVE_2",
                                                 "NEGATIVE_1", "NEUTRAL_0",  "POSITIVE_1",
                                                 "POSITIVE_2", "POSITIVE_3", "POSITIVE_4"};
// zrscn:TABLE_COPY_MODE_BASE_TYPE
inline constexpr std::string_view kTableCopyMode[] = {"QUALITY_PRIORITY", "SPEED_PRIORITY"};
// zrscn:OOXML_IMAGE_MODE_BASE_TYPE
inline constexpr std::string_view kOoxmlImageMode[] = {"IMAGE_PRIORITY", "IMAGE_AND_CHARACTER",
                                                       "CHARACTER_PRIORITY"};
// zrscn:DOCUMENT_PROCESSOR_STATUS_BASE_TYPE
inline constexpr std::string_view kDocumentProcessorStatus[] = {"LOADED", "EMPTY", "NONE", "JAM_OCCURRED",
                                                                "FAULT_ISOLATION_DOCUMENT_PROCESSOR"};
// zrscn:PLATEN_STATUS_BASE_TYPE
inline constexpr std::string_view kPlatenStatus[] = {"PLACED", "NO_ORIGINAL"};
}  // namespace zr::netscan::value_texts::zrscn
