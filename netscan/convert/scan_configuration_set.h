// The request container of a device operation: one instance of every schema entry a start, open
// or store request can carry, plus one storage slot for every text and optional number the
// entries point to. A request built by the builders points into the container, so the container
// must outlive the request's serialisation; it is meant to live on the calling operation's stack
// for exactly one device call. Entries never own what they point to; the container owns all of it.
#pragma once

#include <string>

#include "netscan/schema/schema_names.h"

namespace zr::netscan {

// A stamp font entry with the slots its optional members point to (the `style` texts live in the
// entry's own sequence).
struct StampFontSlots {
  zrscn__STAMP__FONT__SETTING__ENTRY entry;
  std::string size;
  std::string type;
  std::string color;
  std::string background;
  std::string duplex_position_alignment;
  int density = 0;
  int position_adjustment_left_right = 0;
  int position_adjustment_top_bottom = 0;
  int position_adjustment_left_right_1_over_100_mm = 0;
  int position_adjustment_top_bottom_1_over_100_mm = 0;
};

struct BatesStampSlots {
  zrscn__BATES__STAMP__ENTRY entry;

  zrscn__STAMP__SETTING__ENTRY stamp_setting;
  std::string mode;
  std::string stamp_characters;
  std::string stamp_position;
  StampFontSlots font;
  std::string stamp_additional_mode;
  std::string ornamental_string;
  int rotation_angle = 0;

  zrscn__STAMP__ADDITIONAL__INFORMATION__SETTING__ENTRY additional_information;
  std::string additional_information_mode;
  zrscn__STAMP__ADDITIONAL__INFORMATION__KIND__ENTRY kind;
  std::string kinds[6];
  zrscn__STAMP__ADDITIONAL__INFORMATION__CHARACTERS__ENTRY characters;
  std::string characters1;
  std::string characters2;
  std::string date_format;
  int start_page_number = 0;
  std::string additional_information_position;
  StampFontSlots additional_information_font;
  int start_page_number_of_digits = 0;
};

struct JobFinishNoticeSlots {
  zrscn__JOB__FINISH__NOTICE__ENTRY entry;
  std::string mode;
  std::string address_select_mode;
  int address_id = 0;
  std::string email_address;
  std::string suspend_notice_mode;
};

class ScanConfigurationSet {
 public:
  ScanConfigurationSet() = default;
  // Wipes the slots that can hold secrets (the PDF passwords) before they are released.
  ~ScanConfigurationSet();
  ScanConfigurationSet(const ScanConfigurationSet&) = delete;
  ScanConfigurationSet& operator=(const ScanConfigurationSet&) = delete;

  // The three configuration blocks.
  zrscn__SCAN__IMAGE__CONFIGURATION__ENTRY scan_image;
  zrscn__ORIGINAL__CONFIGURATION__ENTRY original;
  zrscn__OUTPUT__IMAGE__CONFIGURATION__ENTRY output_image;

  // Scan image block.
  std::string color_selection;
  std::string exposure_level;
  std::string background_exposure_adjust;
  std::string sharpness;
  std::string scan_resolution;
  std::string continuous_scan_mode;
  std::string duplex_mode;
  std::string binding;
  std::string multi_page_form;
  std::string original_size_mixed;
  std::string prevent_bleed_through;
  std::string sharpness_emphasis;
  std::string sharpness_mode;
  std::string silent_mode;
  std::string blank_page_skip;
  std::string blank_page_detective_level;
  std::string banner_sending;
  std::string contrast;
  std::string outside_erase;
  std::string auto_cropping;

  // Border erase: the entry holds its required `type`; the size choice points to one of the
  // alternatives below.
  zrscn__BORDER__ERASE__ENTRY border_erase;
  std::string back_border_erase;
  zrscn__BORDER__ERASE__SIZE__ENTRY erase_size;
  zrscn__BORDER__ERASE__BOOK__ENTRY book;
  zrscn__BORDER__ERASE__INDIVIDUAL__ENTRY individual;
  int sheet_1_over_100_mm = 0;
  int book_border_1_over_100_mm = 0;
  int book_gutter_1_over_100_mm = 0;
  int individual_top_1_over_100_mm = 0;
  int individual_bottom_1_over_100_mm = 0;
  int individual_left_1_over_100_mm = 0;
  int individual_right_1_over_100_mm = 0;

  zrscn__OCR__ENTRY ocr;
  std::string searchable_pdf;
  std::string ocr_language;
  std::string auto_adjust_rotation;
  std::string ooxml_image_mode;

  // Original block.
  std::string original_image;
  std::string original_size;
  std::string original_orientation;
  std::string original_placement;
  zrscn__CUSTOM__SIZE__ENTRY custom_size;
  int custom_length_1_over_10_mm = 0;
  int custom_width_1_over_10_mm = 0;

  // Output image block.
  std::string image_file_format;
  std::string sending_size;
  int image_compress_level = 0;
  std::string zoom;
  std::string centering;
  zrscn__ENCRYPT__PDF__CONFIGURATION__ENTRY encrypt_pdf;
  std::string encryption_level;
  std::string document_open_password;
  std::string document_restriction_password;
  std::string printing_allowed;
  std::string changes_allowed;
  std::string copying_allowed;
  zrscn__FILE__NAME__ENTRY file_name;
  std::string file_separation;
  int file_separation_per_page = 0;
  std::string pdf_type;
  std::string high_compression_pdf_quality;
  BatesStampSlots bates_stamp;

  // Open-session request.
  zrscn__HOST__INFORMATION__ENTRY host_information;
  std::string device_screen;

  // Job-finish notice of the box, send and copy requests.
  JobFinishNoticeSlots job_finish_notice;
};

// The scan-to-box operation's container: the scan configuration plus the store-job block.
class StoreJobSettingSet {
 public:
  StoreJobSettingSet() = default;
  ~StoreJobSettingSet();
  StoreJobSettingSet(const StoreJobSettingSet&) = delete;
  StoreJobSettingSet& operator=(const StoreJobSettingSet&) = delete;

  ScanConfigurationSet scan;
  zrscn__STORE__JOB__SETTING__ENTRY store_job_setting;
  std::string fax_sub_address;
  std::string fax_sub_address_password;
  std::string box_path;
};

// Overwrites a text's bytes before its storage is released, so a password does not linger in
// freed memory.
void WipeText(std::string& text);

}  // namespace zr::netscan
