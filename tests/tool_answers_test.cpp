// What the tool reads and what it answers: numbers as typed, stop messages that name the record,
// exit statuses, read-only installations, imports, captures, pictures, settings and listings.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <pugixml.hpp>

#include "commands.h"
#include "qk/sync/delivery.h"
#include "tool_fixture.h"

namespace qk::testing {
namespace {

struct Answers : Tool {};

// A sender for the tests: acknowledges every record until record AT, then MODE: refuse it, crash,
// stay silent, flood its output without a line end, or trickle bytes without one.
const char* kSender = R"(import os, sys, time
mode, at = sys.argv[1], int(sys.argv[2])
inp = sys.stdin.buffer
while True:
    head = inp.readline()
    if not head:
        break
    seq, length = int(head.split()[1]), int(head.split()[8])
    inp.read(length + 1)
    if seq == at:
        if mode == "refuse": print(f"ERR {seq} paper out", flush=True)
        if mode == "crash": os.kill(os.getpid(), 9)
        if mode == "silent": inp.read()
        if mode == "trickle":
            while True:
                sys.stdout.write("x"); sys.stdout.flush(); time.sleep(0.01)
        if mode == "flood":
            sys.stdout.buffer.write(b"x" * 5000000); sys.stdout.flush(); inp.read()
        sys.exit(0)
    print(f"OK {seq}", flush=True)
)";

// Every whole-number option of every command, through the option parser's own validation and
// conversion: the value the command's variable receives, or the usage error.
TEST(Numbers, EveryWholeNumberOptionReadsDecimalAsTyped) {
  struct Case {
    const char* typed;
    long long value;  // -1: refused as not a decimal number of 32 bits
  } cases[] = {{"074", 74},        {"0", 0},     {"+7", 7},   {" 7", 7},
               {"-007", -7},       {"0x10", -1}, {"1e3", -1}, {"010", 10},
               {"2147483648", -1}, {"08", 8},    {"0b1", -1}, {"2147483647", 2147483647}};
  qkp::Options options;
  CLI::App app;
  qkp::add_commands(app, options);
  int checked = 0;
  std::function<void(CLI::App&, const std::string&)> walk = [&](CLI::App& a,
                                                                const std::string& path) {
    for (CLI::Option* o : a.get_options()) {
      if (o->get_type_name().rfind("INT", 0) != 0) continue;
      ++checked;
      for (const auto& c : cases) {
        SCOPED_TRACE(path + " " + o->get_name() + " \"" + c.typed + "\"");
        o->clear();
        o->add_result(c.typed);
        try {
          o->run_callback();
          EXPECT_EQ(o->as<long long>(), c.value);
        } catch (const CLI::ParseError& e) {
          std::string why = e.what();
          bool not_decimal = why.find("not a decimal whole number") != std::string::npos;
          // A decimal the option's own range refuses (a line 0) is a usage error too.
          EXPECT_EQ(not_decimal, c.value == -1) << why;
          EXPECT_TRUE(!not_decimal || why.find(o->get_name()) != std::string::npos) << why;
        }
      }
    }
    for (CLI::App* sub : a.get_subcommands([](CLI::App*) { return true; }))
      walk(*sub, path + " " + sub->get_name());
  };
  walk(app, "qkp");
  EXPECT_GT(checked, 40);
}

TEST_F(Answers, LeadingZerosReachTheComponentAsDecimal) {
  std::string lot;
  EXPECT_EQ(qkp("lot --dept 01 --lot 014 --family 3000", &lot), 0) << err;
  EXPECT_EQ(lot.substr(0, 26), "20999900140LOTTO-CON-CODIC");
  EXPECT_EQ(qkp("sync --line 01 --dept 010 --out " + dir.file("x")), 1);
  EXPECT_NE(err.find("no department configures line 1 in department 10\n"), std::string::npos)
      << err;
  EXPECT_EQ(qkp("lot --dept 1 --lot 0x10"), 2);
  EXPECT_NE(err.find("--lot: \"0x10\" is not a decimal whole number"), std::string::npos) << err;
}

// A sender that refuses, stays silent, floods, crashes or cannot be found: the message names the
// record delivery stopped at (the third of line 1 of the small demo, a barcode form) and the
// records before it are delivered.
TEST_F(Answers, StopMessagesNameTheRecordTheSenderStoppedAt) {
  if (std::string(QK_PYTHON).empty()) GTEST_SKIP() << "no Python 3 interpreter for the senders";
  dir.write("sender.py", kSender);
  const std::string where = "qkp: department 1, line 1 (3000, scale 1), barcode form 2: ";
  struct Case {
    const char* mode;
    const char* says;
  } cases[] = {
      {"refuse", "(the sender refused record 3: paper out)"},
      {"silent", "(the sender did not acknowledge record 3 within 1 s"},
      {"flood", "(the sender wrote more than 4096 bytes without a line end"},
      {"crash",
       "was killed by signal 9 (the shell exited with status 137) before acknowledging record 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(qkp("mark --line 1"), 0) << err;
    std::string before;
    qkp("pending --line 1 --dept 1", &before);
    EXPECT_EQ(qkp("sync --line 1 --dept 1 --sender-timeout 1 --sender '" + std::string(QK_PYTHON) +
                  " " + dir.file("sender.py") + " " + c.mode + " 3'"),
              1);
    EXPECT_NE(err.find(where + "delivery stopped ("), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    std::string after;
    qkp("pending --line 1 --dept 1", &after);
    // The date and barcode form 1 went; only the form is a pending record.
    EXPECT_EQ(lines_of(after).size() + 1, lines_of(before).size()) << after;
  }
  EXPECT_EQ(qkp("sync --line 1 --dept 1 --sender no-such-sender"), 1);
  EXPECT_NE(err.find("qkp: department 1, line 1 (3000, scale 1), date and time: delivery stopped "
                     "(the sender \"no-such-sender\" was not found"),
            std::string::npos)
      << err;
}

// A sender that trickles bytes and never ends its answer: the timeout counts from the last whole
// answer, so the sync stops after it (here 1 s; asserted generously), and a TERM signal ends the
// sync at once with qkp ending by that signal. What was acknowledged is reset, nothing else.
TEST_F(Answers, ATricklingSenderIsStoppedByItsTimeoutOrBySigterm) {
  if (std::string(QK_PYTHON).empty()) GTEST_SKIP() << "no Python 3 interpreter for the senders";
  dir.write("sender.py", kSender);
  auto sender = [&](const std::string& timeout) {
    return "sync --line 1 --dept 1 --sender-timeout " + timeout + " --sender '" +
           std::string(QK_PYTHON) + " " + dir.file("sender.py") + " trickle 3'";
  };
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(qkp(sender("1")), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_NE(err.find("did not acknowledge record 3 within 1 s"), std::string::npos) << err;
  ASSERT_EQ(qkp("mark --line 1"), 0) << err;
  std::string before;
  qkp("pending --line 1 --dept 1", &before);
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string cmd = "exec " + std::string(QKP_BINARY) + " --home " + home + " " + sender("600") +
                      " 2>" + dir.file("term.txt");
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::usleep(1500 * 1000);  // the sender is trickling by now
  started = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_NE(dir.read("term.txt").find("interrupted by signal 15"), std::string::npos)
      << dir.read("term.txt");
  std::string after;
  qkp("pending --line 1 --dept 1", &after);
  EXPECT_EQ(lines_of(after).size() + 1, lines_of(before).size()) << "barcode form 1 went";
}

// Each exit status a script may rely on, with what is printed.
TEST_F(Answers, ExitStatusesAndWhatIsPrinted) {
  struct Case {
    const char* args;
    int status;
    const char* out;   // stdout exactly, or nullptr
    const char* says;  // on stderr
  } cases[] = {
      {"keys --dept 9 --scale 1 --family 3000 --all", 1, "", "department 9, scale 1 has no key"},
      {"keys --dept 1 --scale 1 --family 5000 --key 999", 1, "", "key 999 of department 1: not"},
      {"request reset-totals", 2, "", "--mode: reset-totals needs the clear mode"},
      {"request status --mode ALL", 2, "", "--mode: only reset-totals takes a mode"},
      {"settings get Appl Nope", 1, "", "no setting Nope (section Appl)"},
      {"settings get Debug Silent", 0, "Y\n", ""},
      {"archive upgrade", 0, "", "already has schema version"},
      {"mark --line 1 --dept 1 --kind lots --id 12", 0, "1 row marked pending\n", ""},
      {"pending --line 3 --dept 3", 1, "", "no department configures line 3 in department 3\n"},
      {"pending --line 9", 2, "", "--line"},
      {"sync --line 1 --dept 1 --out /dev/null", 0, nullptr, ""},
      {"pending --line 1 --dept 1", 3, nullptr, ""},
      {"layout preview --dept 1 --layout 1 --out picture.jpg", 1, "", "FILE.svg or FILE.png"},
  };
  ASSERT_EQ(qkp("reset lots --dept 1 --lot 12 --line 1"), 0) << err;
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(qkp(c.args, &out), c.status) << c.args << ": " << err;
    EXPECT_TRUE(!c.out || out == c.out) << c.args << ": " << out;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("demo/picture.jpg")));
}

// A folder the user may read but not write: the commands that only look work and write nothing;
// one that writes says why it cannot. As root (who may write anything), they run as "nobody".
TEST_F(Answers, ReadOnlyInstallationsCanBeLookedAt) {
  std::string as;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root without setpriv";
    as = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  namespace fs = std::filesystem;
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(out.c_str(), 0777);
  for (const auto& e : fs::recursive_directory_iterator(home))
    ::chmod(e.path().c_str(), e.is_directory() ? 0555 : 0444);
  ::chmod(home.c_str(), 0555);
  std::string binary = std::string(QKP_BINARY);
  if (!as.empty() && std::system((as + binary + " --version >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "nobody cannot run " << binary << " (its folder is not readable by others)";
  auto snapshot = [&] {
    std::string s;
    for (const auto& e : fs::recursive_directory_iterator(home))
      s += e.path().string() + " " +
           std::to_string(e.is_regular_file() ? fs::file_size(e.path()) : 0) + " " +
           std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()) + "\n";
    return s;
  };
  std::string before = snapshot();
  struct Case {
    std::string args;
    int status;
  } cases[] = {{"status", 0},
               {"lines", 0},
               {"pending --line 1", 0},
               {"lot --dept 1 --lot 12 --family 5000", 0},
               {"keys --dept 1 --scale 1 --family 3000 --all", 0},
               {"layouts --dept 1", 0},
               {"export-csv " + out, 0},
               {"lines --svg " + out + "/lines.svg", 0},
               {"layout preview --dept 1 --layout 1 --family 5000 --out " + out + "/l.svg", 1}};
  for (const auto& c : cases) {
    std::string cmd =
        as + binary + " --home " + home + " " + c.args + " >/dev/null 2>" + out + "/err.txt";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << ": " << dir.read("out/err.txt");
    EXPECT_EQ(dir.read("out/err.txt").find("readonly"), std::string::npos) << c.args;
  }
  EXPECT_EQ(snapshot(), before) << "nothing in the installation was written";
  {
    int status = std::system(
        (as + binary + " --home " + home + " mark --line 1 >/dev/null 2>" + out + "/err.txt")
            .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(dir.read("out/err.txt").find("may only be read by this user (permission denied"),
              std::string::npos)
        << dir.read("out/err.txt");
    EXPECT_EQ(dir.read("out/err.txt").find("-2147467259"), std::string::npos);
  }
  for (const auto& e : fs::recursive_directory_iterator(home)) ::chmod(e.path().c_str(), 0755);
  ::chmod(home.c_str(), 0755);
}

TEST_F(Answers, ImportsMatchNamesInAnyCaseAndShowTheirChanges) {
  std::string csv = dir.file("csv");
  ASSERT_EQ(qkp("export-csv " + csv), 0) << err;
  // A spreadsheet saved it again: names in its own case, empty texts and Null alike unquoted.
  std::string barcode = dir.read("csv/BARCODE.csv");
  std::filesystem::remove(dir.file("csv/BARCODE.csv"));
  std::string resaved;
  for (std::size_t i = 0; i < barcode.size(); ++i)
    if (barcode.compare(i, 2, "\"\"") == 0 && (i == 0 || barcode[i - 1] == ',') &&
        (i + 2 == barcode.size() || barcode[i + 2] == ',' || barcode[i + 2] == '\r'))
      ++i;
    else
      resaved += barcode[i];
  resaved.replace(0, 6, "bc_bnc");
  dir.write("csv/Barcode.csv", resaved);
  std::string out;
  EXPECT_EQ(qkp("import-csv " + csv + " --replace --dry-run --diff", &out), 0) << err;
  EXPECT_NE(out.find("BARCODE: 0 inserted, 0 changed, 9 unchanged"), std::string::npos) << out;
  // One changed value, named with its row and column.
  std::string lots = dir.read("csv/TRACEABILITY.csv");
  auto at = lots.find("\"L12-2026\"");
  ASSERT_NE(at, std::string::npos);
  dir.write("csv/TRACEABILITY.csv", lots.replace(at, 10, "\"L12-2027\""));
  EXPECT_EQ(qkp("import-csv " + csv + " --replace --dry-run --diff", &out), 0) << err;
  EXPECT_NE(out.find("TRACEABILITY line "), std::string::npos) << out;
  EXPECT_NE(out.find("(TRC_BNC 1, TRC_ID 12, TRC_ROW 1): TRC_ID_LOT \"L12-2026\" -> \"L12-2027\""),
            std::string::npos)
      << out;
  EXPECT_EQ(qkp("import-csv " + csv + " --diff"), 2) << "--diff goes with --dry-run";
  // Read as a stream, the keyboard's rows of a key replace that key's rows even when the file
  // gives them apart.
  std::filesystem::create_directories(dir.file("keys"));
  dir.write("keys/TASTIERA_PLU.csv",
            "TP_BNC,TP_SCALE,TP_KEY,TP_VALUE\n1,1,3,100\n1,1,4,200\n1,1,3,101\n");
  EXPECT_EQ(qkp("import-csv " + dir.file("keys") + " --replace", &out), 0) << err;
  EXPECT_EQ(sql("select TP_VALUE from TASTIERA_PLU where TP_BNC = 1 and TP_SCALE = 1 and "
                "TP_KEY in (3, 4) order by TP_KEY, TP_VALUE"),
            "100\n101\n200\n");
  // Validity dates in the form the scale reads, or refused where they stand.
  struct Date {
    const char* from;
    int status;
  } dates[] = {{"31122026", 0}, {"29022028", 0}, {"2026-12-01", 1}, {"31022026", 1}, {"3112", 1}};
  for (const auto& d : dates) {
    dir.write("csv/IMMAGINI.csv", "IM_BNC,IM_ID,IM_FILE_NAME,IM_FROM\r\n1,4,\"LOGO.BMP\",\"" +
                                      std::string(d.from) + "\"\r\n");
    EXPECT_EQ(qkp("import-csv " + csv + " --replace --dry-run"), d.status) << d.from << err;
    if (d.status) {
      EXPECT_NE(err.find("IMMAGINI.csv line 2, column IM_FROM: holds \"" + std::string(d.from) +
                         "\", not a date DDMMYYYY"),
                std::string::npos)
          << err;
    }
  }
}

// What sync --out writes, with every separator, reads back as the layout it was.
TEST_F(Answers, LayoutReceiveReadsEveryFramingSyncWrites) {
  std::string text;
  ASSERT_EQ(qkp("layout --dept 1 --layout 1 --family 3000", &text), 0) << err;
  for (const char* name : {"crlf", "lf", "stx-etx"}) {
    std::string capture;
    for (const auto& l : lines_of(text)) capture += sync::framed(*sync::parse_separator(name), l);
    dir.write("capture", capture);
    std::string out;
    EXPECT_EQ(qkp("--format raw layout receive --dept 1 --layout 9 --from 1 --family 3000 "
                  "--dry-run --file " +
                      dir.file("capture"),
                  &out),
              0)
        << name << ": " << err;
    EXPECT_EQ(out, "would store: a ticket, 1 text, 1 barcode, 1 logo\n") << name;
  }
  dir.write("capture",
            "\x02"
            "9699990000640048\x03\x02"
            "96999900");
  EXPECT_EQ(qkp("--format raw layout receive --dept 1 --layout 9 --family 3000 --file " +
                dir.file("capture")),
            1);
  EXPECT_NE(err.find("has no ETX"), std::string::npos) << err;
}

// The check and the picture say the same; objects at one place keep their labels apart; the
// "not sent" mark stands on exactly the fields the check names.
TEST_F(Answers, LayoutPicturesAgreeWithTheCheck) {
  std::string check;
  EXPECT_EQ(qkp("layout --dept 1 --layout 1 --check", &check), 1);
  EXPECT_EQ(check, "logo 9 reaches outside the ticket (at 52, 5 mm)\n");
  EXPECT_EQ(qkp("layout preview --dept 1 --layout 1 --out " + dir.file("l1.svg")), 1);
  EXPECT_NE(err.find("logo 9 reaches outside the ticket (at 52, 5 mm)"), std::string::npos);
  EXPECT_EQ(qkp("layout --dept 1 --layout 2 --check", &check), 1);
  EXPECT_NE(check.find("(text, field 51): field number over 50"), std::string::npos) << check;
  EXPECT_NE(check.find("text 50 stands at the same place as text 51 (1, 1 mm)"), std::string::npos)
      << check;
  EXPECT_EQ(qkp("layout preview --dept 1 --layout 2 --out " + dir.file("l2.svg")), 1);
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_file(dir.file("l2.svg").c_str()));
  auto root = svg.child("svg");
  // Ten pixels per millimetre.
  std::string box = root.attribute("viewBox").value();
  EXPECT_EQ(root.attribute("width").as_double(),
            std::stod(box.substr(box.rfind(' ', box.rfind(' ') - 1))) * 10)
      << box;
  std::vector<std::string> labels_y, not_sent;
  for (auto g : svg.select_nodes("//g[contains(@class,'object')]")) {
    labels_y.push_back(g.node().child("text").attribute("y").value());
    if (std::string(g.node().attribute("class").value()).find("not-sent") != std::string::npos)
      not_sent.push_back(g.node().attribute("data-field").value());
  }
  ASSERT_EQ(labels_y.size(), 2u);
  EXPECT_NE(labels_y[0], labels_y[1]);
  EXPECT_EQ(not_sent, std::vector<std::string>{"51"});
  EXPECT_TRUE(svg.select_node("//g[@class='legend']/text[contains(., 'F7: field 7')]"));
  // Department numbers of three digits stay left of the first box.
  ASSERT_EQ(qkp("lines set --dept 123 --line 1 --family 3000 --scale 1"), 0) << err;
  ASSERT_EQ(qkp("lines --svg " + dir.file("lines.svg")), 0) << err;
  pugi::xml_document lines;
  ASSERT_TRUE(lines.load_file(dir.file("lines.svg").c_str()));
  auto first_box = lines.select_node("//g[@data-dept='123']/rect").node();
  EXPECT_GE(first_box.attribute("x").as_int(), 10 + 8 * 14);  // "department 123" at 14 px
}

TEST_F(Answers, SettingsInitKeepsTheStoreWhenItRefusesAnExport) {
  // An init that cannot reach its server leaves the settings as they were: no password stays.
  std::string before = dir.read("demo/registry.xml");
  EXPECT_EQ(qkp("init --force --archive 'postgresql://qk:s3cret@127.0.0.1:1/chain'"), 1);
  EXPECT_EQ(dir.read("demo/registry.xml"), before);
  ASSERT_EQ(qkp("settings set Appl Archive 'postgresql://qk:s3cret@host/chain'"), 0) << err;
  std::string store = dir.read("demo/registry.xml");
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Soft"))
    utf16 += std::string{c, '\0'};
  struct Case {
    std::string bytes;
    const char* says;
  } cases[] = {
      {utf16, "line 2: unclosed key name"},
      {"junk\n", "line 1: not a registry export"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=dword:1g\n",
       "line 3: the dword value \"1g\" is not a number of 1 to 8 hexadecimal digits"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=hex:01,2\n",
       "line 3: the hex value is not a list of two-digit bytes"},
      {"\xEF\xBB\xBFREGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"a\"=\"\xE2\x9C\x93\"\n",
       "no 8-bit form"},
  };
  for (const auto& c : cases) {
    dir.write("bad.reg", c.bytes);
    EXPECT_EQ(qkp("settings init --force " + dir.file("bad.reg")), 1) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("was left as it was"), std::string::npos) << err;
    EXPECT_EQ(dir.read("demo/registry.xml"), store) << c.says;
  }
  std::string list;
  EXPECT_EQ(qkp("settings list", &list), 0);
  EXPECT_NE(list.find("Archive          postgresql://qk:***@host/chain"), std::string::npos)
      << list;
  EXPECT_EQ(list.find("s3cret"), std::string::npos);
  EXPECT_EQ(qkp("settings init --force"), 0) << err;
  EXPECT_NE(err.find("no registry export (*.reg) in"), std::string::npos) << err;
  EXPECT_NE(err.find("its 3 settings are thrown away (LanguageId=LAN_ITA, Silent=Y, "
                     "Archive=postgresql://qk:***@host/chain)"),
            std::string::npos)
      << err;
}

// A second folder joins the demo's archive file without changing a byte of it; making a new
// archive there is refused with the way to join.
TEST_F(Answers, JoiningLeavesTheArchiveAsItWas) {
  std::string archive = dir.file("demo/Archivi.sqlite");
  std::string before = dir.read("demo/Archivi.sqlite");
  std::string other = dir.file("other");
  EXPECT_EQ(qkp_in(other, "init --archive " + archive), 1);
  EXPECT_NE(err.find("use it from this folder with \"qkp init --join " + archive + "\""),
            std::string::npos)
      << err;
  ASSERT_EQ(qkp_in(other, "init --join " + archive), 0) << err;
  EXPECT_EQ(qkp_in(other, "init --join " + archive + " --force"), 2);  // one or the other
  std::string lines;
  EXPECT_EQ(qkp_in(other, "lines", &lines), 0) << err;
  EXPECT_NE(lines.find("KESTRA"), std::string::npos) << lines;
  EXPECT_EQ(dir.read("demo/Archivi.sqlite"), before);
  EXPECT_EQ(qkp_in(other, "init --join " + dir.file("none.sqlite")), 1);
  EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
}

TEST_F(Answers, ListingsOfWhatADepartmentHolds) {
  struct Case {
    const char* args;
    const char* first_line;
  } cases[] = {
      {"layouts --dept 1", "TK_BNC  TK_ID  TK_DESCRIPTION"},
      {"images --dept 2",
       "IM_BNC  IM_ID  IM_FILE_NAME  IM_DESCRIPTION  IM_FROM   IM_TO  IM_TYPE  IM_PICTURE"},
      {"ads --dept 1",
       "ADV_BNC  Id  Mode  IM_FILE_NAME  PERSISTENCE  REPEAT  Rate  MSG_LNK_ID  FLAGTRASM"},
      {"etexts --dept 1 --list", "ET_BNC  Id  Row  Descr"},
      {"lines", "dept   line  family   scale  pending"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(qkp(c.args, &out), 0) << c.args << ": " << err;
    EXPECT_EQ(lines_of(out).at(0), c.first_line) << c.args;
  }
  std::string json;
  EXPECT_EQ(qkp("--format json images --dept 1", &json), 0);
  EXPECT_NE(json.find("\"IM_FILE_NAME\": \"LOGO.BMP\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"IM_ID\": 4,"), std::string::npos) << json;
  // A picture is listed by its size, never as its bytes.
  EXPECT_NE(json.find("\"IM_PICTURE\": 7902"), std::string::npos) << json;
  EXPECT_EQ(qkp("--format json lots --dept 1", &json), 0);
  EXPECT_EQ(json, "[7,12,13,14,15]\n");
  EXPECT_EQ(qkp("layouts --dept 9"), 1);
  EXPECT_NE(err.find("department 9 has no rows in TICKET"), std::string::npos) << err;
}

}  // namespace
}  // namespace qk::testing
