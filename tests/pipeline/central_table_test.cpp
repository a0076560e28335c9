// rsyslog fills a central PostgreSQL table from the logs of two machines. On
// each, a writer logs numbered entries while logrotate rotates the log, and
// an rsyslog of its own, under the machine's name, follows the log and
// forwards every line to the collector, as the committed forwarding
// configuration does. The collector, running the committed store
// configuration, parses each line with mmnormalize and the committed
// rulebase and stores it with ompgsql in the table that the committed SQL
// makes, in a server that the test runs. Meanwhile the database and then the
// collector are stopped for a moment each.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "logwriter/quillet.h"
#include "postgres.h"
#include "recipe.h"
#include "rotated_log.h"
#include "rotation.h"
#include "rsyslog.h"
#include "support/files.h"
#include "support/log_pattern.h"
#include "support/process.h"

namespace {

using namespace pipeline;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::ReadFile;

constexpr long kEntries = 8'000;  // by each machine, one every 500 microseconds
const std::string kTools = QUILLET_SOURCE_DIR "/tools/";
const std::string kInstallRsyslogPgsql =
    "rsyslog's PostgreSQL output is not installed: apt-get install rsyslog-pgsql "
    "(./run.sh test installs it)";

bool RsyslogModuleInstalled(const std::string& module) {
  std::error_code none;
  for (const auto& folder : fs::directory_iterator("/usr/lib", none)) {
    if (fs::exists(folder.path() / "rsyslog" / (module + ".so"), none)) return true;
  }
  return fs::exists("/usr/lib/rsyslog/" + module + ".so", none);
}

std::string LevelWord(int level) {
  return level == LogLevel::Normal ? "normal" : level == LogLevel::Warning ? "warning" : "error";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

// Lines in syslog's own framing, sent over TCP to an rsyslog that relays
// them over RELP to the collector, as a machine's rsyslog forwards them.
void SendToCollector(const fs::path& folder, int port, const std::string& lines) {
  const int relayPort = FreeLoopbackPort();
  Rsyslog relay(folder.string(),
                "module(load=\"imtcp\")\nmodule(load=\"omrelp\")\n"
                "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" +
                    std::to_string(relayPort) +
                    "\" ruleset=\"relay\")\n"
                    "ruleset(name=\"relay\") {\n  action(type=\"omrelp\" target=\"127.0.0.1\" "
                    "port=\"" +
                    std::to_string(port) + "\" template=\"RSYSLOG_SyslogProtocol23Format\")\n}\n");
  if (!WaitUntil([&] { return Listening(relayPort) || !relay.Running(); }, 10s) ||
      !relay.Running()) {
    throw std::runtime_error("the relay did not listen: " + relay.Report());
  }
  const int connection = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(relayPort);
  const bool sent =
      connection >= 0 &&
      connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(connection, lines.data(), lines.size(), 0) == static_cast<ssize_t>(lines.size());
  if (connection >= 0) close(connection);
  if (!sent) throw std::runtime_error("cannot send to the relay");
  // Stopped, the relay delivers what it holds before it ends.
  std::this_thread::sleep_for(500ms);
  relay.Stop();
}

// A row of the table, its text as bytes.
struct Row {
  std::string host;
  std::string tag;
  std::string level;
  std::string text;
};

// A machine that logs: its writer, its logrotate, its forwarding rsyslog.
struct Machine {
  Machine(const std::string& folder, std::string host, std::string tag)
      : host(std::move(host)),
        tag(std::move(tag)),
        folder(folder),
        logs(folder + "/logs"),
        log(logs + "/log.log"),
        logrotate(folder + "/logrotate", logs),
        senderFolder(folder + "/sender") {
    fs::create_directories(logs);
  }

  void StartSender(int collectorPort) {
    sender = std::make_unique<Rsyslog>(
        senderFolder,
        Recipe("rsyslog/rsyslog-forward.conf",
               {{"/var/log/quillet/server.log", log},
                {"tag=\"quillet\"", "tag=\"" + tag + "\""},
                {"logs.example.org", "127.0.0.1"},
                {"port=\"2514\"", "port=\"" + std::to_string(collectorPort) + "\""}}) +
            "global(localHostname=\"" + host + "\")\n");
  }

  void StartWriter() {
    writer =
        std::make_unique<Process>(WriterCommand(logs + "/log", {LogFormat::Text, kEntries, 500, 1}),
                                  folder + "/writer.out", folder + "/writer.err");
  }

  // Rotates the log once it has grown past the tests' size.
  void RotateIfDue() {
    std::error_code absent;
    if (fs::file_size(log, absent) >= kRotateAt && !absent) logrotate.Rotate();
  }

  std::string host;
  std::string tag;
  std::string folder;
  std::string logs;
  std::string log;
  Logrotate logrotate;
  std::string senderFolder;
  std::unique_ptr<Rsyslog> sender;
  std::unique_ptr<Process> writer;
};

class CentralTable : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindTool("logrotate").empty()) GTEST_SKIP() << "skipped: " << kInstallLogrotate;
    if (FindTool("rsyslogd").empty()) GTEST_SKIP() << "skipped: " << kInstallRsyslog;
    if (!RsyslogModuleInstalled("ompgsql")) GTEST_SKIP() << "skipped: " << kInstallRsyslogPgsql;
    if (PostgresPrograms().empty()) GTEST_SKIP() << "skipped: " << kInstallPostgres;
    database.emplace(dir / "postgres", FreeLoopbackPort());
    database->RunFile(kTools + "postgresql/quillet-table.sql");
    StartCollector();
  }

  // The collector, in its work folder, which keeps its queue between runs.
  void StartCollector() {
    collector.emplace(
        dir / "collector",
        Recipe("rsyslog/rsyslog-store.conf",
               {{"port=\"2514\"", "address=\"127.0.0.1\" port=\"" + std::to_string(port) + "\""},
                {"port=\"5432\"", "port=\"" + std::to_string(database->Port()) + "\""},
                {"/etc/rsyslog.d/quillet.rulebase", kTools + "rsyslog/quillet.rulebase"},
                {"/var/log/remote", dir / "collector/remote"}}));
    ASSERT_TRUE(WaitUntil([&] { return Listening(port) || !collector->Running(); }, 10s) &&
                collector->Running())
        << "the collector did not listen on 127.0.0.1:" << port << "\n"
        << collector->Report();
  }

  void StartSenders() {
    for (Machine* machine : {&a, &b}) {
      machine->StartSender(port);
      ASSERT_TRUE(WaitUntil(
                      [&] {
                        return machine->sender->OwnMessages().find("] start") !=
                                   std::string::npos ||
                               !machine->sender->Running();
                      },
                      10s) &&
                  machine->sender->Running())
          << machine->sender->Report();
    }
  }

  // Rotation begins once the header has arrived: imfile follows each log by then.
  void StartWriters() {
    for (Machine* machine : {&a, &b}) machine->StartWriter();
    ASSERT_TRUE(
        WaitUntil([&] { return !Unparsed(a.host).empty() && !Unparsed(b.host).empty(); }, 20s))
        << "no header arrived at the collector\n"
        << Reports();
  }

  // The rows of a machine, in the order its rsyslog read the lines, or in
  // another order.
  std::vector<Row> Rows(const std::string& host, const std::string& order = "received, id") {
    std::vector<Row> rows;
    const std::string found =
        database->Query("logs",
                        "SELECT host, tag, level, encode(convert_to(text, 'SQL_ASCII'), 'hex') "
                        "FROM quillet_entries WHERE host = '" +
                            host + "' ORDER BY " + order);
    for (const std::string& line : Lines(found)) {
      std::vector<std::string> fields(1);
      for (const char c : line) {
        if (c == '|') {
          fields.emplace_back();
        } else {
          fields.back() += c;
        }
      }
      if (fields.size() == 4) rows.push_back({fields[0], fields[1], fields[2], FromHex(fields[3])});
    }
    return rows;
  }

  long RowCount(const std::string& condition) {
    return std::stol(
        database->Query("logs", "SELECT count(*) FROM quillet_entries WHERE " + condition));
  }

  // The bytes of the collector's queue for the database, on disk.
  std::uintmax_t QueueBytes() const {
    std::uintmax_t bytes = 0;
    std::error_code none;
    for (const auto& file : fs::directory_iterator(dir / "collector", none)) {
      if (file.path().filename().string().rfind("quillet-pgsql", 0) == 0) {
        bytes += fs::file_size(file.path(), none);
      }
    }
    return bytes;
  }

  std::string Unparsed(const std::string& host) const {
    return ReadFile(dir / ("collector/remote/" + host + "/quillet-unparsed.log"));
  }

  std::string Reports() const {
    std::string reports = collector->Report() + database->ServerLog();
    for (const Machine* machine : {&a, &b}) {
      if (machine->sender) reports += machine->sender->Report();
    }
    return reports;
  }

  test_support::TempDir dir;
  const int port = FreeLoopbackPort();
  std::optional<Postgres> database;
  std::optional<Rsyslog> collector;
  Machine a{dir / "machine-a", "machine-a", "shop"};
  Machine b{dir / "machine-b", "machine-b", "billing"};
};

// The numbers of a machine's numbered rows, in the rows' order; empty when a
// row is not at its entry's level or not with the machine's tag.
std::vector<long> Numbers(const std::vector<Row>& rows, const Machine& machine) {
  std::vector<long> found;
  for (const Row& row : rows) {
    long number = -1;
    if (std::sscanf(row.text.c_str(), "process 0 entry %ld", &number) != 1) continue;
    if (row.tag != machine.tag || row.level != LevelWord(test_support::NumberedLevel(number)))
      return {};
    found.push_back(number);
  }
  return found;
}

// Where a machine's numbered rows depart from its writer's entries: each
// once, in order, at its level, with its tag; empty when they do not.
std::string DepartureOfNumbered(const std::vector<Row>& rows, const Machine& machine) {
  const std::vector<long> found = Numbers(rows, machine);
  if (found.empty() && !rows.empty()) return "a row not at its level or without its tag";
  return DepartureFrom(found, kEntries);
}

// The database is away while the machines write, and the collector is
// restarted meanwhile: the rows wait in the collector's queue on disk, and
// are stored once the database is back.
TEST_F(CentralTable, HoldsEveryEntryOfEveryMachineOnceInOrderThroughOutages) {
  ASSERT_NO_FATAL_FAILURE(StartSenders());
  database->Stop();
  ASSERT_NO_FATAL_FAILURE(StartWriters());
  while (a.writer->Running() || b.writer->Running()) {
    for (Machine* machine : {&a, &b}) machine->RotateIfDue();
    std::this_thread::sleep_for(1ms);
  }
  for (Machine* machine : {&a, &b}) {
    EXPECT_TRUE(machine->writer->Succeeded())
        << machine->host << "'s writer " << machine->writer->HowItEnded();
  }
  // Once the queue holds the last lines, the database comes back; while the
  // rows go in, the collector is restarted.
  ASSERT_TRUE(WaitUntil(
      [&, last = std::uintmax_t{0}]() mutable {
        std::this_thread::sleep_for(300ms);
        const std::uintmax_t now = QueueBytes();
        return std::exchange(last, now) == now && now > 0;
      },
      20s))
      << "the collector's queue did not settle\n"
      << Reports();
  const std::uintmax_t queued = QueueBytes();
  database->Start();
  const auto back = Clock::now();
  const std::string machines = "host IN ('machine-a', 'machine-b')";
  ASSERT_TRUE(WaitUntil([&] { return RowCount(machines) >= 1000; }, 20s)) << Reports();
  const long storedBeforeRestart = RowCount(machines);
  collector->Stop();
  EXPECT_TRUE(collector->StoppedCleanly()) << collector->Report();
  StartCollector();
  const bool stored = WaitUntil([&] { return RowCount(machines) >= 2 * kEntries; }, 30s);
  const double catchUp = std::chrono::duration<double>(Clock::now() - back).count();

  const std::vector<Row> rowsA = Rows(a.host), rowsB = Rows(b.host);
  const std::string departureA = DepartureOfNumbered(rowsA, a);
  const std::string departureB = DepartureOfNumbered(rowsB, b);
  // The rows the collector had in hand as it stopped are stored after the
  // others: in the order of storage, they stand out.
  const std::string storedA = DepartureOfNumbered(Rows(a.host, "id"), a);
  const std::string storedB = DepartureOfNumbered(Rows(b.host, "id"), b);
  EXPECT_TRUE(stored) << rowsA.size() + rowsB.size() << " of " << 2 * kEntries
                      << " rows were stored\n"
                      << Reports();
  EXPECT_EQ(departureA, "") << "machine-a's rows are not its entries, each once, in order";
  EXPECT_EQ(departureB, "") << "machine-b's rows are not its entries, each once, in order";
  const std::string header =
      "\t    |-------|\n\t    |Quillet|\n\t    |-------|\nCreated on DD/MM/YYYY at "
      "hh:mm:ss\n*********************************\n";
  for (const Machine* machine : {&a, &b}) {
    EXPECT_EQ(test_support::MaskTimes(Unparsed(machine->host)), header)
        << "the collector did not keep exactly " << machine->host << "'s header apart";
  }
  std::cout << "Figure: central table, database stopped while two machines logged " << kEntries
            << " entries each (" << a.logrotate.Runs() << " and " << b.logrotate.Runs()
            << " rotations), " << queued / 1024
            << " KiB queued on disk, the collector restarted after " << storedBeforeRestart
            << " rows: " << rowsA.size() << " and " << rowsB.size() << " rows stored\n"
            << "Figure: central table, those rows "
            << (departureA.empty() && departureB.empty()
                    ? "each entry once, at its level, in its machine's order by the time read"
                    : "not as written: " + departureA + " " + departureB)
            << ", the last " << catchUp << " s after the database was back; by storage alone "
            << (storedA.empty() && storedB.empty()
                    ? "the same"
                    : "machine-a's " + storedA + ", machine-b's " + storedB)
            << "\n";
}

// The collector is stopped for a moment while both machines write and send:
// RELP sends again what it had not acknowledged, so once it is back every
// entry is stored, in its machine's order. A line that the collector had
// taken but not yet acknowledged as it stopped is sent again, and may then
// be stored twice, next to itself.
TEST_F(CentralTable, LosesNothingWhileTheCollectorIsStoppedAsTheMachinesSend) {
  ASSERT_NO_FATAL_FAILURE(StartSenders());
  ASSERT_NO_FATAL_FAILURE(StartWriters());
  const auto rotateFor = [&](Clock::duration span) {
    for (const auto end = Clock::now() + span; Clock::now() < end;) {
      for (Machine* machine : {&a, &b}) machine->RotateIfDue();
      std::this_thread::sleep_for(1ms);
    }
  };
  rotateFor(1s);
  collector->Stop();
  EXPECT_TRUE(collector->StoppedCleanly()) << collector->Report();
  const long storedBeforeStop = RowCount("true");
  const auto stopped = Clock::now();
  rotateFor(1500ms);
  StartCollector();
  const double away = std::chrono::duration<double>(Clock::now() - stopped).count();
  const auto back = Clock::now();
  while (a.writer->Running() || b.writer->Running()) rotateFor(1ms);
  for (Machine* machine : {&a, &b}) {
    EXPECT_TRUE(machine->writer->Succeeded())
        << machine->host << "'s writer " << machine->writer->HowItEnded();
  }
  const std::string machines = "host IN ('machine-a', 'machine-b')";
  const bool stored = WaitUntil([&] { return RowCount(machines) >= 2 * kEntries; }, 20s);
  const double catchUp = std::chrono::duration<double>(Clock::now() - back).count();
  std::this_thread::sleep_for(500ms);  // for any row stored twice to show

  std::vector<std::string> departures;
  long twice = 0;
  for (const Machine* machine : {&a, &b}) {
    std::vector<long> numbers = Numbers(Rows(machine->host), *machine);
    const auto repeated = std::unique(numbers.begin(), numbers.end());
    twice += std::distance(repeated, numbers.end());
    numbers.erase(repeated, numbers.end());
    departures.push_back(DepartureFrom(numbers, kEntries));
  }
  EXPECT_TRUE(stored) << RowCount(machines) << " of " << 2 * kEntries << " rows were stored\n"
                      << Reports();
  EXPECT_EQ(departures[0], "") << "machine-a's rows are not its entries, each, in order";
  EXPECT_EQ(departures[1], "") << "machine-b's rows are not its entries, each, in order";
  EXPECT_EQ(twice, 0) << "entries stored twice";
  std::cout << std::setprecision(2) << "Figure: central table, collector stopped for " << away
            << " s after " << storedBeforeStop << " rows while two machines logged " << kEntries
            << " entries each: "
            << (departures[0].empty() && departures[1].empty()
                    ? "every entry stored, in its machine's order"
                    : "not as written: " + departures[0] + " " + departures[1])
            << ", " << twice << " twice, the last " << catchUp << " s after it was back\n";
}

// What the collector stores of a text: its bytes, tabs included, but
// another control character as '#' and its octal code, as rsyslog writes it
// on reception.
std::string AsStored(const std::string& text) {
  std::string stored;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t') {
      char code[5];
      std::snprintf(code, sizeof code, "#%03o", byte);
      stored += code;
    } else {
      stored += c;
    }
  }
  return stored;
}

// Each entry is one row with its machine's name and its log's tag, its level
// as a word (every level code but 0 and 1 is an error) and its text byte for
// byte; a text's second line is no entry, and goes apart with the header.
TEST_F(CentralTable, StoresEachEntryWithItsLevelAndItsTextByteForByte) {
  struct Entry {
    int level;
    std::string text;
    std::string row;  // the level stored
  };
  const std::vector<Entry> entries = {
      {LogLevel::Normal, "A normal entry", "normal"},
      {LogLevel::Warning, "A warning", "warning"},
      {LogLevel::Error, "An error", "error"},
      {7, "Level code 7", "error"},
      {-1, "Level code -1", "error"},
      {LogLevel::Normal, "<b>markup</b> & 'single' \"double\" quotes, a back\\slash, 100%",
       "normal"},
      {LogLevel::Error, "'); DROP TABLE quillet_entries; --", "error"},
      {LogLevel::Warning, "UTF-8 caf\xc3\xa9 \xe2\x86\x92, and Latin-1 \xe9t\xe9", "warning"},
      {LogLevel::Normal, "a\ttab, kept", "normal"},
      {LogLevel::Normal, "an escape \x1b[1m, written as its code", "normal"},
      {LogLevel::Error, "", "error"},
      {LogLevel::Warning, "  blanks around  ", "warning"},
      {LogLevel::Error, "a text of two lines:\nits second line", "error"},
  };
  a.StartSender(port);
  {
    CQuillet log(a.logs + "/log", LogFormat::Text);
    for (const Entry& entry : entries) log.Write(entry.text, entry.level);
  }
  const auto count = static_cast<long>(entries.size());
  ASSERT_TRUE(WaitUntil([&] { return RowCount("host = 'machine-a'") >= count; }, 20s)) << Reports();
  const std::vector<Row> rows = Rows(a.host);
  ASSERT_EQ(rows.size(), entries.size()) << Reports();
  std::size_t asWritten = 0;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    const std::string text = AsStored(entries[at].text.substr(0, entries[at].text.find('\n')));
    EXPECT_EQ(rows[at].tag, a.tag);
    EXPECT_EQ(rows[at].level, entries[at].row) << "the entry [" << entries[at].text << "]";
    EXPECT_EQ(rows[at].text, text) << "the entry [" << entries[at].text << "]";
    asWritten += rows[at].text == entries[at].text ? 1 : 0;
  }
  EXPECT_EQ(test_support::MaskTimes(Unparsed(a.host)),
            "\t    |-------|\n\t    |Quillet|\n\t    |-------|\nCreated on DD/MM/YYYY at "
            "hh:mm:ss\n*********************************\nits second line\n");
  std::cout << "Figure: central table, " << rows.size() << " rows for " << entries.size()
            << " entries, each at its level, " << asWritten
            << " texts byte for byte, a tab included; as rsyslog stores them: [" << rows.at(9).text
            << "] and [" << rows.at(12).text << "]\n";

  // The example queries of the documents, over these rows.
  EXPECT_EQ(database->RunFile(kTools + "postgresql/errors-per-host.sql", {"-d", "logs"}),
            "machine-a|shop|6\n");
  const std::string error =
      database->Query("logs", "SELECT id FROM quillet_entries WHERE text = 'An error'");
  std::string around;
  for (const std::string& line :
       Lines(database->RunFile(kTools + "postgresql/around-an-error.sql",
                               {"-d", "logs", "-v", "id=" + Lines(error).at(0)}))) {
    around += line.substr(line.rfind('|') + 1) + "\n";
  }
  EXPECT_EQ(around, "A normal entry\nA warning\nAn error\nLevel code 7\nLevel code -1\n" +
                        AsStored(entries[5].text) + "\n");
}

// An entry shows its time only, so its date is the date on which rsyslog on
// its machine read it, or the day before when its time is later than that
// moment's: lines as that rsyslog forwards them, read at 00:00:03 on 24
// December at UTC+01:00, one written at 23:59:59 and one at 00:00:02.
TEST_F(CentralTable, DatesAnEntryByItsReceptionAndTheDayBeforeAcrossMidnight) {
  SendToCollector(dir / "relay", port,
                  "<13>1 2026-12-24T00:00:03+01:00 night-host nightly - - - 23:59:59 |ERROR|> "
                  "written before midnight\n"
                  "<13>1 2026-12-24T00:00:03+01:00 night-host nightly - - - 00:00:02 -------> "
                  "written after midnight\n");
  ASSERT_TRUE(WaitUntil([&] { return RowCount("host = 'night-host'") >= 2; }, 20s)) << Reports();
  const std::string query =
      "SELECT tag, received = '2026-12-24 00:00:03+01', entry_time, written, level, text "
      "FROM quillet_entries WHERE host = 'night-host' ORDER BY id";
  const std::string rows = database->Query("logs", query);
  EXPECT_EQ(rows,
            "nightly|t|23:59:59|2026-12-23 23:59:59|error|written before midnight\n"
            "nightly|t|00:00:02|2026-12-24 00:00:02|normal|written after midnight\n");
  std::cout << "Figure: entries at 23:59:59 and 00:00:02 that their machine's rsyslog read at "
               "00:00:03 on 24 December are stored as written on "
            << Lines(rows).at(0).substr(Lines(rows).at(0).find("|2026") + 1, 19) << " and "
            << (Lines(rows).size() > 1 ? Lines(rows)[1].substr(Lines(rows)[1].find("|2026") + 1, 19)
                                       : "(nothing)")
            << "\n";
}

}  // namespace
