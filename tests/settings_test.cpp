// The settings store on real files, the registry export reader and the translation files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/clsConfigurationPrs.h"
#include "config/clsRegistry2Xml.h"
#include "config/credentials.h"
#include "frame/file_faults.h"
#include "qk/host.h"
#include "registry/clsRegistry.h"
#include "test_support.h"
#include "translate/clsTranslate.h"

using namespace qk;
using namespace qk::testing;

namespace {

struct StoreFixture : ::testing::Test {
  TempDir dir;
  ScopedEnv home{"QK_HOME", dir.path()};
  ScopedEnv cfg{"XDG_CONFIG_HOME", dir.file("cfg")};
  std::shared_ptr<LoggerSpy> spy = reset_globals();
  FakeHost host;
};

int count_files(const std::string& folder) {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
  return n;
}

}  // namespace

// The headless default box: the error reporter's box stays quiet while Debug/Silent is "Y" (its
// default, as for the reporter itself); the plain boxes of the readers always print. And a logger
// the reporter would never call is refused when handed over.
TEST_F(StoreFixture, TheDefaultBoxHonoursSilentAndALoggerNeedsAPath) {
  qk::host::set_message_box(nullptr);
  qk::host::create_settings_store(false);
  struct Row {
    const char* silent;  // nullptr: no setting
    int style;
    bool printed;
  } rows[] = {{nullptr, qk::host::kErrorBox, false},
              {"Y", qk::host::kErrorBox, false},
              {"N", qk::host::kErrorBox, true},
              {"y", qk::host::kErrorBox, true},
              {"Y", qk::host::kCritical, true}};
  for (const auto& r : rows) {
    if (r.silent) qk::host::save_setting("Debug", "Silent", r.silent);
    ::testing::internal::CaptureStderr();
    int answer = qk::host::message_box("Attenzione!", "Error", r.style);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.empty(), !r.printed) << (r.silent ? r.silent : "(none)") << " " << r.style;
    EXPECT_NE(answer, qk::host::kAnswerCancel);
  }
  spy->path = "";
  EXPECT_EQ(error_of([&] { qk::host::set_logger(spy); }), qk::automation::kInvalidProcedureCall);
  spy->path = "log";
  qk::host::set_logger(spy);
}

TEST_F(StoreFixture, GetSettingUsesTheNameOnly) {
  clsRegistry2Xml store;
  EXPECT_EQ(store.file_name(), dir.file("registry.xml"));
  EXPECT_EQ(store.GetSetting("Varlen System", "Appl", "Path", "dflt"), "dflt");  // no file
  store.CreateDoc();
  store.SaveSetting("Varlen System", "A", "Key", "first");
  store.SaveSetting("Varlen System", "B", "Key", "second");
  store.SaveSetting("Varlen System", "A", "Empty", "");
  store.SaveSetting("Varlen System", "A", "Key", "first again");  // in place
  std::string xml = dir.read("registry.xml");
  std::size_t keys = 0;
  for (std::size_t at = xml.find("<key "); at != std::string::npos; at = xml.find("<key ", at + 1))
    ++keys;
  EXPECT_EQ(keys, 3u) << xml;  // two "Key" elements (one per section) and "Empty"
  EXPECT_EQ(store.GetSetting("Other", "B", "Key", "d"), "first again");
  EXPECT_EQ(store.GetSetting("Varlen System", "A", "Empty", "d"), "d");
  EXPECT_NE(xml.find("path=\"Software\\VB and VBA Program Settings\\Varlen System\\B\""),
            std::string::npos);
  EXPECT_TRUE(spy->calls.empty());
}

TEST_F(StoreFixture, TextIsEightBitInsideAndUtf8OnDisk) {
  clsRegistry2Xml store;
  store.CreateDoc();
  store.SaveSetting("Varlen System", "Appl", "Shop", "Caff\xE8");
  EXPECT_NE(dir.read("registry.xml").find("Caff\xC3\xA8"), std::string::npos);
  EXPECT_EQ(store.GetSetting("Varlen System", "Appl", "Shop", ""), "Caff\xE8");
}

TEST_F(StoreFixture, SaveWithoutKeysIsReportedAndLogged) {
  clsRegistry2Xml store;
  dir.write("registry.xml", "<root/>");
  store.SaveSetting("Varlen System", "Appl", "X", "1");
  ASSERT_EQ(spy->calls.size(), 1u);
  EXPECT_EQ(spy->calls[0].number, 91);
  EXPECT_EQ(spy->calls[0].project, "QK");
  EXPECT_EQ(spy->calls[0].module, "clsRegistry2Xml");
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].second.rfind("clsRegistry2Xml@SaveSetting ", 0), 0u);
  EXPECT_EQ(dir.read("registry.xml"), "<root/>");
}

TEST_F(StoreFixture, MalformedStoreGivesDefaults) {
  dir.write("registry.xml", "<root><keys><key name='Path' value='x'");
  clsRegistry2Xml store;
  EXPECT_EQ(store.GetSetting("Varlen System", "Appl", "Path", "dflt"), "dflt");
}

// Whichever step of a save the system refuses, the previous file stays whole, the error names the
// step and the file, and no temporary file is left behind.
TEST_F(StoreFixture, AFailedSaveAtAnyStepLeavesTheFileWhole) {
  using file_faults::Step;
  struct Case {
    Step step;
    const char* says;
  } cases[] = {
      {Step::Create, "cannot create a temporary file beside"},
      {Step::Write, "cannot write"},
      {Step::Flush, "cannot flush"},
      {Step::Rename, "cannot replace"},
  };
  clsRegistry2Xml store;
  store.CreateDoc();
  store.SaveSetting("Varlen System", "Appl", "K", "v1");
  std::string before = dir.read("registry.xml");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    spy->calls.clear();
    file_faults::fail_next(c.step, ENOSPC);
    store.SaveSetting("Varlen System", "Appl", "K", "v2");
    EXPECT_EQ(dir.read("registry.xml"), before);
    ASSERT_EQ(spy->calls.size(), 1u);
    EXPECT_NE(spy->calls[0].description.find(c.says), std::string::npos)
        << spy->calls[0].description;
    EXPECT_NE(spy->calls[0].description.find("No space left on device"), std::string::npos);
    EXPECT_EQ(count_files(dir.path()), 1);
  }
  // The seam fires once: the next save goes through.
  store.SaveSetting("Varlen System", "Appl", "K", "v3");
  EXPECT_EQ(store.GetSetting("Varlen System", "Appl", "K", ""), "v3");
}

// Parameters.xml goes through the same writer.
TEST_F(StoreFixture, AFailedParametersSaveLeavesTheFileWhole) {
  dir.write("Parameters.xml", "<PARAMETERS><BARCODE/></PARAMETERS>");
  std::string before = dir.read("Parameters.xml");
  file_faults::fail_next(file_faults::Step::Rename, EACCES);
  clsConfigurationPrs().SaveBarcodeCommSettings(2, "9600,n,8,1");
  EXPECT_EQ(dir.read("Parameters.xml"), before);
  EXPECT_EQ(spy->calls.size(), 1u);
  clsConfigurationPrs().SaveBarcodeCommSettings(2, "9600,n,8,1");
  EXPECT_NE(dir.read("Parameters.xml").find("COMMPORT=\"2\""), std::string::npos);
}

TEST_F(StoreFixture, SavesLeaveNoTemporaryFiles) {
  clsRegistry2Xml store;
  store.CreateDoc();
  for (int i = 0; i < 5; ++i) store.SaveSetting("Varlen System", "Appl", "K", std::to_string(i));
  EXPECT_EQ(count_files(dir.path()), 1);
}

// A store holding a password is its owner's only, for as long as it holds one; what names a
// saved value (the import's diagnostics) shows it masked.
TEST_F(StoreFixture, APasswordKeepsTheStoreToItsOwner) {
  struct Case {
    const char* value;
    unsigned mode;
    const char* shown;  // in the diagnostics file
  } cases[] = {
      {"postgresql://qk:s3cret@db.shop/chain", 0600, "postgresql://qk:***@db.shop/chain"},
      {"postgresql://qk@db.shop/chain", 0644, "postgresql://qk@db.shop/chain"},
      {"host=db user=qk PassWord=s3cret dbname=chain", 0600,
       "host=db user=qk PassWord=*** dbname=chain"},
      {"postgresql://db/chain?password=s3cret&sslmode=require", 0600,
       "postgresql://db/chain?password=***&sslmode=require"},
      {"Archivi.sqlite", 0644, "Archivi.sqlite"},
      {"nopassword=here", 0644, "nopassword=here"},
  };
  clsRegistry2Xml store;
  store.CreateDoc();
  store.SaveSetting("Varlen System", "Appl", "Shop", "Bread");
  for (const auto& c : cases) {
    store.SaveSetting("Varlen System", "Appl", "Archive", c.value);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("registry.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.value;
    EXPECT_EQ(config::without_password(c.value), c.shown);
  }
}

TEST(StoreLocation, UseThisPathAndDepFolder) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("APP/DEP"));
  std::filesystem::create_directories(dir.file("cfg/varlen-system"));
  {
    ScopedEnv home("QK_HOME", dir.file("APP/DEP"));
    ScopedEnv cfg("XDG_CONFIG_HOME", dir.file("cfg"));
    EXPECT_EQ(clsRegistry2Xml().file_name(), dir.file("APP/registry.xml"));
    dir.write("cfg/varlen-system/settings.ini", "[Debug]\nUseThisPath=/srv/qk\n");
    EXPECT_EQ(clsRegistry2Xml().file_name(), "/srv/qk/registry.xml");
  }
}

namespace {

class FakeRegistry : public RegistryHelper {
 public:
  std::vector<std::string> EnumRegistryKeys(unsigned long, const std::string& path) override {
    if (path.ends_with("Varlen System")) return {"Appl"};
    return {};
  }
  std::vector<KeyValue> EnumKeyValues(unsigned long, const std::string& path) override {
    if (path.ends_with("Appl")) return {{"Path", ""}, {"LanguageId", "LAN_ENG"}};
    return {};
  }
};

}  // namespace

TEST_F(StoreFixture, VersionDecidesTheImport) {
  automation::register_component(kRegistryHelperId,
                                 [] { return std::make_shared<FakeRegistry>(); });
  struct Row {
    int major, minor, rev;
    bool imported, defaults;
  } rows[] = {{2, 1, 226, true, true}, {2, 1, 227, false, true}, {4, 0, 0, false, false}};
  for (const auto& r : rows) {
    clsRegistry2Xml store;
    store.CreateDoc();
    store.SaveSetting("Varlen System", "Appl", "PathLanguages", "");
    spy->calls.clear();
    store.RetrieveValuesFromRegistry(r.major, r.minor, r.rev);
    SCOPED_TRACE(r.rev);
    EXPECT_EQ(store.GetSetting("", "", "LanguageId", "none") == "LAN_ENG", r.imported);
    EXPECT_EQ(store.GetSetting("", "", "PathLanguages", "") == dir.path() + "/Languages",
              r.defaults);
    if (r.imported) {
      EXPECT_EQ(store.GetSetting("", "", "Path", ""), dir.path());
    }
    EXPECT_EQ(spy->calls.size(), r.defaults ? 0u : 1u);  // 4 x 10000 overflows 16 bits
    if (!r.defaults) {
      EXPECT_EQ(spy->calls[0].number, 6);
    }
  }
  companions::register_registry_helper();
}

TEST(RegExport, BothFormsAndUtf16) {
  companions::RegExport reg;
  reg.parse(
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Varlen "
      "System\\Appl]\r\n\"Path\"=\"C:\\\\Programmi\\\\QK\"\r\n\"Count\"=dword:0000000a\r\n"
      "\"Bin\"=hex:01,02,\\\r\n  03\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"Y\"=\"z\"\r\n",
      "a.reg");
  auto v = reg.values("Software\\VB and VBA Program Settings\\Varlen System\\Appl");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].sKey, "Path");
  EXPECT_EQ(v[0].sValue, "C:\\Programmi\\QK");
  EXPECT_EQ(v[1].sValue, "10");
  EXPECT_EQ(reg.subkeys("Software\\VB and VBA Program Settings\\Varlen System"),
            std::vector<std::string>{"Appl"});
  EXPECT_TRUE(reg.values("Software\\X").empty());  // another hive is not served

  std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\S\\Debug]\r\n"
      u"\"Shop\"=\"Caff\u00e8\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  companions::RegExport reg5;
  reg5.parse(bytes, "b.reg");
  auto d = reg5.values("Software\\S\\Debug");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].sValue, "Caff\xE8");
  EXPECT_THROW(companions::RegExport().parse("not a registry file\n", "c.reg"), automation::Error);
}

TEST_F(StoreFixture, TranslationsFromLanguageFiles) {
  std::filesystem::create_directories(dir.file("Languages"));
  dir.write("Languages/LAN_ITA.lng",
            "# comment\n[QK/MODUTILITY]\np_STR_DYNAMICSTRING_510_0=Attenzione! \xC3\xA8\n"
            "[QK/FRMBARCODE]\nBARCODE_0=EAN13\n");
  companions::clsTranslate t;
  t.LangCode("LAN_ITA");
  t.ApplicationName("QK");
  t.ModuleName("MODUTILITY");
  auto values = t.StringValues();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values["p_STR_DYNAMICSTRING_510_0"], "Attenzione! \xE8");
  t.LangCode("LAN_XYZ");  // unknown language: empty collection
  EXPECT_TRUE(t.StringValues().empty());
  t.LangCode("../registry");
  EXPECT_TRUE(t.StringValues().empty());
}

namespace {

// A registry branch whose subkeys fail with a chosen error: "Bad9" and "Bad92" when listing
// their subkeys, "Bad5" when listing its values. Every subkey has one value named after it.
class FailingRegistry : public RegistryHelper {
 public:
  std::vector<std::string> EnumRegistryKeys(unsigned long, const std::string& path) override {
    if (path.ends_with("Varlen System")) return {"Bad9", "Bad92", "Bad5", "Good"};
    if (path.ends_with("Bad9")) automation::raise(automation::kSubscriptOutOfRange);
    if (path.ends_with("Bad92")) automation::raise(automation::kForLoopNotInitialized);
    return {};
  }
  std::vector<KeyValue> EnumKeyValues(unsigned long, const std::string& path) override {
    if (path.ends_with("Bad5")) automation::raise(automation::kInvalidProcedureCall);
    std::string last = path.substr(path.rfind('\\') + 1);
    return {{"Value" + last, "1"}};
  }
};

}  // namespace

// Error 9 is skipped and the subkey's walk goes on; 92 is logged and 5 reported, and either ends
// that subkey's walk (its values are not imported); the other subkeys are imported.
TEST_F(StoreFixture, RecursionStopsAtErrorsOtherThanNine) {
  automation::register_component(kRegistryHelperId,
                                 [] { return std::make_shared<FailingRegistry>(); });
  clsRegistry2Xml store;
  store.CreateDoc();
  store.RetrieveValuesFromRegistry(2, 1, 0);
  struct Row {
    const char* key;
    bool imported;
  } rows[] = {
      {"ValueBad9", true}, {"ValueBad92", false}, {"ValueBad5", false}, {"ValueGood", true}};
  for (const auto& r : rows)
    EXPECT_EQ(store.GetSetting("", "", r.key, "absent") == "1", r.imported) << r.key;
  ASSERT_EQ(spy->calls.size(), 1u);  // error 5 only
  EXPECT_EQ(spy->calls[0].number, 5);
  EXPECT_EQ(spy->calls[0].procedure, "m_recurseKeyRegistry");
  companions::register_registry_helper();
}

// The settings store's entries are information entries, not errors.
TEST_F(StoreFixture, EventLogEntriesAreInformation) {
  automation::register_component(kRegistryHelperId,
                                 [] { return std::make_shared<FailingRegistry>(); });
  clsRegistry2Xml store;
  store.CreateDoc();
  store.RetrieveValuesFromRegistry(2, 1, 0);  // "Rilevato errore 92 …"
  dir.write("registry.xml", "<root/>");
  store.SaveSetting("Varlen System", "Appl", "X", "1");  // "clsRegistry2Xml@SaveSetting …"
  struct Row {
    const char* starts;
  } rows[] = {{"Rilevato errore 92 in procedura clsRegistry2Xml.m_recurseKeyRegistry"},
              {"clsRegistry2Xml@SaveSetting "}};
  for (const auto& r : rows) {
    auto it = std::find_if(host.events.begin(), host.events.end(),
                           [&](const auto& e) { return e.second.rfind(r.starts, 0) == 0; });
    ASSERT_NE(it, host.events.end()) << r.starts;
    EXPECT_EQ(it->first, host::kEventInformation) << r.starts;
  }
  companions::register_registry_helper();
}
