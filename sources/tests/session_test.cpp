// Sessions: slots, reading and writing settings under presets, the model checks, restores.
#include "platform/machine/windows_path.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "sources/tests/profilestore_fixture.h"
#include "testing/rows/table_rows.h"

namespace zr::sources::testing {
namespace {

constexpr char16_t kModelA[] = u"Scanner Model A100";  // first group: no extras, ImgSize range 4
constexpr char16_t kModelB[] = u"Scanner Model B200";  // second group: every extra

// The numbers are the ids passed to Get and Set, so they must match the store's own. Ids these
// tests don't use are left out; the table ends at 21, and 22 is refused.
enum Id {
  kSource = 0,
  kSavePath = 1,
  kFileFormat = 2,
  kOutputName = 3,
  kImgSize = 5,
  kImgPos = 6,
  kClrMode = 8,
  kRez = 9,
  kImgType = 10,
  kTxtOrient = 14,
  kAutoBright = 15,
  kAutoRotate = 18,
  kAccount = 20,
  kId = 21
};

class Sessions : public StoreTest {
 protected:
  // Unlike Add in the base fixture, this leaves the session open and returns its slot. The record
  // refers to the texts in r, so r has to live until AddSource returns.
  int32_t AddAndOpen(const std::u16string& name, const std::u16string& model = kModelB) {
    Registration r;
    r.name = name;
    r.model = model;
    SourceRegistration record = r.Record();
    return Store().AddSource(&record, 0);
  }
  // The size is in bytes, and an integer setting takes exactly one int32_t here.
  int32_t SetInt(int32_t slot, int32_t id, int32_t value) { return Store().Set(slot, id, &value, 4); }
  std::u16string SourceIni(int n) const { return ToWindowsPath(SourceFile(n)); }
};

// The added source holds slot 1 and nine more sessions on the same name fill 2 to 10, so the next
// one finds no slot. Closing 4 leaves a single gap, which the next Init has to take.
TEST_F(Sessions, TenSlotsThenNoneAndAClosedSlotIsReused) {
  ASSERT_EQ(AddAndOpen(u"S"), 1);
  for (int32_t expected = 2; expected <= 10; ++expected)
    EXPECT_EQ(Store().Init(1, u"S"), expected);
  EXPECT_EQ(Store().Init(1, u"S"), ZRVQ_E_NOSLOT);
  EXPECT_EQ(Store().Terminate(4), 0);
  EXPECT_EQ(Store().Init(1, u"S"), 4);
}

// Valid slots are 1 to 10 and valid ids 0 to 21, so the rows try both sides of the slot range and
// 22 and -1 try the ids.
TEST_F(Sessions, SlotsAndIdsOutsideTheirTablesAreRefused) {
  int32_t value = 0;
  for (int32_t slot : zr::testing::Rows({0, -1, 11, 1000})) {
    EXPECT_EQ(Store().Get(slot, kRez, &value, 4), ZRVQ_E_NOTOPEN) << slot;
    EXPECT_EQ(Store().Set(slot, kSavePath, u"x", 4), ZRVQ_E_NOTOPEN) << slot;
    EXPECT_EQ(Store().MakeDefaultSource(slot), ZRVQ_E_NOTOPEN) << slot;
    EXPECT_EQ(Store().RestoreDefaults(slot), ZRVQ_E_NOTOPEN) << slot;
    EXPECT_EQ(Store().ShowSettings(slot, 0, 1), ZRVQ_E_NOTOPEN) << slot;
  }
  int32_t slot = AddAndOpen(u"S");
  EXPECT_EQ(Store().Get(slot, 22, &value, 4), ZRVQ_E_BADARG);
  EXPECT_EQ(Store().Get(slot, -1, &value, 4), ZRVQ_E_BADARG);
  EXPECT_EQ(Store().Get(slot, kRez, nullptr, 4), ZRVQ_E_BADARG);
  EXPECT_EQ(Store().Get(slot, kRez, &value, 2), ZRVQ_E_SMALLBUF) << "no 4-byte write into 2 bytes";
  char16_t one[1] = {u'x'};
  // The size counts bytes, so one byte can't hold even a single char16_t.
  EXPECT_EQ(Store().Get(slot, kOutputName, one, 1), ZRVQ_E_SMALLBUF);
  // An unknown mode gives 0 rather than an error code; slots start at 1, so 0 can't be mistaken
  // for a session.
  EXPECT_EQ(Store().Init(7, u"S"), 0) << "an unknown mode";
  EXPECT_EQ(Store().Init(0, std::u16string(50, u'm').c_str()), ZRVQ_E_BADARG);
}

// Mode 0 opens by model and mode 1 by source name. Both sessions are closed first, so the new one
// gets slot 1 again. The choice is written to the utility's file under the model's name, which is
// why its folder must exist.
TEST_F(Sessions, OpeningByModelPicksTheFirstSourceAndRemembersIt) {
  CreateVelloqFolder();
  ASSERT_EQ(AddAndOpen(u"First"), 1);
  ASSERT_EQ(AddAndOpen(u"Second"), 2);
  Store().Terminate(1);
  Store().Terminate(2);
  int32_t slot = Store().Init(0, kModelB);
  ASSERT_EQ(slot, 1);
  EXPECT_EQ(ReadProfileString(ToWindowsPath(Velloq()), kModelB, u"Source"), u"First");
  EXPECT_EQ(GetText(slot, kSource), u"First");
  EXPECT_EQ(Store().Init(0, kModelA), ZRVQ_E_NOSOURCE);
}

// One session stays open through all the rows, so the preset has to be looked up on each read and
// not kept from Init. Only presets 1 and 3 change the image type; the resolution, name and path
// stay the same.
TEST_F(Sessions, DefaultsFollowThePreset) {
  CreateVelloqFolder();
  int32_t slot = AddAndOpen(u"S");
  struct Case {
    int32_t preset, img_type;
  } cases[] = {{-1, 3}, {0, 3}, {1, 1}, {2, 3}, {3, 2}, {4, 3}, {30, 3}};
  for (const Case& c : zr::testing::Rows(cases)) {
    ASSERT_EQ(Store().EnablePreset(c.preset), 0);
    EXPECT_EQ(GetInt(slot, kImgType), c.img_type) << "preset " << c.preset;
    EXPECT_EQ(GetInt(slot, kRez), 300);
    EXPECT_EQ(GetText(slot, kOutputName), u"Scan");
    EXPECT_EQ(GetText(slot, kSavePath), KnownFolderPath(KnownFolder::kDocuments));
  }
}

TEST_F(Sessions, TheActivePresetReadsMissingAsNoneAndEmptyAsTheDefaultPreset) {
  CreateVelloqFolder();
  int32_t slot = AddAndOpen(u"S");
  // Written while no preset is active. The value survives both rewrites of the utility's file
  // below, because it is kept in the source's own file.
  ASSERT_EQ(SetInt(slot, kRez, 600), 0);
  WriteText(Velloq(), "[Globals]\r\nPreset=\r\n");
  EXPECT_EQ(GetInt(slot, kRez), 300) << "preset 0 reads [Default]";
  // Preset 0 can be read but not changed: both a write and a restore are refused, which is what
  // keeps the 600 for the last check.
  EXPECT_EQ(SetInt(slot, kRez, 150), ZRVQ_E_PRESET);
  EXPECT_EQ(Store().RestoreDefaults(slot), ZRVQ_E_PRESET);
  WriteText(Velloq(), "[Globals]\r\n");
  EXPECT_EQ(GetInt(slot, kRez), 600) << "no key: no preset, [Velloq]";
}

TEST_F(Sessions, PresetsKeepTheirOwnSectionsAndCredentialsStayInAuthentication) {
  CreateVelloqFolder();
  int32_t slot = AddAndOpen(u"S");
  ASSERT_EQ(Store().EnablePreset(7), 0);
  ASSERT_EQ(SetInt(slot, kRez, 1200), 0);
  ASSERT_EQ(SetInt(slot, kAccount, 9), 0);
  // The size includes the terminator: nine characters and the null make 10 units of 2 bytes, so
  // 20.
  ASSERT_EQ(Store().Set(slot, kId, u"Kennung-ß", 20), 0);
  EXPECT_EQ(ReadProfileString(SourceIni(1), u"Preset7", u"Rez"), u"1200");
  EXPECT_EQ(ReadProfileString(SourceIni(1), u"Authentication", u"Account"), u"9");
  EXPECT_EQ(ReadProfileString(SourceIni(1), u"Authentication", u"ID"), u"Kennung-ß");
  ASSERT_EQ(Store().DisablePreset(), 0);
  // The 1200 belongs to [Preset7] alone, so without a preset the resolution falls back to the
  // default.
  EXPECT_EQ(GetInt(slot, kRez), 300);
  EXPECT_EQ(GetInt(slot, kAccount), 9) << "the account is not kept per preset";
  ASSERT_EQ(Store().EnablePreset(7), 0);
  // The restore acts on the active preset, so 7 has to be enabled again first; otherwise it would
  // clear the settings kept without a preset.
  EXPECT_EQ(Store().RestoreDefaults(slot), 0);
  EXPECT_EQ(GetInt(slot, kRez), 300);
}

TEST_F(Sessions, RestoringWithoutAPresetClearsTheUtilitySections) {
  CreateVelloqFolder();
  int32_t slot = AddAndOpen(u"S");
  ASSERT_EQ(SetInt(slot, kRez, 600), 0);
  ASSERT_EQ(Store().Set(slot, kSource, u"S", 4), 0);
  ASSERT_EQ(Store().EnablePreset(-1), 0);
  ASSERT_EQ(Store().RestoreDefaults(slot), 0);
  // The [Globals] section with its Preset key goes too. A missing key reads as no preset, so the
  // state after the restore is still the one that was chosen.
  EXPECT_EQ(ReadProfileSectionNames(ToWindowsPath(Velloq())).size(), 0u);
  EXPECT_EQ(GetInt(slot, kRez), 300);
}

// Only the reading changes: the stored format stays 1 while the colour mode is 1, and it shows
// again once the mode is 3. Code that wrote the 0 back would lose the user's choice.
TEST_F(Sessions, JpegInColourModeOneReadsAsBmp) {
  int32_t slot = AddAndOpen(u"S");
  ASSERT_EQ(SetInt(slot, kFileFormat, 1), 0);
  ASSERT_EQ(SetInt(slot, kClrMode, 1), 0);
  EXPECT_EQ(GetInt(slot, kFileFormat), 0);
  ASSERT_EQ(SetInt(slot, kClrMode, 3), 0);
  EXPECT_EQ(GetInt(slot, kFileFormat), 1);
}

// Each row is tried on three open sessions, since the limits come from the session's model. The
// first group takes image size 25 but not 0, 26 or 30, and position 3 but not 4 or 5. An unknown
// model refuses even the resolution that both known groups accept.
TEST_F(Sessions, TheModelDecidesWhatMayBeWritten) {
  int32_t a = AddAndOpen(u"A", kModelA);
  int32_t b = AddAndOpen(u"B", kModelB);
  int32_t unknown = AddAndOpen(u"U", u"Some Other Model");
  struct Case {
    int32_t id, value, model_a, model_b;
  } cases[] = {
      {kImgSize, 0, ZRVQ_E_BADARG, 0},
      {kImgSize, 26, ZRVQ_E_BADARG, 0},
      {kImgSize, 30, ZRVQ_E_BADARG, 0},
      {kImgSize, 25, 0, 0},
      {kImgPos, 4, ZRVQ_E_BADARG, 0},
      {kImgPos, 5, ZRVQ_E_BADARG, 0},
      {kImgPos, 3, 0, 0},
      {kTxtOrient, 1, ZRVQ_E_BADARG, 0},
      {kAutoBright, 0, ZRVQ_E_BADARG, 0},
      {kAutoRotate, 1, ZRVQ_E_BADARG, 0},
      {kRez, 600, 0, 0},
  };
  for (const Case& c : zr::testing::Rows(cases)) {
    EXPECT_EQ(SetInt(a, c.id, c.value), c.model_a) << "first group, id " << c.id << " value " << c.value;
    EXPECT_EQ(SetInt(b, c.id, c.value), c.model_b) << "second group, id " << c.id << " value " << c.value;
    EXPECT_EQ(SetInt(unknown, c.id, c.value), ZRVQ_E_BADARG) << "unknown model, id " << c.id;
  }
}

TEST_F(Sessions, WritesCheckSizeAndTheSourceName) {
  CreateVelloqFolder();
  int32_t slot = AddAndOpen(u"B1", kModelB);
  ASSERT_EQ(AddAndOpen(u"A1", kModelA), 2);
  int16_t small = 1;
  EXPECT_EQ(Store().Set(slot, kRez, &small, 2), ZRVQ_E_SMALLBUF);
  // The name is checked against the sources registered for the session's own model, so A1 is
  // refused although it exists. B2 shares the model and is accepted, and the session then reports
  // it as its source.
  EXPECT_EQ(Store().Set(slot, kSource, u"A1", 6), ZRVQ_E_NAME) << "registered for another model";
  ASSERT_EQ(AddAndOpen(u"B2", kModelB), 3);
  EXPECT_EQ(Store().Set(slot, kSource, u"B2", 6), 0);
  EXPECT_EQ(GetText(slot, kSource), u"B2");
  EXPECT_EQ(Store().Set(slot, kRez, nullptr, 4), ZRVQ_E_BADARG);
}

// The valid range is -1 to 30, where -1 means no preset. The first call uses a valid number, so
// its failure can only come from the missing folder. DisablePreset stores -1 rather than removing
// the key.
TEST_F(Sessions, PresetRangeAndTheUtilityFolder) {
  EXPECT_EQ(Store().EnablePreset(-1), ZRVQ_E_FILE) << "the utility's folder is missing and never created";
  EXPECT_FALSE(std::filesystem::exists(Velloq().parent_path()));
  CreateVelloqFolder();
  EXPECT_EQ(Store().EnablePreset(31), ZRVQ_E_BADARG);
  EXPECT_EQ(Store().EnablePreset(-2), ZRVQ_E_BADARG);
  EXPECT_EQ(Store().EnablePreset(-1), 0);
  EXPECT_EQ(Store().EnablePreset(30), 0);
  EXPECT_EQ(Store().DisablePreset(), 0);
  EXPECT_EQ(ReadProfileString(ToWindowsPath(Velloq()), u"Globals", u"Preset"), u"-1");
}

// No setting is written between the reads, so the default is worked out from the registry each
// time: 0 gives size 1, while 1 or a missing value gives 4.
TEST_F(Sessions, ImageSizeDefaultsToLetterWhenTheUserMeasuresInInches) {
  int32_t slot = AddAndOpen(u"S");
  EXPECT_EQ(GetInt(slot, kImgSize), 4) << "no measurement value";
  RegKey key;
  ASSERT_EQ(RegKey(RegRoot::kCurrentUser)
                .Create(u"Software\\Oramek Sulve\\RezovuDidozod", kKeyAllAccess | kKeyWow64_64Key, &key),
            0u);
  uint32_t zero = 0;
  ASSERT_EQ(key.SetValue(u"MeasurementUnit", kRegDword, &zero, 4), 0u);
  EXPECT_EQ(GetInt(slot, kImgSize), 1);
  uint32_t one = 1;
  ASSERT_EQ(key.SetValue(u"MeasurementUnit", kRegDword, &one, 4), 0u);
  EXPECT_EQ(GetInt(slot, kImgSize), 4);
}

TEST_F(Sessions, MakeDefaultFallsBackToTheModelsFirstSource) {
  int32_t slot = AddAndOpen(u"Gone");
  ASSERT_EQ(AddAndOpen(u"Kept"), 2);
  // The list loses the session's source behind its back.
  WriteProfileString(ToWindowsPath(RegList()), u"Scanner1", u"Name", u"Renamed");
  // Entry 1 no longer matches the session's name but still has its model, so it is itself the
  // first source of that model, and DefaultUse becomes 1 rather than 2.
  EXPECT_EQ(Store().MakeDefaultSource(slot), 0);
  EXPECT_EQ(ReadProfileString(ToWindowsPath(RegList()), u"Setting", u"DefaultUse"), u"1");
}

}  // namespace
}  // namespace zr::sources::testing
